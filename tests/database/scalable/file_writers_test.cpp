// The Parquet writers: schemas, compression, names, order and failure paths.
#include "database/scalable/file_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/duckdb/sql_text.h"
#include "database/scalable/duckdb_engine.h"
#include "store_fixture.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::Inspector;
using testing::TempDir;

// The error_code overload turns a folder that cannot be opened into an empty list instead of an
// exception, so an empty result says there are no entries, not that the folder exists. Subfolders
// are listed too, by bare name.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted to let tests compare them
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Searches subfolders as well, so one call on the store root covers games, positions and delta.
// Unlike files_in it uses the throwing iterator, so the folder must exist.
bool any_tmp_file(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().ends_with(".tmp")) return true;
  }
  return false;
}

// (name, DuckDB type) of a file's columns in order, as read back by DuckDB.
std::vector<std::pair<std::string, std::string>> columns_of(Inspector& in, const fs::path& file) {
  std::vector<std::pair<std::string, std::string>> out;
  // DESCRIBE gives one row per column in file order, so comparing the whole vector checks names,
  // types and positions at once. file_literal brings its own quotes, which is why none are added
  // around it.
  for (auto& row : in.rows("SELECT column_name, column_type FROM (DESCRIBE SELECT * FROM read_parquet(" +
                           file_literal(file) + "))")) {
    out.emplace_back(row[0].text, row[1].text);
  }
  return out;
}

// The order matters beyond the comparison itself: tests address columns by these indexes, for
// example 3 for white_elo, 10 for result, 11 for moves and 15 for opening_tags. The 16 entries
// must also agree with the column count passed to expect_zstd_everywhere.
const std::vector<std::pair<std::string, std::string>> kGamesSchema = {
    {"game_id", "UBIGINT"}, {"white", "VARCHAR"},     {"black", "VARCHAR"},    {"white_elo", "USMALLINT"},
    {"black_elo", "USMALLINT"}, {"date", "VARCHAR"}, {"event", "VARCHAR"},    {"site", "VARCHAR"},
    {"round", "VARCHAR"},   {"eco", "VARCHAR"},       {"result", "VARCHAR"},   {"moves", "VARCHAR"},
    {"comments", "VARCHAR"}, {"nags", "VARCHAR"},     {"variations", "VARCHAR"}, {"opening_tags", "VARCHAR"}};
// Both hashes are unsigned 64-bit, so values with the top bit set must survive the round trip. The
// six entries match the count passed to expect_zstd_everywhere for positions files.
const std::vector<std::pair<std::string, std::string>> kPositionsSchema = {
    {"game_id", "UBIGINT"},          {"move_number", "USMALLINT"}, {"position_hash", "UBIGINT"},
    {"pawn_structure_hash", "UBIGINT"}, {"next_move", "VARCHAR"},  {"game_result", "VARCHAR"}};
// The id is unsigned while the time is signed. Appending to an existing file depends on exactly
// these types, as the refusal cases for deletions show.
const std::vector<std::pair<std::string, std::string>> kDeletionsSchema = {{"game_id", "UBIGINT"},
                                                                           {"deleted_at", "BIGINT"}};

// Every column chunk of the file is Zstandard-compressed.
void expect_zstd_everywhere(Inspector& in, const fs::path& file, std::size_t columns) {
  // parquet_metadata returns one row per column chunk, that is, per column in each row group.
  // Grouping by codec therefore leaves a single row only when the entire file uses one codec.
  auto rows = in.rows("SELECT compression, COUNT(*) FROM parquet_metadata(" + file_literal(file) + ") GROUP BY ALL");
  // ASSERT returns from this helper only, not from the calling test. It guards the two lines below
  // against indexing an empty result.
  ASSERT_EQ(rows.size(), 1u) << file;
  EXPECT_EQ(rows[0][0].text, "ZSTD") << file;
  // The count is row groups times columns, so it must divide evenly: a games file with one row
  // group gives 16, and one with two groups gives 32.
  EXPECT_EQ(rows[0][1].i % static_cast<std::int64_t>(columns), 0) << file;
}

