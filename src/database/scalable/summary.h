#pragma once
// The store's two JSON records: summary.json (DatabaseSummary) and
// metadata.json (DatabaseMetadata).
//
// Both are written pretty-printed with a two-space indent, keys in field
// order, no line break after the closing brace, through a temporary file
// (store_file.h). Both are read strictly: one JSON value with nothing but
// blanks around it (no byte-order mark), unknown keys skipped, a repeated or
// missing required key refused, counts non-negative integers of their width.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "database/scalable/duckdb_engine.h"
#include "database/types/store_error.h"
#include "json/error.h"
#include "json/instant.h"
#include "json/value.h"

namespace morvex::database {

using Instant = json::Instant;  // UTC with nanoseconds

struct DatabaseSummary {
  std::uint64_t game_count = 0;
  std::optional<std::string> earliest_date;  // smallest complete date, byte order
  std::optional<std::string> latest_date;

  [[nodiscard]] static std::expected<DatabaseSummary, json::Error> deserialize(const json::Value& v);
  std::string to_json_text() const;
  bool operator==(const DatabaseSummary&) const = default;
};

struct DatabaseMetadata {
  std::uint32_t schema_version = 1;
  std::uint64_t total_game_count = 0;
  Instant created_at{};
  Instant last_modified_at{};
  bool stats_summary_enabled = false;

  // Version 1, no games, both times now, statistics off.
  static DatabaseMetadata fresh();
  // metadata.json of `dir`; a missing file gives fresh() (nothing written);
  // an unreadable or invalid file gives Io with the fault's description.
  [[nodiscard]] static std::expected<DatabaseMetadata, StoreError> load(const std::filesystem::path& dir);
  // Stamps last_modified_at with now (kept even when the write fails), then
  // replaces metadata.json of `dir`.
  [[nodiscard]] std::expected<void, StoreError> save(const std::filesystem::path& dir);

  [[nodiscard]] static std::expected<DatabaseMetadata, json::Error> deserialize(const json::Value& v);
  std::string to_json_text() const;
  bool operator==(const DatabaseMetadata&) const = default;
};

// "yyyy.mm.dd" with every part digits (ranges not checked).
bool is_complete_date(std::string_view date);

// Count plus the extremes of the complete dates among the first values of
// `date_rows` (rows of "SELECT date FROM games"); non-text values skipped.
DatabaseSummary build_summary(std::uint64_t game_count, std::span<const SqlRow> date_rows);

[[nodiscard]] std::expected<void, StoreError> save_summary(const DatabaseSummary& summary, const std::filesystem::path& dir);
// None when there is no summary.json; CorruptedFile when it does not read.
[[nodiscard]] std::expected<std::optional<DatabaseSummary>, StoreError> load_summary(const std::filesystem::path& dir);

// Counts and dates from the engine's `games` view into summary.json of the
// engine's store. A failure is printed as
// "[index] Warning: failed to write summary file: <text>" and returned.
[[nodiscard]] std::expected<void, StoreError> refresh_summary_after_rebuild(DuckDbEngine& engine);

// Parses the file texts (exposed for the reader's fault table).
[[nodiscard]] std::expected<DatabaseSummary, json::Error> parse_summary(std::string_view text);
[[nodiscard]] std::expected<DatabaseMetadata, json::Error> parse_metadata(std::string_view text);

}  // namespace morvex::database
