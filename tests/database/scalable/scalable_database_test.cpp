// Opening, creating and closing a store; adding and deleting games; ids and
// delta numbers; the directory lock.

#include "database/scalable/scalable_database.h"

#include <gtest/gtest.h>

#include <functional>

#include "database/scalable/file_writers.h"
#include "database/scalable/stored_keys.h"
#include "database/scalable/store_builder.h"
#include "database/scalable/store_fixture.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::game_with;
using testing::Inspector;
using testing::rows_of;
using testing::TempDir;

// Returns the store by value, so it uses EXPECT: gtest's ASSERT macros contain a plain return and
// compile only in functions returning void.
ScalableDatabase open_ok(const fs::path& dir) {
  auto db = ScalableDatabase::open(dir);
  EXPECT_TRUE(db) << (db ? "" : db.error().display());
  return std::move(*db);
}

// The id also goes into White's name, so plain(1) and plain(2) differ in content and not only in
// their id.
GameRow plain(std::uint64_t id) { return game_with(id, "White " + std::to_string(id), "Black", "e4 e5 Nf3", "1-0"); }

// Returns void so that ASSERT can be used. A failed ASSERT leaves this helper only; the calling
// test is marked as failed but runs on.
void add_ok(ScalableDatabase& db, const GameRow& row) {
  auto rows = rows_of(row);
  auto added = db.add_game(row, rows);
  ASSERT_TRUE(added) << added.error().display();
}

// Reads through the store's own engine, so the result is what a query sees: main and delta games
// together, without the deleted ones. The sort lets callers compare with a plain list.
std::vector<std::uint64_t> stored_ids(ScalableDatabase& db) {
  auto rows = db.engine().query_rows("SELECT game_id FROM games ORDER BY game_id");
  EXPECT_TRUE(rows);
  std::vector<std::uint64_t> ids;
  for (const auto& row : *rows) ids.push_back(row[0].u);
  return ids;
}

TEST(StoreOpen, MissingFolderGivesDirectoryNotFound) {
  TempDir tmp;
  fs::path missing = tmp.path() / "nowhere";
  auto db = ScalableDatabase::open(missing);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind, StoreError::Kind::DirectoryNotFound);
  EXPECT_EQ(db.error().display(), "Database directory not found: " + missing.string());
  // A refused open must also leave no trace: creating folders is the job of create, not of open.
  EXPECT_FALSE(fs::exists(missing));
}

TEST(StoreOpen, EmptyFolderBecomesAnEmptyStore) {
  TempDir tmp;
  auto db = open_ok(tmp.path());
  // Opening an existing folder adds the subfolders it lacks, so later writes find them in place.
  for (const char* folder : {"games", "positions", "delta"}) EXPECT_TRUE(fs::is_directory(tmp.path() / folder));
  EXPECT_EQ(db.next_game_id(), 1u);
  EXPECT_EQ(db.delta_counter(), 0u);
  EXPECT_EQ(db.metadata().schema_version, 1u);
  EXPECT_EQ(db.metadata().total_game_count, 0u);
  EXPECT_FALSE(db.metadata().stats_summary_enabled);
  EXPECT_EQ(db.index_status(), IndexStatus::Missing);
  EXPECT_FALSE(db.index_attached());
  EXPECT_FALSE(db.stats_table_missing());
}

