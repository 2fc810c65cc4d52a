/*
 * Keeps the record of imported months as a JSON file and uses it to decide which months still need
 * a download. JsonSyncStore::load reads the file into memory, lookups are answered from there, and
 * each recorded month rewrites the file from the full map. Both writing and looking up go through
 * sync_month_key, so its format is part of the file's contract. The field tables drive reading and
 * writing alike, which keeps the two in step.
 */
#include "database/chesscom/sync_record.h"

#include <cstdio>
#include <system_error>

#include "json/parser.h"
#include "json/record_table.h"
#include "json/writer.h"
#include "util/atomic_file.h"

namespace morvex::database {
namespace {

constexpr auto kSyncRecordTable =
    json::record_table<SyncRecord>("SyncRecord", 2, json::field<&SyncRecord::synced_at>("synced_at"),
                                   json::field<&SyncRecord::games_imported>("games_imported"));

// User names and month keys are taken as they stand; a repeated key in one
// object lets the later entry count.
json::Status read_users(const json::Value& v, JsonSyncMetadata& out) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  for (const auto& user : v.members()) {
    if (!user.value.is_object()) return std::unexpected(json::invalid_type(user.value, "a map"));
    auto& months = out.users[user.key];
    // Clearing makes a repeated user replace the earlier entry instead of merging with it:
    // {"a":{"2024/01":…},"a":{"2024/02":…}} leaves just 2024/02 for a.
    months.clear();
    for (const auto& month : user.value.members()) {
      auto record = json::read_fields(month.value, kSyncRecordTable);
      if (!record) return std::unexpected(record.error());
      months[month.key] = *record;
    }
  }
  return {};
}

json::Value write_users(const JsonSyncMetadata& metadata) {
  auto users = json::Value::object();
  for (const auto& [user, months] : metadata.users) {
    auto month_map = json::Value::object();
    for (const auto& [key, record] : months) month_map.add(key, json::write_fields(record, kSyncRecordTable));
    users.add(user, std::move(month_map));
  }
  return users;
}

constexpr auto kMetadataTable = json::record_table<JsonSyncMetadata>(
    "JsonSyncMetadata", 1, json::custom_field<JsonSyncMetadata>("users", true, read_users, write_users));

}  // namespace

std::string sync_month_key(std::uint16_t year, std::uint8_t month) {
  char buf[16];
  // Padding makes the map's text order the calendar order for years up to 9999. Changing the
  // format would make months already on file look unsynced.
  std::snprintf(buf, sizeof buf, "%04u/%02u", static_cast<unsigned>(year), static_cast<unsigned>(month));
  return buf;
}

YearMonth current_utc_month(std::chrono::system_clock::time_point now) {
  // floor rounds towards the past, so times before 1970 also land on the right day. system_clock
  // counts in UTC, hence no time zone is applied.
  std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(now)};
  return YearMonth{static_cast<std::uint16_t>(static_cast<int>(ymd.year())),
                   static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month()))};
}

std::string serialize_sync_metadata(const JsonSyncMetadata& metadata) {
  return json::to_pretty_json(json::write_fields(metadata, kMetadataTable));
}

// Fails in two stages with the same error type: first for text that is not JSON, then for JSON
// whose shape does not match the tables.
std::expected<JsonSyncMetadata, SyncFileError> parse_sync_metadata(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(SyncFileError{doc.error().to_string()});
  auto metadata = json::read_fields(*doc, kMetadataTable);
  if (!metadata) return std::unexpected(SyncFileError{metadata.error().to_string()});
  return *metadata;
}

std::expected<JsonSyncStore, SyncFileError> JsonSyncStore::load(const std::filesystem::path& store_dir) {
  JsonSyncStore store;
  store.path_ = store_dir / kChessComSyncFile;
  std::error_code ec;
  if (!std::filesystem::exists(store.path_, ec)) return store;
  auto text = util::read_whole_file(store.path_);
  if (!text) return std::unexpected(SyncFileError{text.error().to_string()});
  auto metadata = parse_sync_metadata(*text);
  // The error goes to the caller instead of an empty store, because the next record_month_synced
  // on an empty store would replace the file and lose its months.
  if (!metadata) return std::unexpected(metadata.error());
  store.metadata_ = std::move(*metadata);
  return store;
}

bool JsonSyncStore::is_month_synced(const std::string& user, std::uint16_t year, std::uint8_t month) const {
  // find, unlike operator[], adds no entry for an unknown user, who simply has no month synced.
  auto it = metadata_.users.find(user);
  return it != metadata_.users.end() && it->second.contains(sync_month_key(year, month));
}

std::expected<void, SyncFileError> JsonSyncStore::record_month_synced(const std::string& user, std::uint16_t year,
                                                                      std::uint8_t month,
                                                                      std::uint64_t games_imported) {
  auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  // An existing record is replaced, so games_imported is the count of the latest import and not a
  // running total.
  metadata_.users[user][sync_month_key(year, month)] = SyncRecord{now, games_imported};
  auto written = util::write_file_atomically(path_, serialize_sync_metadata(metadata_));
  if (!written) return std::unexpected(SyncFileError{written.error().to_string()});
  return {};
}

void retain_months_needing_sync(std::vector<YearMonth>& months, const JsonSyncStore& store, const std::string& user,
                                YearMonth current_month) {
  // With 2024/01 and 2024/03 recorded and 2024/03 current, the list 01, 02, 03 becomes 02, 03: 02
  // was never imported, and 03 is fetched again.
  std::erase_if(months, [&](const YearMonth& m) {
    return store.is_month_synced(user, m.year, m.month) && m != current_month;
  });
}

}  // namespace morvex::database
