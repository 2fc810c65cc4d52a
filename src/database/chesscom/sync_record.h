#pragma once
// "chesscom_sync.json" of a columnar store: per Chess.com user and month, when
// the month's games were imported and how many. A later download skips the
// months recorded here, except the current month, whose games still grow.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "database/chesscom/year_month.h"
#include "json/instant.h"

namespace morvex::database {

inline constexpr const char* kChessComSyncFile = "chesscom_sync.json";

struct SyncRecord {
  json::Instant synced_at{};
  std::uint64_t games_imported = 0;
  bool operator==(const SyncRecord&) const = default;
};

// user name -> month key ("2024/03") -> record.
struct JsonSyncMetadata {
  std::map<std::string, std::map<std::string, SyncRecord>> users;
  bool operator==(const JsonSyncMetadata&) const = default;
};

// Failure to read or write the sync file; `text` is shown to the user.
struct SyncFileError {
  std::string text;
};

// "2024/03": the year with at least four digits, the month with two.
std::string sync_month_key(std::uint16_t year, std::uint8_t month);
// The month of the present date in UTC.
YearMonth current_utc_month(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

class JsonSyncStore {
 public:
  // Reads the store's sync file; a missing file is an empty record. A file
  // that does not read fails and is left untouched.
  [[nodiscard]] static std::expected<JsonSyncStore, SyncFileError> load(const std::filesystem::path& store_dir);

  bool is_month_synced(const std::string& user, std::uint16_t year, std::uint8_t month) const;
  // Sets the month's record (now, count) and rewrites the whole file through
  // a temporary file and a rename. The record in memory keeps the month even
  // when the write fails.
  [[nodiscard]] std::expected<void, SyncFileError> record_month_synced(const std::string& user, std::uint16_t year,
                                                         std::uint8_t month, std::uint64_t games_imported);

  const JsonSyncMetadata& metadata() const { return metadata_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  JsonSyncMetadata metadata_;
};

// Removes from `months`, in place, every month recorded for the user that is
// not the current month; the rest keep their order.
void retain_months_needing_sync(std::vector<YearMonth>& months, const JsonSyncStore& store, const std::string& user,
                                YearMonth current_month = current_utc_month());

// The JSON text of a sync file (pretty, two-space indent, no final newline).
std::string serialize_sync_metadata(const JsonSyncMetadata& metadata);
[[nodiscard]] std::expected<JsonSyncMetadata, SyncFileError> parse_sync_metadata(std::string_view text);

}  // namespace morvex::database