// Delta files already present decide the next pair's number; gaps stay.
TEST(StoreOpen, DeltaNumberingFollowsTheLargestFile) {
  // The expected counter is the largest number present plus one. With files 5 and 10 the next is
  // 11, not the free 6. Numbers are padded to three digits but not cut to them, so 1234 leads to
  // 1235 in full. With no files, numbering starts at 0.
  struct Case {
    std::vector<std::uint32_t> present;
    std::uint32_t expected_counter;
    const char* next_games_file;
    const char* next_positions_file;
  };
  const Case cases[] = {
      {{5, 10}, 11, "games_delta_011.parquet", "positions_delta_011.parquet"},
      {{1234}, 1235, "games_delta_1235.parquet", "positions_delta_1235.parquet"},
      {{}, 0, "games_delta_000.parquet", "positions_delta_000.parquet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_counter);
    TempDir tmp;
    // One game goes into each delta file, so after the loop id is the first unused one. With files
    // 5 and 10 the games are 1 and 2, and the open must report 3: game ids come from the rows, not
    // from the file numbers.
    std::uint64_t id = 1;
    for (std::uint32_t number : c.present) {
      auto writer = DeltaWriter::create(tmp.path(), number);
      ASSERT_TRUE(writer);
      GameRow row = plain(id++);
      ASSERT_TRUE(writer->write_game(row, rows_of(row)));
    }
    auto db = open_ok(tmp.path());
    EXPECT_EQ(db.delta_counter(), c.expected_counter);
    EXPECT_EQ(db.next_game_id(), id);
    add_ok(db, plain(id));
    EXPECT_TRUE(fs::exists(tmp.path() / "delta" / c.next_games_file));
    EXPECT_TRUE(fs::exists(tmp.path() / "delta" / c.next_positions_file));
    // The games file and the positions file of one add share a number, so two new files move the
    // counter by one.
    EXPECT_EQ(db.delta_counter(), c.expected_counter + 1);
  }
}

TEST(StoreOpen, NextIdFollowsStoredGamesAndExplicitIds) {
  TempDir tmp;
  std::vector<GameRow> games;
  for (std::uint64_t id = 1; id <= 5000; ++id) games.push_back(game_with(id, "W", "B", "", "*"));
  // The writer is still in scope when the store opens below, so write_games_batch itself has to
  // leave a complete, readable file.
  auto writer = MainFileWriter::create(tmp.path(), 0);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write_games_batch(games));

  auto db = open_ok(tmp.path());
  EXPECT_EQ(db.next_game_id(), 5001u);

  // An explicit id below the counter is taken only when no game ever had it.
  auto taken = db.add_game(plain(10), {});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, StoreError::Kind::Validation);
  EXPECT_EQ(taken.error().field, "game_id");
  // A refused add must leave the counter where it was.
  EXPECT_EQ(db.next_game_id(), 5001u);

  // An explicit id at or above the counter pulls it along: 9000 gives 9001. This leaves 5001 to
  // 8999 unused, which is why 6000 is accepted next.
  add_ok(db, plain(9000));
  EXPECT_EQ(db.next_game_id(), 9001u);
  add_ok(db, plain(6000));  // never used: accepted, counter unchanged
  EXPECT_EQ(db.next_game_id(), 9001u);
  // Taking an id returns the current value and then advances it, while next_game_id only looks.
  EXPECT_EQ(db.take_next_game_id(), 9001u);
  EXPECT_EQ(db.next_game_id(), 9002u);
}

TEST(StoreOpen, DeletedIdsAreNeverHandedOutAgain) {
  TempDir tmp;
  {
    auto db = ScalableDatabase::create(tmp.path());
    ASSERT_TRUE(db);
    for (std::uint64_t id = 1; id <= 3; ++id) add_ok(*db, plain(id));
    ASSERT_TRUE(db->delete_game(3));
    EXPECT_EQ(stored_ids(*db), (std::vector<std::uint64_t>{1, 2}));
    // close is called on an rvalue and ends the use of this store. It has to come before the
    // reopen, since the directory lock admits one store at a time.
    ASSERT_TRUE(std::move(*db).close());
  }
  {
    auto db = open_ok(tmp.path());
    EXPECT_EQ(db.next_game_id(), 4u);  // not 3: game 3 was written once
    EXPECT_EQ(db.metadata().total_game_count, 2u);
    // The deleted id cannot come back as an explicit id either: the old
    // tombstone would hide the new game.
    auto again = db.add_game(plain(3), {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, StoreError::Kind::Validation);
    // A tombstone of an id never stored still counts as written, at once
    // and after a reopen.
    ASSERT_TRUE(db.delete_game(40));
    EXPECT_EQ(db.next_game_id(), 41u);
    ASSERT_TRUE(std::move(db).close());
  }
  auto db = open_ok(tmp.path());
  EXPECT_EQ(db.next_game_id(), 41u);
}

TEST(StoreOpen, FailingIdQueryFailsTheOpen) {
  TempDir tmp;
  {
    auto db = ScalableDatabase::create(tmp.path());
    ASSERT_TRUE(db);
    // Game 7 puts the largest used id well above 1, so a counter that silently fell back to its
    // start would be wrong here.
    add_ok(*db, plain(7));
    ASSERT_TRUE(std::move(*db).close());
  }
  // A deletions file without a game_id column: the views still bind, but the
  // ids it holds cannot be read. Starting ids again at 1 would reuse 7.
  Inspector inspector;
  // Replaces the tombstone file while the store is closed. The file is valid Parquet and only its
  // column name is wrong, so the failure comes from the query and not from reading the file.
  ASSERT_TRUE(inspector.connection().execute("COPY (SELECT 7::UBIGINT AS id) TO '" +
                                             (tmp.path() / "deletions.parquet").string() + "' (FORMAT PARQUET)"));
  auto db = ScalableDatabase::open(tmp.path());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind, StoreError::Kind::DuckDb);
  // The message has to name the missing column, which ties the error to the id query rather than
  // to some other step of the open.
  EXPECT_NE(db.error().text.find("game_id"), std::string::npos) << db.error().text;
}

