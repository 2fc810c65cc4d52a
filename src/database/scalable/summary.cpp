/*
 * Moves the store's two JSON records between structs, text and files, and builds the summary from
 * query results. One field table per record serves both reading and writing, so the two directions
 * share their field names. Loading runs from the file's text through the JSON parser to the table,
 * and saving runs the other way into write_store_file. A missing file is a normal state for both
 * records, but a damaged one is reported differently for each.
 */
#include "database/scalable/summary.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "database/scalable/store_file.h"
#include "json/parser.h"
#include "json/record_table.h"
#include "json/writer.h"
#include "util/log.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

constexpr auto kSummaryTable = json::record_table<DatabaseSummary>(
    "DatabaseSummary", 1, json::field<&DatabaseSummary::game_count>("game_count"),
    json::optional_field<&DatabaseSummary::earliest_date>("earliest_date"),
    json::optional_field<&DatabaseSummary::latest_date>("latest_date"));

constexpr auto kMetadataTable = json::record_table<DatabaseMetadata>(
    "DatabaseMetadata", 4, json::field<&DatabaseMetadata::schema_version>("schema_version"),
    json::field<&DatabaseMetadata::total_game_count>("total_game_count"),
    json::field<&DatabaseMetadata::created_at>("created_at"),
    json::field<&DatabaseMetadata::last_modified_at>("last_modified_at"),
    json::optional_field<&DatabaseMetadata::stats_summary_enabled>("stats_summary_enabled"));

bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

// The system clock's tick differs between standard libraries, so the time is cast to nanoseconds
// explicitly.
Instant now_utc() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

}  // namespace

// ---- DatabaseSummary ----

std::expected<DatabaseSummary, json::Error> DatabaseSummary::deserialize(const json::Value& v) {
  return json::read_fields(v, kSummaryTable);
}

std::string DatabaseSummary::to_json_text() const { return json::to_pretty_json(json::write_fields(*this, kSummaryTable)); }

// ---- DatabaseMetadata ----

DatabaseMetadata DatabaseMetadata::fresh() {
  DatabaseMetadata metadata;
  metadata.created_at = now_utc();
  // Copied rather than read from the clock again, so a new record has two equal times.
  metadata.last_modified_at = metadata.created_at;
  return metadata;
}

std::expected<DatabaseMetadata, json::Error> DatabaseMetadata::deserialize(const json::Value& v) {
  return json::read_fields(v, kMetadataTable);
}

std::string DatabaseMetadata::to_json_text() const {
  return json::to_pretty_json(json::write_fields(*this, kMetadataTable));
}

std::expected<DatabaseMetadata, json::Error> parse_metadata(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  return DatabaseMetadata::deserialize(*doc);
}

std::expected<DatabaseSummary, json::Error> parse_summary(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(doc.error());
  return DatabaseSummary::deserialize(*doc);
}

std::expected<DatabaseMetadata, StoreError> DatabaseMetadata::load(const fs::path& dir) {
  fs::path file = dir / "metadata.json";
  // No file gives a new record in memory only; nothing is written until save.
  if (!exists_quietly(file)) return fresh();
  auto text = read_store_text_file(file);
  if (!text) return std::unexpected(text.error());
  auto parsed = parse_metadata(*text);
  // Unlike load_or_set_aside_metadata, this leaves a damaged file in place and gives an error.
  if (!parsed) return std::unexpected(StoreError::io(parsed.error().to_string()));
  return *parsed;
}

std::expected<void, StoreError> DatabaseMetadata::save(const fs::path& dir) {
  // Stamped before the text is made, so the file carries the new time. The object keeps that time
  // even when the write fails.
  last_modified_at = now_utc();
  return write_store_file(dir / "metadata.json", to_json_text());
}

// ---- summary ----

bool is_complete_date(std::string_view date) {
  if (date.size() != 10 || date[4] != '.' || date[7] != '.') return false;
  for (std::size_t i = 0; i < date.size(); ++i) {
    if (i == 4 || i == 7) continue;
    if (date[i] < '0' || date[i] > '9') return false;
  }
  return true;
}

DatabaseSummary build_summary(std::uint64_t game_count, std::span<const SqlRow> date_rows) {
  DatabaseSummary summary;
  summary.game_count = game_count;
  for (const SqlRow& row : date_rows) {
    // The date is expected in the first column; a NULL or any other kind of value is passed over.
    // Such games still count in game_count, which comes from the caller.
    if (row.empty() || row.front().kind != SqlValue::Kind::Text) continue;
    const std::string& date = row.front().text;
    if (!is_complete_date(date)) continue;
    if (!summary.earliest_date) {
      // The first complete date sets both ends, so latest_date has a value whenever earliest_date
      // does, and the comparisons below can dereference both. With no complete date both stay
      // unset.
      summary.earliest_date = date;
      summary.latest_date = date;
      continue;
    }
    // Text order equals date order here because the accepted dates have a fixed width with the
    // year first: "1999.12.31" sorts before "2000.01.01". The rows may therefore come in any
    // order.
    if (date < *summary.earliest_date) summary.earliest_date = date;
    if (date > *summary.latest_date) summary.latest_date = date;
  }
  return summary;
}

std::expected<void, StoreError> save_summary(const DatabaseSummary& summary, const fs::path& dir) {
  return write_store_file(dir / "summary.json", summary.to_json_text());
}

std::expected<std::optional<DatabaseSummary>, StoreError> load_summary(const fs::path& dir) {
  fs::path file = dir / "summary.json";
  // An empty optional means that no summary was written, which callers can tell from an error.
  if (!exists_quietly(file)) return std::optional<DatabaseSummary>();
  auto text = read_store_text_file(file);
  if (!text) return std::unexpected(text.error());
  auto parsed = parse_summary(*text);
  if (!parsed) {
    // A summary that does not parse is a CorruptedFile error naming the path, where metadata gives
    // Io.
    return std::unexpected(
        StoreError::corrupted_file(file, "Invalid JSON in summary file: " + parsed.error().to_string()));
  }
  return std::optional<DatabaseSummary>(std::move(*parsed));
}

std::expected<void, StoreError> refresh_summary_after_rebuild(DuckDbEngine& engine) {
  // The lambda gathers every early return into one result, so a failure at any step reaches the
  // single warning below. The save comes last, so a failed query leaves the old summary.json as it
  // was.
  auto result = [&]() -> std::expected<void, StoreError> {
    auto count = engine.query_count("SELECT COUNT(*) FROM games");
    if (!count) return std::unexpected(count.error());
    auto dates = engine.query_rows("SELECT date FROM games");
    if (!dates) return std::unexpected(dates.error());
    return save_summary(build_summary(static_cast<std::uint64_t>(*count), *dates), engine.store_dir());
  }();
  if (!result) {
    util::LogStream(util::LogLevel::Warning) << "[index] Warning: failed to write summary file: " << result.error().display() << '\n';
  }
  // The failure is returned as well as logged, which leaves it to the caller whether to carry on
  // without a new summary.
  return result;
}

}  // namespace morvex::database
