// Schema migration: old four-column positions rebuilt from the games, the
// marker of an interrupted run, and failures that must keep the marker.

#include "database/scalable/migration.h"

#include <gtest/gtest.h>

#include "chess/zobrist.h"
#include "database/columns/marker_split.h"
#include "database/scalable/file_writers.h"
#include "database/scalable/position_index_db.h"
#include "database/scalable/scalable_database.h"
#include "database/scalable/store_builder.h"
#include "database/scalable/store_fixture.h"
#include "util/log.h"
#include "util/unicode.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::Inspector;
using testing::TempDir;

// Ids run from 1 to `count` without gaps, the same ids `write_old_positions` gives its rows, and
// the last game's id equals `count`. Moves and results depend on the id alone, so two calls give
// the same games.
std::vector<GameRow> many_games(std::uint64_t count) {
  std::vector<GameRow> games;
  games.reserve(count);
  const auto& lines = testing::opening_lines();
  for (std::uint64_t id = 1; id <= count; ++id) {
    games.push_back(testing::game_with(id, "W", "B", lines[id % lines.size()], testing::result_for(id)));
  }
  return games;
}

// One row a game, for ids 1 to `games` (`range` starts at 0, hence the + 1). The columns next_move
// and game_result are absent, which is what makes an open see a schema mismatch. The constant hash
// 42 belongs to no replayed game, so these rows cannot pass for migrated ones.
void write_old_positions(const fs::path& dir, std::uint64_t games) {
  fs::create_directories(dir / "positions");
  Inspector inspector;
  ASSERT_TRUE(inspector.connection().execute(
      "COPY (SELECT range::UBIGINT + 1 AS game_id, 0::USMALLINT AS move_number, 42::UBIGINT AS position_hash, "
      "0::UBIGINT AS pawn_structure_hash FROM range(" +
      std::to_string(games) + ")) TO '" + (dir / "positions" / "positions_000000.parquet").string() +
      "' (FORMAT PARQUET)"));
}

// Writes the games file alone, without positions, so that a test can put positions in the old
// layout beside it; `testing::write_main_pair` would write the current layout.
void write_games(const fs::path& dir, const std::vector<GameRow>& games) {
  auto writer = MainFileWriter::create(dir, 0);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write_games_batch(games));
}