TEST(StoreOpen, FilesWrittenBesideTheStoreMoveTheCounters) {
  TempDir tmp;
  auto db = ScalableDatabase::create(tmp.path());
  ASSERT_TRUE(db);
  add_ok(*db, plain(1));
  // An import writes main files with ids of its own.
  std::vector<GameRow> imported = {plain(100), plain(101), plain(102)};
  // These files are written while the store is open and bypass it, so its counters know nothing of
  // them until refresh_after_import.
  testing::write_main_pair(tmp.path(), 0, imported);
  {
    auto writer = DeltaWriter::create(tmp.path(), 7);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write_game(plain(103), {}));
  }
  // The refresh derives both counters from the files again: the largest id is 103, giving 104, and
  // the largest delta number is 7, giving 8. Without it the next add could reuse an imported id.
  ASSERT_TRUE(db->refresh_after_import());
  EXPECT_EQ(db->next_game_id(), 104u);
  EXPECT_EQ(db->delta_counter(), 8u);
  EXPECT_EQ(stored_ids(*db), (std::vector<std::uint64_t>{1, 100, 101, 102, 103}));
}

TEST(StoreCreate, NewFolderAndRefusalOverAStore) {
  TempDir tmp;
  // Neither "new" nor "db" exists yet, so create has to make the parent folder too.
  fs::path dir = tmp.path() / "new" / "db";
  {
    auto db = ScalableDatabase::create(dir);
    ASSERT_TRUE(db) << db.error().display();
    EXPECT_TRUE(fs::exists(dir / "metadata.json"));
    EXPECT_EQ(db->next_game_id(), 1u);
    EXPECT_EQ(db->index_status(), IndexStatus::Missing);
    add_ok(*db, plain(1));
    ASSERT_TRUE(std::move(*db).close());
  }
  auto again = ScalableDatabase::create(dir);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, StoreError::Kind::Io);
  EXPECT_NE(again.error().display().find("already exists"), std::string::npos) << again.error().display();
  auto metadata = DatabaseMetadata::load(dir);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->total_game_count, 1u);  // close counted the game; create did not reset it
}

TEST(StoreMutations, AddWithoutPositionsAndDeleteAtZero) {
  TempDir tmp;
  auto db = ScalableDatabase::create(tmp.path());
  ASSERT_TRUE(db);
  // With no position rows only the games file is written, but the delta number is used up all the
  // same.
  ASSERT_TRUE(db->add_game(plain(1), {}));
  EXPECT_EQ(db->delta_counter(), 1u);
  EXPECT_TRUE(fs::exists(tmp.path() / "delta" / "games_delta_000.parquet"));
  EXPECT_FALSE(fs::exists(tmp.path() / "delta" / "positions_delta_000.parquet"));
  EXPECT_EQ(db->metadata().total_game_count, 1u);

  ASSERT_TRUE(db->delete_game(1));
  EXPECT_EQ(db->metadata().total_game_count, 0u);
  ASSERT_TRUE(db->delete_game(1));  // again: still a tombstone, the count stays at 0
  EXPECT_EQ(db->metadata().total_game_count, 0u);
  EXPECT_TRUE(stored_ids(*db).empty());
}