// Delta names pad to three digits and main names to six, and the width is a minimum, never a cut:
// 1000 becomes 000-style text with four digits in a delta name but 001000 in a main name. The last
// case is the largest 32-bit number.
TEST(FileNames, NumbersArePaddedToTheirMinimumWidth) {
  struct Case {
    std::uint32_t number;
    std::string games_delta, positions_delta, games_main, positions_main;
  } cases[] = {
      {0, "games_delta_000.parquet", "positions_delta_000.parquet", "games_000000.parquet", "positions_000000.parquet"},
      {7, "games_delta_007.parquet", "positions_delta_007.parquet", "games_000007.parquet", "positions_000007.parquet"},
      {1000, "games_delta_1000.parquet", "positions_delta_1000.parquet", "games_001000.parquet",
       "positions_001000.parquet"},
      {1234567, "games_delta_1234567.parquet", "positions_delta_1234567.parquet", "games_1234567.parquet",
       "positions_1234567.parquet"},
      {4294967295u, "games_delta_4294967295.parquet", "positions_delta_4294967295.parquet",
       "games_4294967295.parquet", "positions_4294967295.parquet"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(games_delta_file_name(c.number), c.games_delta);
    EXPECT_EQ(positions_delta_file_name(c.number), c.positions_delta);
    EXPECT_EQ(main_games_file_name(c.number), c.games_main);
    EXPECT_EQ(main_positions_file_name(c.number), c.positions_main);
  }
  // The suffix is added after .parquet rather than replacing it, so the temporary name no longer
  // ends in .parquet and stays in the same folder as its target.
  EXPECT_EQ(temporary_path("/s/games/games_000000.parquet"), fs::path("/s/games/games_000000.parquet.tmp"));
}

// A games batch takes the current counter and then advances it, while a positions batch uses the
// counter minus one and leaves it alone. Starting at 7, games go to 000007, the counter becomes 8,
// and positions go to 000007 as well. Without a games batch first, a counter of 5 gives positions
// 000004, and 0 wraps to 4294967295.
TEST(MainFileWriter, NamingFollowsTheCounterIncludingTheWrap) {
  struct Case {
    std::uint32_t counter;
    bool games_first;
    std::string games_file;      // empty when no games batch is written
    std::string positions_file;
    std::uint32_t counter_after;
  } cases[] = {
      {7, true, "games_000007.parquet", "positions_000007.parquet", 8},
      {1234567, true, "games_1234567.parquet", "positions_1234567.parquet", 1234568},
      {0, false, "", "positions_4294967295.parquet", 0},  // unsigned wrap
      {5, false, "", "positions_000004.parquet", 5},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto writer = MainFileWriter::create(dir.path(), c.counter);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->games_row_group_size(), 2'048u);
    EXPECT_EQ(writer->positions_row_group_size(), 1'000'000u);
    const GameRow games[] = {testing::sample_game(1)};
    if (c.games_first) {
      // Games must be written before their positions: this call moves the counter on, which is
      // what makes the later counter-minus-one name match.
      auto written = writer->write_games_batch(games);
      ASSERT_TRUE(written) << written.error().display();
      EXPECT_EQ(*written, dir.path() / "games" / c.games_file);
      EXPECT_TRUE(fs::exists(*written));
    }
    auto positions = testing::sample_positions(1, 3);
    auto written = writer->write_positions_batch(positions);
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(*written, dir.path() / "positions" / c.positions_file);
    EXPECT_TRUE(fs::exists(*written));
    EXPECT_EQ(writer->file_counter(), c.counter_after);
    EXPECT_FALSE(any_tmp_file(dir.path()));
  }
}

TEST(MainFileWriter, EmptyBatchesFailBeforeTouchingAnything) {
  TempDir dir;
  // The root folder does not exist yet, so create has to make it along with its subfolders.
  auto writer = MainFileWriter::create(dir.path() / "root", 3);
  ASSERT_TRUE(writer);
  auto games = writer->write_games_batch({});
  ASSERT_FALSE(games);
  EXPECT_EQ(games.error().display(), "Parquet write error: cannot write empty games batch");
  auto positions = writer->write_positions_batch({});
  ASSERT_FALSE(positions);
  EXPECT_EQ(positions.error().display(), "Parquet write error: cannot write empty positions batch");
  // A refused batch must not use up a number, or the next games file would leave a gap.
  EXPECT_EQ(writer->file_counter(), 3u);
  EXPECT_TRUE(files_in(dir.path() / "root" / "games").empty());
  EXPECT_TRUE(files_in(dir.path() / "root" / "positions").empty());
}

TEST(MainFileWriter, CreateKeepsExistingFoldersAndFiles) {
  TempDir dir;
  fs::create_directories(dir.path() / "games");
  testing::write_text_file(dir.path() / "games" / "keep.txt", "x");
  auto writer = MainFileWriter::create(dir.path(), 0);
  ASSERT_TRUE(writer);
  EXPECT_EQ(files_in(dir.path() / "games"), std::vector<std::string>{"keep.txt"});
  EXPECT_TRUE(fs::is_directory(dir.path() / "positions"));

  // A plain file occupying the folder's name makes the directory creation fail, which create
  // reports as an Io error rather than a Parquet one.
  TempDir blocked;
  testing::write_text_file(blocked.path() / "games", "a file where a folder belongs");
  auto refused = MainFileWriter::create(blocked.path(), 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StoreError::Kind::Io);
}

TEST(MainFileWriter, GamesFileHasTheExactSchemaZstdAndNulls) {
  TempDir dir;
  auto writer = MainFileWriter::create(dir.path(), 0);
  ASSERT_TRUE(writer);
  // One game with its optional fields filled and one without them, so both the value and the NULL
  // path of each optional column pass through the same file.
  const GameRow games[] = {testing::sample_game(11), testing::bare_game(12)};
  auto file = writer->write_games_batch(games);
  ASSERT_TRUE(file) << file.error().display();
  Inspector in;
  EXPECT_EQ(columns_of(in, *file), kGamesSchema);
  expect_zstd_everywhere(in, *file, 16);

  auto rows = in.rows("SELECT * FROM read_parquet(" + file_literal(*file) + ")");
  // The size check must come before the indexing below. The query has no ORDER BY, so the rows are
  // expected in the order they were stored.
  ASSERT_EQ(rows.size(), 2u);  // in the order given
  EXPECT_EQ(rows[0][0].u, 11u);
  EXPECT_EQ(rows[0][3].u, 2011u);
  EXPECT_EQ(rows[0][15].text, R"({"Opening":"Scandinavian"})");
  EXPECT_EQ(rows[1][0].u, 12u);
  // The eleven optional columns of a bare game are NULL, the five others are not.
  for (std::size_t col : {3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15}) EXPECT_TRUE(rows[1][col].is_null()) << col;
  for (std::size_t col : {0, 1, 2, 10, 11}) EXPECT_FALSE(rows[1][col].is_null()) << col;
  EXPECT_EQ(rows[1][11].text, "");  // empty moves stay an empty text
}

TEST(MainFileWriter, RowGroupsFollowTheGamesSize) {
  TempDir dir;
  auto writer = MainFileWriter::create(dir.path(), 0);
  ASSERT_TRUE(writer);
  std::vector<GameRow> games;
  games.reserve(250'000);
  // Ids start at 1 and have no gaps so that each equals its row number, which the order check at
  // the end relies on.
  for (std::uint64_t id = 1; id <= 250'000; ++id) games.push_back(testing::bare_game(id));
  auto file = writer->write_games_batch(games);
  ASSERT_TRUE(file) << file.error().display();
  Inspector in;
  // The metadata repeats a group's row count for each of its 16 columns. DISTINCT reduces that to
  // one row per group, and sorting by group id makes the vector index equal to the group number.
  auto groups = in.rows("SELECT DISTINCT row_group_id, row_group_num_rows FROM parquet_metadata(" +
                        file_literal(*file) + ") ORDER BY 1");
  // Groups of 2,048 games (one whole DuckDB vector), the last one short: a
  // page read by id decompresses only the groups that hold its games.
  ASSERT_EQ(groups.size(), 123u);
  // The bound leaves out the last group, which is the only one allowed to be short.
  for (std::size_t g = 0; g + 1 < groups.size(); ++g) EXPECT_EQ(groups[g][1].i, 2'048) << g;
  // 122 full groups hold 249,856 games, which leaves 144 for group 122, the 123rd.
  EXPECT_EQ(groups[122][1].i, 250'000 - 122 * 2'048);
  // row_number() numbers the rows from 1 as they are scanned, so any game stored out of place
  // shows up as an id that differs from its number.
  auto order = in.rows("SELECT COUNT(*) FROM (SELECT game_id, row_number() OVER () AS n FROM read_parquet(" +
                       file_literal(*file) + ")) WHERE game_id <> n");
  EXPECT_EQ(order[0][0].i, 0);
}

TEST(MainFileWriter, PositionsAreInGameAndPlyOrderWithoutTouchingTheInput) {
  TempDir dir;
  auto writer = MainFileWriter::create(dir.path(), 1);
  ASSERT_TRUE(writer);
  // The pawn hash is the position hash with its lowest bit flipped, which keeps the two columns
  // different in every row.
  auto make = [](std::uint64_t game, std::uint16_t ply, std::uint64_t hash) {
    PositionRow row;
    row.game_id = game;
    row.move_number = ply;
    row.position_hash = hash;
    row.pawn_structure_hash = hash ^ 1;
    row.next_move = "m";
    row.game_result = "*";
    return row;
  };
  // Games and plies given out of order, hashes in neither order.
  const std::vector<PositionRow> input = {make(2, 1, 0xFFFFFFFFFFFFFFFFull), make(1, 3, 5),
                                          make(1, 0, 0x8000000000000000ull), make(2, 0, 3),
                                          make(1, 2, 3),                     make(1, 1, 5)};
  // A copy to compare with afterwards: the writer has to sort without reordering the caller's
  // rows.
  const auto before = input;
  auto file = writer->write_positions_batch(input);
  ASSERT_TRUE(file) << file.error().display();
  EXPECT_EQ(input, before);
  Inspector in;
  EXPECT_EQ(columns_of(in, *file), kPositionsSchema);
  expect_zstd_everywhere(in, *file, 6);
  auto rows = in.rows("SELECT game_id, move_number, position_hash FROM read_parquet(" + file_literal(*file) + ")");
  // Sorted by game and then ply, the hashes run 0x8000000000000000, 5, 3, 5, 3,
  // 0xFFFFFFFFFFFFFFFF. That is neither rising nor falling, so an order based on the hash would
  // fail here. The first and last values exceed the signed 64-bit range, so they also check that
  // the column is stored unsigned.
  const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> expected = {
      {1, 0, 0x8000000000000000ull}, {1, 1, 5}, {1, 2, 3}, {1, 3, 5}, {2, 0, 3}, {2, 1, 0xFFFFFFFFFFFFFFFFull}};
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(std::make_tuple(rows[k][0].u, rows[k][1].u, rows[k][2].u), expected[k]) << k;
  }
}

// Covers two points of failure: bad data found while the rows are built, and a finished file that
// cannot be moved to its final name. In both, the counter stays put, the temporary file is gone
// and whatever held the target name is untouched.
TEST(MainFileWriter, AFailedWriteLeavesNoTemporaryFileAndTheOldFileWhole) {
  TempDir dir;
  auto writer = MainFileWriter::create(dir.path(), 0);
  ASSERT_TRUE(writer);
  const GameRow first[] = {testing::sample_game(1)};
  auto file = writer->write_games_batch(first);
  ASSERT_TRUE(file);
  const std::string old_bytes = testing::read_text_file(*file);
  // The first batch moved the counter to 1. Without this reset the failing batch would aim at
  // games_000001.parquet and say nothing about protecting the old file.
  writer->set_file_counter(0);  // aim the next batch at the same name

  GameRow broken = testing::sample_game(2);
  broken.white = "Caf\xe9";  // Latin-1 byte: not UTF-8
  const GameRow second[] = {broken};
  auto failed = writer->write_games_batch(second);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::ParquetWrite);
  EXPECT_TRUE(failed.error().text.starts_with("failed to create games RecordBatch: ")) << failed.error().text;
  EXPECT_EQ(writer->file_counter(), 0u);
  // Comparing the full bytes also catches a file that was rewritten with the same rows.
  EXPECT_EQ(testing::read_text_file(*file), old_bytes);
  EXPECT_FALSE(any_tmp_file(dir.path()));

  // A rename that cannot replace its target (a folder in the way).
  fs::create_directories(dir.path() / "games" / "games_000005.parquet" / "inside");
  // A file cannot be renamed over a folder, so the write gets as far as the final step before
  // failing. The nested folder lets the check below see that the obstacle was not cleared away.
  writer->set_file_counter(5);
  auto blocked = writer->write_games_batch(first);
  ASSERT_FALSE(blocked);
  // Io here, against ParquetWrite above, tells a file system failure from a data failure.
  EXPECT_EQ(blocked.error().kind, StoreError::Kind::Io);
  EXPECT_EQ(writer->file_counter(), 5u);
  EXPECT_TRUE(fs::is_directory(dir.path() / "games" / "games_000005.parquet" / "inside"));
  EXPECT_FALSE(any_tmp_file(dir.path()));
}

// The order of advance is the reverse of the main writer's: the games delta leaves the number
// alone and the positions delta advances it. Starting at 7, both files carry 007 and the number
// becomes 8 only after the second.
TEST(DeltaWriter, APairCarriesOneNumberAndAdvancesIt) {
  struct Case {
    std::uint32_t number;
    std::string games, positions;
  } cases[] = {{7, "games_delta_007.parquet", "positions_delta_007.parquet"},
               {1000, "games_delta_1000.parquet", "positions_delta_1000.parquet"}};
  for (const auto& c : cases) {
    TempDir dir;
    auto writer = DeltaWriter::create(dir.path(), c.number);
    ASSERT_TRUE(writer);
    auto games = writer->write_games_delta(testing::sample_game(5));
    ASSERT_TRUE(games) << games.error().display();
    EXPECT_EQ(*games, dir.path() / "delta" / c.games);
    EXPECT_EQ(writer->delta_number(), c.number);
    auto given = testing::sample_positions(5, 4);
    std::reverse(given.begin(), given.end());  // written in ply order all the same
    auto positions = writer->write_positions_delta(given);
    ASSERT_TRUE(positions) << positions.error().display();
    EXPECT_EQ(*positions, dir.path() / "delta" / c.positions);
    EXPECT_EQ(writer->delta_number(), c.number + 1);
    Inspector in;
    EXPECT_EQ(columns_of(in, *games), kGamesSchema);
    EXPECT_EQ(columns_of(in, *positions), kPositionsSchema);
    expect_zstd_everywhere(in, *games, 16);
    expect_zstd_everywhere(in, *positions, 6);
    auto plies = in.rows("SELECT move_number FROM read_parquet(" + file_literal(*positions) + ")");
    // sample_positions(5, 4) yields five rows, plies 0 to 4, so each ply must equal its row index
    // after sorting.
    ASSERT_EQ(plies.size(), 5u);
    for (std::size_t k = 0; k < plies.size(); ++k) EXPECT_EQ(plies[k][0].u, k);
  }
}

// The next number is one above the highest readable number, while the count takes games delta
// files by prefix and extension without reading a number. So games_delta_abc.parquet and
// games_delta_.parquet count as two yet leave the next number at 0, and the .tmp name is not
// counted. With 005 and 010 present the next is 11 and the count is 2, since the positions file is
// not counted.
TEST(DeltaNumbers, NextNumberAndCountFromTheFolder) {
  struct Case {
    std::vector<std::string> files;
    std::uint32_t next;
    std::size_t count;
  } cases[] = {
      {{}, 0, 0},
      {{"games_delta_005.parquet", "games_delta_010.parquet", "positions_delta_010.parquet"}, 11, 2},
      {{"games_delta_1234.parquet"}, 1235, 1},
      {{"games_delta_+7.parquet"}, 8, 1},
      {{"games_delta_abc.parquet", "games_delta_.parquet", "games_delta_3.parquet.tmp"}, 0, 2},
      {{"games_delta_4294967296.parquet", "games_delta_2.parquet"}, 3, 2},  // beyond 32 bits: skipped
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directories(dir.path() / "delta");
    // The files are empty and so not valid Parquet, which means both functions must work from the
    // names alone.
    for (const auto& name : c.files) testing::write_text_file(dir.path() / "delta" / name, "");
    EXPECT_EQ(next_delta_number(dir.path()), c.next) << ::testing::PrintToString(c.files);
    EXPECT_EQ(count_delta_files(dir.path()), c.count) << ::testing::PrintToString(c.files);
  }
  // A store without a delta folder starts at 0 instead of failing.
  TempDir no_delta;
  EXPECT_EQ(next_delta_number(no_delta.path()), 0u);
}

TEST(DeltaWriter, EmptyPositionsFailWithoutAFileOrANewNumber) {
  TempDir dir;
  auto writer = DeltaWriter::create(dir.path(), 4);
  ASSERT_TRUE(writer);
  auto failed = writer->write_positions_delta({});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Parquet write error: cannot write empty positions delta");
  EXPECT_EQ(writer->delta_number(), 4u);
  EXPECT_TRUE(files_in(dir.path() / "delta").empty());
}

TEST(DeltaWriter, ANumberInUseIsReplaced) {
  TempDir dir;
  auto writer = DeltaWriter::create(dir.path(), 2);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write_games_delta(testing::sample_game(1)));
  // No positions delta came between the two writes, so the number is still 2 and this call aims at
  // the same file name.
  auto again = writer->write_games_delta(testing::sample_game(9));
  ASSERT_TRUE(again);
  Inspector in;
  auto rows = in.rows("SELECT game_id FROM read_parquet(" + file_literal(*again) + ")");
  // One row, not two: the second write replaces the file rather than adding to it.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].u, 9u);
}

TEST(DeltaWriter, WriteGameCoversBothPathsAndRemovesAnOrphanGamesFile) {
  TempDir dir;
  auto writer = DeltaWriter::create(dir.path(), 0);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write_game(testing::sample_game(1), testing::sample_positions(1, 2)));
  EXPECT_EQ(writer->delta_number(), 1u);
  // With no positions there is no second write to advance the number, so write_game has to do it
  // itself. Otherwise the next game would replace this one's file.
  ASSERT_TRUE(writer->write_game(testing::sample_game(2), {}));  // no positions: only the games file
  EXPECT_EQ(writer->delta_number(), 2u);
  EXPECT_EQ(files_in(dir.path() / "delta"),
            (std::vector<std::string>{"games_delta_000.parquet", "games_delta_001.parquet",
                                      "positions_delta_000.parquet"}));

  auto bad_positions = testing::sample_positions(3, 2);
  // The byte 0xFF cannot occur in UTF-8, and only the middle row of three has it. The games half
  // is valid, so the failure belongs to the positions half and the games file must be taken back.
  bad_positions[1].next_move = "\xff";
  auto failed = writer->write_game(testing::sample_game(3), bad_positions);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text.starts_with("failed to create delta positions RecordBatch: ")) << failed.error().text;
  // The number is still free, so the next game can use 2 without leaving a gap.
  EXPECT_EQ(writer->delta_number(), 2u);
  // Neither half of the failed pair stays behind.
  EXPECT_EQ(files_in(dir.path() / "delta"),
            (std::vector<std::string>{"games_delta_000.parquet", "games_delta_001.parquet",
                                      "positions_delta_000.parquet"}));
}

