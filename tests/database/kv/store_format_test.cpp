// The store's files: version bytes, format checks, the corruption scan, the
// named trees, the id counter and the one-open-per-folder rule.
#include <gtest/gtest.h>

#include "database/kv/game_store.h"
#include "database/kv/migration_state.h"
#include "database/types/db_error.h"
#include "game/record_codec.h"
#include "kv_fixture.h"

namespace morvex::database::kv {
namespace {

using morvex::testing::TempDir;
using testing::create_db;
using testing::make_game;
using testing::open_db;

std::string key_text(std::uint64_t id) {
  const GameKey k = game_key(id);
  return std::string(reinterpret_cast<const char*>(k.data()), k.size());
}

// Fills a fresh store with `games` small games (ids 1..games) and replaces
// the first `bad` of them by bytes that do not decode.
void fill_store(const std::filesystem::path& dir, std::uint64_t games, std::uint64_t bad) {
  auto store = GameStore::open(dir);
  ASSERT_TRUE(store.has_value());
  ASSERT_TRUE((*store)->verify_store_format().has_value());
  std::vector<game::GameRecord> records(games, make_game("A", "B", {"e4", "e5"}));
  ASSERT_TRUE((*store)->store_new_records(records).has_value());
  for (std::uint64_t id = 1; id <= bad; ++id) {
    ASSERT_TRUE((*store)->put(Tree::Games, key_text(id), "\x05garbage").has_value());
  }
}

TEST(DbErrorTest, DisplayTextsNestTheWrappedError) {
  struct Case {
    DbError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {DbError::parse("line 3", "bad tag"), "Parse error at line 3: bad tag"},
      {DbError::wrap(StorageError::corruption("Invalid version format")),
       "Storage error: Data corruption detected: Invalid version format"},
      {DbError::database("Failed to add game to index: " + StorageError::corruption("bad run").display()),
       "Database error: Failed to add game to index: Data corruption detected: bad run"},
      {DbError::game_not_found(18446744073709551615ull), "Game not found: 18446744073709551615"},
      {DbError::wrap(StorageError::game_not_found(7)), "Storage error: Game not found: 7"},
      {DbError::invalid_fen("x"), "Invalid FEN: x"},
      {DbError::corrupted("y"), "Database corrupted: y"},
      {DbError::invalid_path("z"), "Invalid path: z"},
      {DbError::io("No such file"), "I/O error: No such file"},
      {DbError::wrap(StorageError::store("MDB_MAP_FULL")), "Storage error: Database error: MDB_MAP_FULL"},
      {DbError::wrap(StorageError::serialization("truncated")), "Storage error: Serialization error: truncated"},
      {DbError::wrap(StorageError::transaction("t")), "Storage error: Transaction failed: t"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(StoreFormatTest, FreshFolderGetsVersionTwoAndNoGames) {
  TempDir dir;
  auto db = open_db(dir.path());
  ASSERT_TRUE(db);
  auto version = db->store().get(Tree::Games, kVersionKey);
  ASSERT_TRUE(version.has_value());
  ASSERT_TRUE(version->has_value());
  EXPECT_EQ(**version, std::string("\x00\x00\x00\x02", 4));
  EXPECT_EQ(db->info().game_count, 0u);
  // With no games, the hashing version is brought up to date at once.
  EXPECT_EQ(read_hash_version(db->store()).value(), kCurrentHashVersion);
}

// Older stores open and are marked with the current format (their records
// read as they are); newer or malformed marks refuse the store.
TEST(StoreFormatTest, OlderVersionsOpenAndNewerOrMalformedVersionsFail) {
  struct Case {
    std::string stored;
    std::string error;  // empty: opens
  };
  const std::vector<Case> cases = {
      {std::string("\x00\x00\x00\x00", 4), ""},
      {std::string("\x00\x00\x00\x01", 4), ""},
      {std::string("\x00\x00\x00\x02", 4), ""},
      {std::string("\x00\x00\x00\x03", 4),
       "Storage error: Data corruption detected: Database version 3 is newer than supported version 2"},
      {std::string("\x00\x01", 2), "Storage error: Data corruption detected: Invalid version format"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    {
      auto store = GameStore::open(dir.path());
      ASSERT_TRUE(store.has_value());
      ASSERT_TRUE((*store)->put(Tree::Games, kVersionKey, c.stored).has_value());
    }
    auto db = Database::open(dir.path());
    if (c.error.empty()) {
      ASSERT_TRUE(db.has_value()) << db.error().display();
      auto version = (*db)->store().get(Tree::Games, kVersionKey);
      ASSERT_TRUE(version.has_value() && version->has_value());
      EXPECT_EQ(**version, std::string("\x00\x00\x00\x02", 4));
    } else {
      ASSERT_FALSE(db.has_value());
      EXPECT_EQ(db.error().display(), c.error);
    }
  }
}

TEST(StoreFormatTest, CorruptionScanSamplesTheFirstFifthAndFailsOnlyWhenMostOfItIsBad) {
  struct Case {
    std::uint64_t games;  // the version key makes one more entry
    std::uint64_t bad;
    std::string error_prefix;  // empty: opens
  };
  const std::vector<Case> cases = {
      {8, 8, ""},      // 9 entries: never scanned
      {9, 5, ""},      // sample 10, 9 games read, 5 bad: exactly half
      {9, 6, "Storage error: Data corruption detected: Widespread corruption detected (6/9 sampled entries corrupted):\n"
             "Game 1 has corrupted data: "},
      {999, 100, ""},  // sample 200
      {999, 101, "Storage error: Data corruption detected: Widespread corruption detected (101/200 sampled entries "
                 "corrupted):\nGame 1 has corrupted data: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.games) + " games, " + std::to_string(c.bad) + " bad");
    TempDir dir;
    fill_store(dir.path(), c.games, c.bad);
    ::testing::internal::CaptureStderr();
    auto db = Database::open(dir.path());
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    if (c.error_prefix.empty()) {
      ASSERT_TRUE(db.has_value()) << db.error().display();
      // Corrupt entries are skipped by every walk; the count still sees them.
      EXPECT_EQ((*db)->info().game_count, c.games);
      EXPECT_EQ((*db)->list_games(ListQuery{0, 10'000, 0, 0}).size(), c.games - c.bad);
      if (c.bad > 0 && c.games >= 9) {
        EXPECT_NE(diagnostics.find("[warn] "), std::string::npos) << diagnostics;
      }
    } else {
      ASSERT_FALSE(db.has_value());
      EXPECT_EQ(db.error().display().substr(0, c.error_prefix.size()), c.error_prefix);
      // At most five messages are quoted.
      const std::string text = db.error().display();
      EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 5);
    }
  }
}

TEST(StoreFormatTest, NamedTreesAreNeverCountedAsGames) {
  TempDir dir;
  auto db = create_db(dir.path());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->store().put(Tree::ChessComSync, "user/2024/01", "x").has_value());
  ASSERT_TRUE(db->save_game(make_game("A", "B", {"e4"})).has_value());
  EXPECT_EQ(db->info().game_count, 1u);
  EXPECT_EQ(db->list_games(ListQuery{0, 100, 0, 0}).size(), 1u);
  ASSERT_TRUE(Database::close(std::move(db)).has_value());
  auto reopened = open_db(dir.path());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->info().game_count, 1u);
  EXPECT_EQ(reopened->list_games(ListQuery{0, 100, 0, 0}).size(), 1u);
}

TEST(StoreFormatTest, NextIdIsNeverReusedAfterDeletingTheTopGame) {
  TempDir dir;
  {
    auto db = create_db(dir.path());
    ASSERT_TRUE(db);
    for (int i = 0; i < 41; ++i) ASSERT_TRUE(db->save_game(make_game("A", "B", {"d4"})).has_value());
    auto top = db->save_game(make_game("A", "B", {"e4"}));
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(*top, 42u);
    ASSERT_TRUE(db->delete_games({42}).has_value());
    ASSERT_TRUE(Database::close(std::move(db)).has_value());
  }
  auto db = open_db(dir.path());
  ASSERT_TRUE(db);
  EXPECT_EQ(db->save_game(make_game("C", "D", {"c4"})).value(), 43u);
}

TEST(StoreFormatTest, NewGamesGoAfterTheLastGameAndTheKeysAboveThemStay) {
  // The version and checksum keys sort above every game id. New games are
  // written in batches (encoded records, and records one by one or many at
  // a time) with those keys in the tree: they must keep their values, the
  // games their ids and order, and the file its pages filled rather than
  // split in half at every insert.
  TempDir dir;
  auto store = GameStore::open(dir.path());
  ASSERT_TRUE(store.has_value());
  ASSERT_TRUE((*store)->verify_store_format().has_value());
  ASSERT_TRUE((*store)->put(Tree::Games, kChecksumKey, "reserved").has_value());
  const auto version = (*store)->get(Tree::Games, kVersionKey);
  ASSERT_TRUE(version.has_value() && version->has_value());
  game::GameRecord game = make_game("A", "B", {"e4", "e5", "Nf3", "Nc6", "Bb5"});
  game.metadata.event = std::string(40, 'x');
  const auto bytes = game::encode_game_record(game);
  ASSERT_TRUE(bytes.has_value());
  constexpr std::size_t kBatches = 6, kPerBatch = 500;
  for (std::size_t b = 0; b < kBatches; ++b) {
    std::vector<std::vector<std::uint8_t>> batch(kPerBatch, *bytes);
    auto first = (*store)->store_encoded_records(batch);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, b * kPerBatch + 1);
  }
  std::vector<game::GameRecord> more(3, game);
  ASSERT_TRUE((*store)->store_new_records(more).has_value());
  EXPECT_EQ(more.front().id, kBatches * kPerBatch + 1);
  game::GameRecord single = game;
  EXPECT_EQ((*store)->store_new_record(single).value(), kBatches * kPerBatch + 4);

  const std::uint64_t games = kBatches * kPerBatch + 4;
  EXPECT_EQ((*store)->count_games().value(), games);
  EXPECT_EQ((*store)->get(Tree::Games, kVersionKey).value(), *version);
  EXPECT_EQ((*store)->get(Tree::Games, kChecksumKey).value(), std::optional<std::string>("reserved"));
  std::uint64_t expected_id = 1;
  ASSERT_TRUE((*store)
                  ->for_each_game([&](game::GameRecord&& record) {
                    EXPECT_EQ(record.id, expected_id++);
                    return true;
                  })
                  .has_value());
  EXPECT_EQ(expected_id, games + 1);
  ASSERT_TRUE((*store)->flush().has_value());
  const auto file_bytes = std::filesystem::file_size(dir / kStoreDataFile);
  // Small records, dozens to a page: split in half at every insert, the file
  // held about twice their bytes; appended, about 1.3 times (LMDB's own
  // bytes per record included).
  EXPECT_LT(file_bytes, games * bytes->size() * 16 / 10) << "pages left half empty";
}

TEST(StoreFormatTest, AFolderIsOpenedOnlyOnceInAProcess) {
  TempDir dir;
  auto first = create_db(dir.path());
  ASSERT_TRUE(first);
  auto second = Database::open(dir.path());
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().display().find("already open"), std::string::npos);
  ASSERT_TRUE(Database::close(std::move(first)).has_value());
  EXPECT_TRUE(Database::open(dir.path()).has_value());
}

TEST(StoreFormatTest, OpenOfAMissingFolderAndCreateUnderAMissingParentFail) {
  TempDir dir;
  auto missing = Database::open(dir / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "Invalid path: Database does not exist: " + (dir / "nope").string());
  auto orphan = Database::create(dir / "no" / "db");
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error().display(), "Invalid path: Parent directory does not exist: " + (dir / "no").string());
}

TEST(StoreFormatTest, UnindexedGamesAreWrittenInTheChangesTransaction) {
  TempDir dir;
  auto store = GameStore::open(dir.path());
  ASSERT_TRUE(store.has_value());
  GameStore& s = **store;
  auto listed = [&] { return read_unindexed_games(s).value(); };
  EXPECT_TRUE(listed().empty());  // an older database has no list

  // The changed game's id joins the given ones, sorted, each once, as
  // big-endian u64s.
  game::GameRecord game = make_game("A", "B", {"e4"});
  const std::vector<std::uint64_t> earlier = {9, 3, 9};
  ASSERT_EQ(s.store_new_record(game, earlier).value(), 1u);
  EXPECT_EQ(s.get(Tree::Migration, kUnindexedGamesKey).value(), key_text(1) + key_text(3) + key_text(9));
  EXPECT_EQ(listed(), (std::vector<std::uint64_t>{1, 3, 9}));

  // Without ids the list stays; a change that fails writes nothing.
  ASSERT_TRUE(s.replace_record(game).has_value());
  game::GameRecord ghost = game;
  ghost.id = 77;
  EXPECT_FALSE(s.replace_record(ghost, std::span<const std::uint64_t>{}).has_value());
  EXPECT_EQ(listed(), (std::vector<std::uint64_t>{1, 3, 9}));
  ASSERT_TRUE(s.replace_record(game, std::span<const std::uint64_t>{}).has_value());
  EXPECT_EQ(listed(), (std::vector<std::uint64_t>{1}));
  ASSERT_TRUE(s.remove_record(1, std::span<const std::uint64_t>{}).has_value());
  EXPECT_EQ(s.load_record(1).value(), std::nullopt);
  EXPECT_EQ(listed(), (std::vector<std::uint64_t>{1}));

  // Bytes after the last whole id are ignored; clearing twice is harmless.
  ASSERT_TRUE(s.put(Tree::Migration, kUnindexedGamesKey, key_text(5) + "\x01\x02").has_value());
  EXPECT_EQ(listed(), (std::vector<std::uint64_t>{5}));
  ASSERT_TRUE(clear_unindexed_games(s).has_value());
  ASSERT_TRUE(clear_unindexed_games(s).has_value());
  EXPECT_EQ(s.get(Tree::Migration, kUnindexedGamesKey).value(), std::nullopt);
}

TEST(StoreFormatTest, OnlyChangesOnAnOnDiskIndexListGamesAndACleanCloseClearsThem) {
  struct Case {
    std::uint32_t index_threshold;
    bool listed_before_close;
  };
  for (const Case& c : {Case{0, true}, Case{50'000, false}}) {
    SCOPED_TRACE(c.index_threshold);
    TempDir dir;
    DatabaseOptions options;
    options.index_threshold = c.index_threshold;
    auto db = create_db(dir.path(), options);
    ASSERT_TRUE(db);
    auto id = db->save_game(make_game("A", "B", {"e4"}));
    ASSERT_TRUE(id.has_value());
    const std::vector<std::uint64_t> expected =
        c.listed_before_close ? std::vector<std::uint64_t>{*id} : std::vector<std::uint64_t>{};
    EXPECT_EQ(read_unindexed_games(db->store()).value(), expected);
    ASSERT_TRUE(Database::close(std::move(db)).has_value());
    auto store = GameStore::open(dir.path());
    ASSERT_TRUE(store.has_value());
    EXPECT_TRUE(read_unindexed_games(**store).value().empty());
  }
}

}  // namespace
}  // namespace morvex::database::kv