// Directory order is unspecified, so the names are sorted before they are compared with a literal
// list. Each entry of the folder is listed, so a file left over from the old layout would show up.
// The folder has to exist: the iterator throws otherwise.
std::vector<std::string> positions_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "positions")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Migration, OldStoreIsRebuiltPageByPageOnOpen) {
  TempDir tmp;
  // With pages of 5000 games this makes two full pages and a short one of 2345, hence three
  // positions files and three progress lines, the last one ending at the total and not at 15000.
  auto games = many_games(12345);
  write_games(tmp.path(), games);
  write_old_positions(tmp.path(), 12345);

  // The migration runs inside the open, so the capture has to be in place before it.
  util::LogCapture capture;
  auto db = ScalableDatabase::open(tmp.path());
  std::string log = capture.text();
  ASSERT_TRUE(db) << db.error().display();

  // The old file was positions_000000.parquet as well: the new files start again at 0 and take its
  // place instead of being numbered after it.
  EXPECT_EQ(positions_files(tmp.path()),
            (std::vector<std::string>{"positions_000000.parquet", "positions_000001.parquet", "positions_000002.parquet"}));
  for (const char* line : {"[migration] Schema mismatch detected on open — running migration",
                           "[migration] Found 12345 games to re-process for positions", "[migration] Processed 5000 / 12345 games",
                           "[migration] Processed 10000 / 12345 games", "[migration] Processed 12345 / 12345 games",
                           "[migration] Schema migration complete — marker removed"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_FALSE(fs::exists(tmp.path() / kMigrationMarkerName));

  // The rows are those derived from the games, and the index was rebuilt
  // from them, so the open found it ready.
  auto expected = testing::rows_of(games);
  // Old rows left in the view would make this count too high by up to 12345, one for each game.
  EXPECT_EQ(*db->engine().query_count("SELECT COUNT(*) FROM positions"), static_cast<std::int64_t>(expected.size()));
  // The last game lies in the short third page, so this also checks that the final page was
  // written. Column 0 serves the order only; the loop below compares columns 1 to 3.
  auto sample = db->engine().query_rows(
      "SELECT move_number, position_hash, next_move, game_result FROM positions WHERE game_id = 12345 ORDER BY "
      "move_number");
  ASSERT_TRUE(sample);
  auto game_rows = testing::rows_of(games.back());
  ASSERT_EQ(sample->size(), game_rows.size());
  for (std::size_t i = 0; i < game_rows.size(); ++i) {
    EXPECT_EQ((*sample)[i][1].u, game_rows[i].position_hash);
    EXPECT_EQ((*sample)[i][2].text, game_rows[i].next_move);
    EXPECT_EQ((*sample)[i][3].text, game_rows[i].game_result);
  }
  EXPECT_EQ(db->index_status(), IndexStatus::Ready);
  EXPECT_TRUE(db->index_attached());
}

TEST(Migration, MarkerRerunsTheMigrationOnOpen) {
  TempDir tmp;
  auto games = many_games(30);
  testing::write_main_pair(tmp.path(), 0, games);  // current layout already
  // A delta game keeps its games file; its positions come back in a main file.
  {
    // The block ends the writer's life before the store is opened and its delta files are moved
    // about.
    auto writer = DeltaWriter::create(tmp.path(), 0);
    ASSERT_TRUE(writer);
    GameRow extra = testing::game_with(31, "X", "Y", "e4 e5", "0-1");
    ASSERT_TRUE(writer->write_game(extra, testing::rows_of(extra)));
  }
  ASSERT_TRUE(append_deletion_at(tmp.path(), 2, 0));  // a deleted game gets no rows
  // The positions are in the current layout, so the schema check finds nothing to do; the marker
  // alone has to start the migration.
  testing::write_text_file(tmp.path() / kMigrationMarkerName, kMigrationMarkerContent);

  util::LogCapture capture;
  auto db = ScalableDatabase::open(tmp.path());
  std::string log = capture.text();
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_NE(log.find("[migration] Interrupted migration detected on open — restarting from scratch"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(tmp.path() / kMigrationMarkerName));
  // The rows of game 31 are now in the main file. A positions delta left behind would bring them
  // into the view a second time, 6 rows instead of 3.
  EXPECT_FALSE(fs::exists(tmp.path() / "delta" / "positions_delta_000.parquet"));
  EXPECT_TRUE(fs::exists(tmp.path() / "delta" / "games_delta_000.parquet"));
  EXPECT_EQ(positions_files(tmp.path()), (std::vector<std::string>{"positions_000000.parquet"}));
  // The start position and one position after each of the two moves give 3 rows.
  EXPECT_EQ(*db->engine().query_count("SELECT COUNT(*) FROM positions WHERE game_id = 31"), 3);
  EXPECT_EQ(*db->engine().query_count("SELECT COUNT(*) FROM positions WHERE game_id = 2"), 0);
  // The view hides deleted games, so its count of 0 would hold even if rows had been written for
  // game 2. Reading the file itself shows that none were.
  auto raw = db->engine().query_count("SELECT COUNT(*) FROM read_parquet('" +
                                      (tmp.path() / "positions" / "positions_000000.parquet").string() +
                                      "') WHERE game_id = 2");
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, 0);
}

// A set-up game keeps its start where imports and saves put it (the "FEN"
// member of `opening_tags`), or, for a split game's second part, in `event`:
// the migration replays it from there, so its positions are found again.
TEST(Migration, SetUpGamesAreReplayedFromTheirStoredStart) {
  TempDir tmp;
  const std::string fen = "4k3/8/8/8/8/8/4P3/4K3 b - - 0 30";
  // Black is to move in this start, so the list opens with a black move. Kd7 is illegal in the
  // standard start position, so a replay from there could not follow these moves.
  GameRow tagged = testing::game_with(1, "W", "B", "Kd7 e4 Ke6", "1-0");
  tagged.opening_tags = R"({"FEN":"4k3/8/8/8/8/8/4P3/4K3 b - - 0 30","SetUp":"1"})";
  GameRow split = testing::game_with(2, "W", "B", "Kd7 e4", "*");
  split.event = fen;
  GameRow standard = testing::game_with(3, "W", "B", "e4 e5", "*");
  write_games(tmp.path(), {tagged, split, standard});
  write_old_positions(tmp.path(), 3);

  auto db = ScalableDatabase::open(tmp.path());
  ASSERT_TRUE(db) << db.error().display();
  const chess::ZobristKeys& keys = chess::ZobristKeys::standard();
  for (const GameRow& row : {tagged, split, standard}) {
    SCOPED_TRACE(row.game_id);
    const auto expected = derive_row_positions(keys, row);
    // Guards the comparison below: a derivation that stopped at a move it could not play would
    // give a short list, and a migration stopping at the same place would still match it. Three
    // moves must give 4 rows, two moves 3.
    ASSERT_EQ(expected.size(), util::split_white_space(row.moves).size() + 1);
    auto stored = db->engine().query_rows("SELECT move_number, position_hash FROM positions WHERE game_id = " +
                                          std::to_string(row.game_id) + " ORDER BY move_number");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*stored)[i][1].u, expected[i].position_hash);
  }
  // Found by its start position, which the standard start never reaches.
  auto hits = db->search_position(chess::zobrist_hash(keys, *chess::Position::from_fen(fen)), 10, 0);
  ASSERT_TRUE(hits) << hits.error().display();
  // Games 1 and 2 share the set-up start though they store it in different members; game 3 is the
  // one that must not be found.
  EXPECT_EQ(hits->size(), 2u);
}