TEST(StoreMutations, InvalidRowWritesNothing) {
  TempDir tmp;
  auto db = ScalableDatabase::create(tmp.path());
  ASSERT_TRUE(db);
  GameRow bad = plain(1);
  // An empty player name fails validation. The rest of the row is valid, so the error can only
  // point at this field.
  bad.white = "";
  auto added = db->add_game(bad, rows_of(bad));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind, StoreError::Kind::Validation);
  EXPECT_EQ(added.error().field, "white");
  // Validation comes before any file is created: no number is used up and no partial delta file
  // remains.
  EXPECT_EQ(db->delta_counter(), 0u);
  EXPECT_TRUE(fs::is_empty(tmp.path() / "delta"));
}

TEST(StoreMutations, CompactionRunsFromFiftyDeltaFiles) {
  TempDir tmp;
  auto db = ScalableDatabase::create(tmp.path());
  ASSERT_TRUE(db);
  // Each add writes one delta file, so these 49 games become files 000 to 048, one short of the
  // threshold.
  for (std::uint64_t id = 1; id <= 49; ++id) ASSERT_TRUE(db->add_game(plain(id), {}));
  ASSERT_TRUE(db->compact_if_needed());
  EXPECT_EQ(db->delta_counter(), 49u);  // 49: nothing happens
  EXPECT_TRUE(fs::exists(tmp.path() / "delta" / "games_delta_048.parquet"));
  ASSERT_TRUE(db->add_game(plain(50), {}));
  ASSERT_TRUE(db->compact_if_needed());
  // Compaction moves the delta games into the main files and restarts the numbering, so the next
  // add writes file 000 again. The final count of 51 is the 50 compacted games plus that one.
  EXPECT_EQ(db->delta_counter(), 0u);
  EXPECT_FALSE(fs::exists(tmp.path() / "delta" / "games_delta_049.parquet"));
  ASSERT_TRUE(db->add_game(plain(51), {}));
  EXPECT_TRUE(fs::exists(tmp.path() / "delta" / "games_delta_000.parquet"));
  EXPECT_EQ(stored_ids(*db).size(), 51u);
}

TEST(StoreLock, SecondOpenIsRefusedUntilClose) {
  TempDir tmp;
  auto first = ScalableDatabase::create(tmp.path());
  ASSERT_TRUE(first);
  // The lock also holds within one process: a second open fails while the first store is still
  // open.
  auto second = ScalableDatabase::open(tmp.path());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, StoreError::Kind::Io);
  EXPECT_EQ(second.error().text, "Database is in use by another process: " + tmp.path().string());
  // The variable first stays in scope until the test ends, so it is close that releases the lock,
  // not the destructor.
  ASSERT_TRUE(std::move(*first).close());
  auto third = ScalableDatabase::open(tmp.path());
  EXPECT_TRUE(third) << third.error().display();
}

TEST(StoreClose, WritesTheCountOfVisibleGames) {
  TempDir tmp;
  auto db = ScalableDatabase::create(tmp.path());
  ASSERT_TRUE(db);
  for (std::uint64_t id = 1; id <= 4; ++id) add_ok(*db, plain(id));
  ASSERT_TRUE(db->delete_game(2));
  // metadata() gives write access to the live record, so a wrong count can be planted. close
  // counts the visible games again, 4 added less 1 deleted, and saves 3.
  db->metadata().total_game_count = 99;  // the count of the views wins
  ASSERT_TRUE(std::move(*db).close());
  auto metadata = DatabaseMetadata::load(tmp.path());
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->total_game_count, 3u);
}

// The duplicate filter an open fills from the games themselves.
BloomFilter filter_of_games(const fs::path& dir) {
  // Uses an engine of its own rather than a store, so it does not need the directory lock and can
  // run while the test holds the store open.
  auto engine = DuckDbEngine::create(dir, 256);
  EXPECT_TRUE(engine) << (engine ? "" : engine.error().display());
  if (!engine) return BloomFilter::create(1);
  auto filter = BloomFilter::populate(*engine);
  EXPECT_TRUE(filter) << (filter ? "" : filter.error().display());
  return filter ? std::move(*filter) : BloomFilter::create(1);
}