TEST(DeltaWriter, CreateFailsWhenTheDeltaFolderCannotBeMade) {
  TempDir dir;
  testing::write_text_file(dir.path() / "delta", "not a folder");
  auto writer = DeltaWriter::create(dir.path(), 0);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().kind, StoreError::Kind::Io);
}

// Each append keeps the earlier rows and puts the new one last, with no merging of repeated ids.
// append_deletion_at takes the time from the caller, and append_deletion uses the current time.
TEST(Deletions, RowsAccumulateInOrderWithTheExactSchema) {
  TempDir dir;
  const fs::path file = dir.path() / "deletions.parquet";
  ASSERT_TRUE(append_deletion_at(dir.path(), 42, 1'700'000'000));
  Inspector in;
  EXPECT_EQ(columns_of(in, file), kDeletionsSchema);
  expect_zstd_everywhere(in, file, 2);
  // The time 5 is earlier than the first row's, so the checks below also show that rows keep the
  // order of appending and are not sorted by time.
  ASSERT_TRUE(append_deletion_at(dir.path(), 42, 5));  // the same id twice: two rows
  ASSERT_TRUE(append_deletion(dir.path(), 7));
  auto rows = in.rows("SELECT game_id, deleted_at FROM read_parquet(" + file_literal(file) + ")");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].u, 42u);
  EXPECT_EQ(rows[0][1].i, 1'700'000'000);
  EXPECT_EQ(rows[1][0].u, 42u);
  EXPECT_EQ(rows[1][1].i, 5);
  EXPECT_EQ(rows[2][0].u, 7u);
  EXPECT_GT(rows[2][1].i, 1'700'000'000);  // now, in whole seconds
  EXPECT_FALSE(any_tmp_file(dir.path()));
  EXPECT_FALSE(fs::exists(dir.path() / "delta"));  // the file lies in the store folder itself
}

// Appending has to read the existing rows first, so a file that cannot be read or has other column
// types stops the deletion. Overwriting it would lose the deletions it already records. A missing
// deleted_at column is reported with the same text as one of the wrong type.
TEST(Deletions, AnUnreadableFileIsLeftAloneAndTheDeletionRefused) {
  struct Case {
    std::string name;
    std::string setup_sql;  // writes the existing file (empty: plain text instead)
    std::string expected_prefix;
  } cases[] = {
      {"not parquet", "", "read deletions: "},
      {"signed id", "COPY (SELECT 1::BIGINT AS game_id, 2::BIGINT AS deleted_at) TO '{}' (FORMAT PARQUET)",
       "invalid game_id column"},
      {"text time", "COPY (SELECT 1::UBIGINT AS game_id, 'x' AS deleted_at) TO '{}' (FORMAT PARQUET)",
       "invalid deleted_at column"},
      {"one column", "COPY (SELECT 1::UBIGINT AS game_id) TO '{}' (FORMAT PARQUET)", "invalid deleted_at column"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path file = dir.path() / "deletions.parquet";
    if (c.setup_sql.empty()) {
      testing::write_text_file(file, "this is not parquet");
    } else {
      // The Inspector lives only in this block, so its database is closed before the file's bytes
      // are read below.
      Inspector in;
      std::string sql = c.setup_sql;
      // All four characters of the marker are replaced, quotes included, because quote_literal
      // supplies its own. A setup statement without the marker would make find return npos and
      // replace throw.
      sql.replace(sql.find("'{}'"), 4, duckdb::quote_literal(file.string()));
      in.rows(sql);
    }
    const std::string before = testing::read_text_file(file);
    auto failed = append_deletion(dir.path(), 1);
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error().kind, StoreError::Kind::ParquetWrite) << c.name;
    EXPECT_TRUE(failed.error().text.starts_with(c.expected_prefix)) << c.name << ": " << failed.error().text;
    EXPECT_EQ(testing::read_text_file(file), before) << c.name;
    EXPECT_FALSE(any_tmp_file(dir.path())) << c.name;
  }
}

TEST(Writers, OneSharedParquetWriterServesManyGamesAndDeletions) {
  TempDir dir;
  // Declared outside the loop because the writers receive a plain pointer to it: it has to outlive
  // every DeltaWriter and every append that uses it.
  auto shared = ParquetFileWriter::create(1);
  ASSERT_TRUE(shared);
  for (std::uint32_t n = 0; n < 3; ++n) {
    // Each round makes a new DeltaWriter with its own number, so only the Parquet writer is
    // shared. The rounds produce games 1 to 3 and deletions 100 to 102, which gives the two counts
    // of 3 below.
    auto delta = DeltaWriter::create(dir.path(), n, &*shared);
    ASSERT_TRUE(delta);
    ASSERT_TRUE(delta->write_game(testing::sample_game(n + 1), testing::sample_positions(n + 1, 2)));
    ASSERT_TRUE(append_deletion(dir.path(), n + 100, &*shared));
  }
  Inspector in;
  // The folder and the file pattern are passed apart, so that the star acts as a wildcard only in
  // the file name.
  EXPECT_EQ(in.rows("SELECT COUNT(*) FROM read_parquet(" + pattern_literal(dir.path() / "delta", "games_delta_*.parquet") +
                    ")")[0][0].i, 3);
  EXPECT_EQ(in.rows("SELECT COUNT(*) FROM read_parquet(" + file_literal(dir.path() / "deletions.parquet") + ")")[0][0].i,
            3);
}

TEST(Writers, FoldersWithPatternCharactersAndQuotesWork) {
  // The apostrophe tests SQL quoting, and the brackets, question mark and star test pattern
  // escaping. Read as a pattern, [games] stands for a single letter out of g, a, m, e and s, which
  // is why the sibling folder with just a g would match.
  TempDir dir("it's [games] ?*");
  // A sibling whose name the unescaped pattern would also match.
  fs::create_directories(dir.root() / "it's g ?*");
  ASSERT_TRUE(append_deletion_at(dir.path(), 3, 1));
  // The second append must read back what the first one stored, so this path is exercised for
  // reading as well as writing.
  ASSERT_TRUE(append_deletion_at(dir.path(), 4, 2));
  auto delta = DeltaWriter::create(dir.path(), 0);
  ASSERT_TRUE(delta);
  ASSERT_TRUE(delta->write_game(testing::sample_game(9), testing::sample_positions(9, 1)));
  Inspector in;
  auto rows = in.rows("SELECT COUNT(*) FROM read_parquet(" + file_literal(dir.path() / "deletions.parquet") + ")");
  EXPECT_EQ(rows[0][0].i, 2);
}

}  // namespace
}  // namespace morvex::database