TEST(Migration, StoreWithoutGamesIsANoOp) {
  TempDir tmp;
  write_old_positions(tmp.path(), 3);
  testing::write_text_file(tmp.path() / kMigrationMarkerName, kMigrationMarkerContent);
  util::LogCapture capture;
  auto written = migrate_schema(tmp.path());
  std::string log = capture.text();
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(*written, 0u);
  EXPECT_NE(log.find("[migration] No games found, migration complete (no-op)"), std::string::npos);
  // Positions without games cannot be derived again, so the old file goes, while the folder itself
  // stays.
  EXPECT_TRUE(positions_files(tmp.path()).empty());
  EXPECT_FALSE(fs::exists(tmp.path() / kMigrationMarkerName));
  EXPECT_FALSE(fs::exists(index_path(tmp.path())));
}

// The index is rebuilt after the positions, so a failure there leaves a store whose positions may
// already look current. The marker is then what tells the next open that the work was not
// finished.
TEST(Migration, FailedIndexRebuildKeepsTheMarkerAndTheNextOpenStartsOver) {
  TempDir tmp;
  write_games(tmp.path(), many_games(10));
  write_old_positions(tmp.path(), 10);
  // A folder where the index file belongs cannot be replaced.
  fs::create_directories(index_path(tmp.path()) / "blocker");
  auto db = ScalableDatabase::open(tmp.path());
  ASSERT_FALSE(db);
  EXPECT_NE(db.error().display().find("Failed to delete old index file"), std::string::npos) << db.error().display();
  EXPECT_TRUE(fs::exists(tmp.path() / kMigrationMarkerName));

  // Clears the obstacle only; the marker stays in place, and the second open has to finish the
  // migration and remove it.
  fs::remove_all(index_path(tmp.path()));
  auto reopened = ScalableDatabase::open(tmp.path());
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_FALSE(fs::exists(tmp.path() / kMigrationMarkerName));
  EXPECT_EQ(*reopened->engine().query_count("SELECT COUNT(DISTINCT game_id) FROM positions"), 10);
}

TEST(Migration, FailedGameCountKeepsTheMarker) {
  TempDir tmp;
  // Enough games for the file to be well longer than the 2 KB overwritten below, so the footer at
  // its end stays whole.
  write_games(tmp.path(), many_games(2000));
  // A Parquet footer holds the row count, so a plain count could succeed without touching the
  // damaged pages.
  ASSERT_TRUE(append_deletion_at(tmp.path(), 1, 0));  // the count then has to read every game id
  // Damage the data pages, keep the footer: the views still bind, reading fails.
  fs::path file = tmp.path() / "games" / "games_000000.parquet";
  {
    // Opening for both reading and writing keeps the file's contents; writing alone would truncate
    // it. The first 4 bytes, the Parquet magic, are skipped, and the block closes the stream so
    // that the junk is on disk before the migration reads.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(4);
    std::string junk(2048, '\x5a');
    out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  testing::write_text_file(tmp.path() / kMigrationMarkerName, kMigrationMarkerContent);
  auto written = migrate_schema(tmp.path());
  // A failed count must not be taken for zero games: that path deletes the positions and removes
  // the marker, as the no-op test above shows.
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, StoreError::Kind::Migration);
  EXPECT_TRUE(written.error().text.starts_with("Failed to count games: ")) << written.error().text;
  EXPECT_TRUE(fs::exists(tmp.path() / kMigrationMarkerName));
}

// One number serves both folders, so the highest number in either decides: games reach 1 and
// positions 4, which gives 5. Gaps such as 2 and 3 are not filled, a name without a number is
// passed over, and missing folders give 0. The files are empty because their names alone count.
TEST(Migration, NewMainFilesAreNumberedAfterEveryExistingOne) {
  TempDir tmp;
  EXPECT_EQ(next_main_file_number(tmp.path()), 0u);
  fs::create_directories(tmp.path() / "games");
  fs::create_directories(tmp.path() / "positions");
  testing::write_text_file(tmp.path() / "games" / "games_000001.parquet", "");
  testing::write_text_file(tmp.path() / "positions" / "positions_000004.parquet", "");
  testing::write_text_file(tmp.path() / "positions" / "positions_x.parquet", "");
  EXPECT_EQ(next_main_file_number(tmp.path()), 5u);
}

}  // namespace
}  // namespace morvex::database