// A record of the keys that a later open would take as it is, though it
// holds none: the filter tells whether the open took it.
void write_keyless_record(const fs::path& dir, std::uint64_t games) {
  // The signature describes the games files as they are now, so call this after the last change to
  // them. A later change makes the record stale, which the test below relies on.
  auto signature = games_files_signature(dir);
  ASSERT_TRUE(signature);
  ASSERT_TRUE(save_stored_keys(dir, *signature, StoredKeys{games, {}}));
}

TEST(StoreOpen, DuplicateKeysAreReadAgainOnlyWhenTheGamesChanged) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  {
    auto db = ScalableDatabase::create(dir);
    ASSERT_TRUE(db);
    for (std::uint64_t id = 1; id <= 5; ++id) add_ok(*db, plain(id));
    ASSERT_TRUE(std::move(*db).close());
  }
  // The first open reads the games and keeps their keys for the next.
  {
    ScalableDatabase db = open_ok(dir);
    // The open's filter must equal one built straight from the games.
    EXPECT_EQ(db.bloom(), filter_of_games(dir));
    ASSERT_TRUE(std::move(db).close());
  }
  auto kept = load_stored_keys(dir, games_files_signature(dir).value_or(0));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->games, 5u);
  EXPECT_EQ(kept->keys.size(), 5u);
  // While the games files stay as they were, an open takes the record.
  ASSERT_NO_FATAL_FAILURE(write_keyless_record(dir, 5));
  {
    ScalableDatabase db = open_ok(dir);
    // A filter sized for 5 games but holding no keys can only come from the planted record, which
    // proves that the games were not read.
    EXPECT_EQ(db.bloom(), BloomFilter::of_keys(5, {}));
    ASSERT_TRUE(std::move(db).close());
  }

  // Whatever changed the games, or the record, the next open reads the games.
  struct Change {
    // Each row sets one of the two functions and leaves the other empty. in_store changes the
    // games through an open store; on_disk touches the record while the store is closed.
    const char* name;
    std::function<void(ScalableDatabase&)> in_store;
    std::function<void()> on_disk;
  };
  const fs::path record = dir / kGameKeysName;
  const Change changes[] = {
      {"a game added", [](ScalableDatabase& db) { add_ok(db, plain(6)); }, nullptr},
      {"a game deleted", [](ScalableDatabase& db) { ASSERT_TRUE(db.delete_game(2)); }, nullptr},
      {"a game deleted again", [](ScalableDatabase& db) { ASSERT_TRUE(db.delete_game(3)); }, nullptr},
      {"the record damaged", nullptr,
       [&] {
         std::string bytes = testing::read_text_file(record);
         // Flips a single bit near the end and keeps the length, so the open has to notice the
         // damage from the content and not from the size.
         bytes[bytes.size() - 12] ^= 0x40;
         testing::write_text_file(record, bytes);
       }},
      {"the record removed", nullptr, [&] { fs::remove(record); }},
  };
  // The rows share one folder and build on each other: after the first three, 6, 5 and then 4
  // games are visible.
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // Planted anew before each change, so the record matches the games files until the change
    // itself happens.
    ASSERT_NO_FATAL_FAILURE(write_keyless_record(dir, 5));
    if (change.in_store) {
      ScalableDatabase db = open_ok(dir);
      change.in_store(db);
      // Closing releases the lock for the open below, which is the one being checked.
      ASSERT_TRUE(std::move(db).close());
    } else {
      change.on_disk();
    }
    ScalableDatabase db = open_ok(dir);
    EXPECT_EQ(db.bloom(), filter_of_games(dir));
    // Rules out the keyless filter explicitly, so the check above cannot pass by comparing two
    // filters without keys.
    EXPECT_NE(db.bloom(), BloomFilter::of_keys(5, {}));
    ASSERT_TRUE(std::move(db).close());
  }
}

}  // namespace
}  // namespace morvex::database
