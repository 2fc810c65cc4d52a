// The JSON record readers: the annotation columns of stored games, the
// store's metadata.json and summary.json, the Chess.com sync record and the
// settings files. The first byte picks the reader, the rest is the text. A
// text that reads gives a record that, written and read again, is the same.

#include <cstddef>
#include <cstdint>

#include "database/chesscom/sync_record.h"
#include "database/columns/annotation_json.h"
#include "database/scalable/summary.h"
#include "fuzz_check.h"
#include "settings/engine_config.h"
#include "settings/manager_config.h"

namespace {

using namespace morvex;

using fuzz::round_trip;

// Columns write no value for an empty list; it reads as the empty list.
template <class Read, class Serialize>
void column_round_trip(std::string_view text, Read read, Serialize serialize) {
  auto first = read(text);
  if (!first) return;
  const auto written = serialize(*first);
  if (!written) {
    FUZZ_CHECK(first->empty());
    return;
  }
  auto second = read(*written);
  FUZZ_CHECK(second.has_value());
  FUZZ_CHECK(*second == *first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0:
      column_round_trip(text, database::read_comments_json,
                        [](const auto& list) { return database::serialize_comments_json(list); });
      break;
    case 1:
      column_round_trip(text, database::read_nags_json,
                        [](const auto& list) { return database::serialize_nags_json(list); });
      break;
    case 2:
      column_round_trip(text, database::read_variations_json,
                        [](const auto& list) { return database::serialize_variations_json(list); });
      break;
    case 3:
      round_trip(text, database::parse_metadata, [](const database::DatabaseMetadata& m) { return m.to_json_text(); });
      break;
    case 4:
      round_trip(text, database::parse_summary, [](const database::DatabaseSummary& s) { return s.to_json_text(); });
      break;
    case 5:
      round_trip(text, database::parse_sync_metadata, database::serialize_sync_metadata);
      break;
    case 6:
      round_trip(
          text, [](std::string_view t) { return settings::EngineConfig::deserialize(t); },
          [](const settings::EngineConfig& c) {
            auto written = c.serialize();
            FUZZ_CHECK(written.has_value());
            return *written;
          });
      break;
    case 7:
      round_trip(
          text, [](std::string_view t) { return settings::ManagerConfig::deserialize(t); },
          [](const settings::ManagerConfig& c) { return c.serialize(); });
      break;
  }
  return 0;
}
