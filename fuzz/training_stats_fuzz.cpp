// The training and puzzle statistics files: training_stats.json,
// puzzle_stats.json and the puzzle attempt log. The first byte picks the
// file, the rest is its text. A file that reads is written and read again to
// the same record, so a save never loses what a load took in.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "json/record_reader.h"
#include "settings/puzzle_records.h"
#include "training/puzzle_files.h"
#include "training/training_stats.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace morvex;
  if (size == 0) return 0;
  const std::string_view text = fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      fuzz::round_trip(text, json::read_document<training::TrainingStats>,
                       [](const training::TrainingStats& s) { return s.serialize(); });
      break;
    case 1:
      fuzz::round_trip(
          text, [](std::string_view t) { return settings::PuzzleSessionData::deserialize(t); },
          [](const settings::PuzzleSessionData& d) { return d.serialize(); });
      break;
    case 2:
      fuzz::round_trip(text, training::parse_attempt_log, [](const auto& puzzles) {
        training::PuzzleAttemptLog log;
        log.puzzles = puzzles;
        return training::serialize_attempt_log(log);
      });
      break;
  }
  return 0;
}
