/*
 * Checks the JSON file that remembers which months of which user were already downloaded. A store
 * is loaded from a directory, changed through record_month_synced, which writes the file straight
 * away, and then loaded again to see what reached the disk. Other tests pass text to the parser
 * directly or check how recorded months are dropped from a download list.
 */
#include "database/chesscom/sync_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

class SyncStoreTest : public ::testing::Test {
 protected:
  morvex::testing::TempDir temp_{"morvex-sync"};
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next load. Binary mode keeps the bytes exact.
  void write(const std::string& text) { std::ofstream(dir_ / kChessComSyncFile, std::ios::binary) << text; }
  std::string read() {
    std::ifstream in(dir_ / kChessComSyncFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Must stay below temp_, because members are initialised in declaration order and this one reads
  // its path.
  fs::path dir_ = temp_.path();
};

TEST_F(SyncStoreTest, MissingFileNeedsEveryMonthAndRecordingWritesIt) {
  auto store = JsonSyncStore::load(dir_);
  ASSERT_TRUE(store.has_value());
  EXPECT_FALSE(store->is_month_synced("alice", 2024, 3));
  // Loading alone creates nothing; the file appears with the first recorded month.
  EXPECT_FALSE(fs::exists(dir_ / kChessComSyncFile));

  ASSERT_TRUE(store->record_month_synced("alice", 2024, 3, 17).has_value());
  EXPECT_TRUE(store->is_month_synced("alice", 2024, 3));
  // User names are compared with case, so "Alice" has no record.
  EXPECT_FALSE(store->is_month_synced("Alice", 2024, 3));
  EXPECT_FALSE(store->is_month_synced("bob", 2024, 3));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left";

  auto reloaded = JsonSyncStore::load(dir_);
  ASSERT_TRUE(reloaded.has_value());
  EXPECT_EQ(reloaded->metadata(), store->metadata());
  const auto& rec = reloaded->metadata().users.at("alice").at("2024/03");
  EXPECT_EQ(rec.games_imported, 17u);
  // Fixes the layout up to the timestamp, whose value changes from run to run.
  EXPECT_TRUE(read().starts_with("{\n  \"users\": {\n    \"alice\": {\n      \"2024/03\": {\n        \"synced_at\": \""));
  EXPECT_FALSE(read().ends_with("\n"));
}

TEST_F(SyncStoreTest, RecordingTwiceReplaces) {
  auto store = JsonSyncStore::load(dir_);
  ASSERT_TRUE(store->record_month_synced("a", 2024, 3, 1).has_value());
  ASSERT_TRUE(store->record_month_synced("a", 2024, 3, 2).has_value());
  auto reloaded = JsonSyncStore::load(dir_);
  ASSERT_EQ(reloaded->metadata().users.at("a").size(), 1u);
  EXPECT_EQ(reloaded->metadata().users.at("a").at("2024/03").games_imported, 2u);
}

// Unknown keys are tolerated at both levels. A missing, negative or fractional count, a numeric
// date, a repeated "users" key and trailing text are each refused.
TEST_F(SyncStoreTest, ReadingRules) {
  struct Row { std::string text; bool ok; };
  const Row rows[] = {
      {R"({"users": {"u": {}}})", true},
      {R"({"users": {}, "extra": 1})", true},
      {R"({"users": {"u": {"2024/01": {"synced_at": "2024-02-01T10:00:00+02:00", "games_imported": 3, "x": 1}}}})", true},
      {R"({"other": {}})", false},
      {R"({"users": {}} x)", false},
      {R"({"users": {"u": {"2024/01": {"synced_at": "2024-02-01T10:00:00Z"}}}})", false},
      {R"({"users": {"u": {"2024/01": {"synced_at": "2024-02-01T10:00:00Z", "games_imported": -1}}}})", false},
      {R"({"users": {"u": {"2024/01": {"synced_at": "2024-02-01T10:00:00Z", "games_imported": 1.5}}}})", false},
      {R"({"users": {"u": {"2024/01": {"synced_at": 5, "games_imported": 1}}}})", false},
      {R"({"users": {}, "users": {}})", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(parse_sync_metadata(row.text).has_value(), row.ok) << row.text;
  }
  auto parsed = parse_sync_metadata(rows[2].text);
  ASSERT_TRUE(parsed.has_value());
  // Times are normalised to UTC: 10:00 at +02:00 is printed as 08:00Z.
  EXPECT_EQ(json::format_rfc3339(parsed->users.at("u").at("2024/01").synced_at), "2024-02-01T08:00:00Z");
}

// Broken text is an error and not an empty store; otherwise the next recorded month would
// overwrite what is there.
TEST_F(SyncStoreTest, BadFileFailsToLoadAndIsNotTouched) {
  write("{\"users\": ");
  auto store = JsonSyncStore::load(dir_);
  EXPECT_FALSE(store.has_value());
  EXPECT_EQ(read(), "{\"users\": ");
}

TEST_F(SyncStoreTest, RetainKeepsUnrecordedAndCurrentMonth) {
  auto store = JsonSyncStore::load(dir_);
  ASSERT_TRUE(store->record_month_synced("a", 2024, 1, 1).has_value());
  ASSERT_TRUE(store->record_month_synced("a", 2024, 3, 1).has_value());
  std::vector<YearMonth> months{{2024, 1}, {2024, 2}, {2024, 3}};
  // January is recorded and drops out. February has no record and stays. March is recorded but is
  // the current month, which may still gain games, so it stays as well.
  retain_months_needing_sync(months, *store, "a", YearMonth{2024, 3});
  EXPECT_EQ(months, (std::vector<YearMonth>{{2024, 2}, {2024, 3}}));
  std::vector<YearMonth> other{{2024, 1}};
  retain_months_needing_sync(other, *store, "b", YearMonth{2024, 3});
  EXPECT_EQ(other.size(), 1u);
}

TEST(SyncKeys, MonthKeysAndCurrentMonth) {
  EXPECT_EQ(sync_month_key(987, 5), "0987/05");
  EXPECT_EQ(sync_month_key(2024, 12), "2024/12");
  using namespace std::chrono;
  // One minute before the year ends, the result must still be December 2025.
  auto t = sys_days{year{2025} / December / 31} + hours{23} + minutes{59};
  EXPECT_EQ(current_utc_month(t), (YearMonth{2025, 12}));
}

}  // namespace
}  // namespace morvex::database
