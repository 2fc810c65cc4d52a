/*
 * Checks how game reviews are kept as rows of one Parquet file in an "analysis" folder below a
 * given directory. Most tests save through save_game_review and look at the result by game id or
 * as a whole list. A save keeps the other rows, drops those with the same id and puts the new one
 * last, so order, duplicates and older column sets all matter. Files that the library would not
 * write itself are made with SQL in a scratch database or as raw bytes. Failures are told apart by
 * the error text.
 */
#include "database/analysis/persistence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/duckdb/connection.h"
#include "database/duckdb/sql_text.h"
#include "support/temp_dir.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

// The framework builds a new fixture for each test, so no test sees another's files.
class ReviewFileTest : public ::testing::Test {
 protected:
  morvex::testing::TempDir temp_{"morvex-reviews"};
  // Initialised from temp_, so it must stay declared after it.
  fs::path dir_ = temp_.path();

  // The place where save_game_review is expected to write when given dir_.
  fs::path file() const { return dir_ / "analysis" / "game_reviews.parquet"; }

  // Fills a row with distinct counts, so that swapped columns would show. The analysis side and
  // preparation fields keep their defaults, 255 and NaN among them.
  static GameReviewRecord record(std::uint64_t id, std::vector<std::int32_t> evals = {10, -20, 30}) {
    GameReviewRecord r;
    r.game_id = id;
    // There is one evaluation more than moves: the default three give total_moves 2. The empty
    // case is separate because size() - 1 would wrap around.
    r.total_moves = static_cast<std::uint32_t>(evals.empty() ? 0 : evals.size() - 1);
    r.normal_moves = 1;
    r.one_point_swings = 2;
    r.two_point_swings = 3;
    r.three_plus_swings = 4;
    // Moved last, because total_moves above still needs the size of evals.
    r.per_move_evals = std::move(evals);
    return r;
  }

  // Runs SQL in a scratch DuckDB (to write files in other shapes).
  static void run_sql(const std::string& sql) {
    // The in-memory database goes away on return; only files written by COPY remain.
    auto db = duckdb::Database::open(":memory:");
    ASSERT_TRUE(db.has_value());
    auto con = db->connect();
    ASSERT_TRUE(con.has_value());
    auto r = con->execute(sql);
    ASSERT_TRUE(r.has_value()) << r.error().message;
  }

  // Returns the ids in file order, unsorted, so that tests can check where a row went. If the read
  // fails it records that and returns an empty list.
  std::vector<std::uint64_t> ids() {
    auto all = read_game_reviews(file());
    EXPECT_TRUE(all.has_value());
    std::vector<std::uint64_t> out;
    if (all) for (const auto& r : *all) out.push_back(r.game_id);
    return out;
  }

};

TEST_F(ReviewFileTest, SaveCreatesFolderAndLoadsBack) {
  EXPECT_FALSE(fs::exists(dir_ / "analysis"));
  auto rec = record(5);
  rec.analysis_side = 1;
  rec.preparation_coverage = 0.25;
  rec.total_plies_analyzed = 7;
  rec.recognized_positions = 8;
  rec.divergence_count = 9;
  rec.transposition_count = 10;
  rec.in_preparation_segments = 11;
  ASSERT_TRUE(save_game_review(dir_, rec).has_value());
  EXPECT_TRUE(fs::exists(file()));
  // Nothing with .tmp added to the name may be left beside the finished file.
  EXPECT_FALSE(fs::exists(file().string() + ".tmp"));

  auto loaded = load_game_review(dir_, 5);
  ASSERT_TRUE(loaded.has_value());
  // The outer result says that reading worked, the inner one that a row for this game exists.
  ASSERT_TRUE(loaded->has_value());
  const auto& got = **loaded;
  EXPECT_EQ(got.game_id, 5u);
  EXPECT_EQ(got.per_move_evals, rec.per_move_evals);
  EXPECT_EQ(got.analysis_side, 1);
  EXPECT_EQ(got.preparation_coverage, 0.25);
  EXPECT_EQ(got.in_preparation_segments, 11u);
  EXPECT_EQ(got.transposition_count, 10u);
  EXPECT_EQ(got.total_plies_analyzed, 7u);

  // An unknown id is not an error: the load succeeds with an empty inner value.
  auto missing = load_game_review(dir_, 6);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
}

TEST_F(ReviewFileTest, SavingAgainMovesTheRowToTheEnd) {
  for (std::uint64_t id : {3, 5, 7}) ASSERT_TRUE(save_game_review(dir_, record(id)).has_value());
  auto updated = record(5, {1, 2});
  ASSERT_TRUE(save_game_review(dir_, updated).has_value());
  // The updated game 5 leaves its middle place and goes to the end, while 3 and 7 keep their
  // order.
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{3, 7, 5}));
  auto loaded = load_game_review(dir_, 5);
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ((*loaded)->per_move_evals, (std::vector<std::int32_t>{1, 2}));
}

TEST_F(ReviewFileTest, NanAndEmptyListsRoundTrip) {
  auto rec = record(9, {});
  // NaN is not equal to itself, so the default has to be tested with isnan, here and after
  // loading.
  ASSERT_TRUE(std::isnan(rec.preparation_coverage));
  ASSERT_TRUE(save_game_review(dir_, rec).has_value());
  auto loaded = load_game_review(dir_, 9);
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_TRUE(std::isnan((*loaded)->preparation_coverage));
  EXPECT_TRUE((*loaded)->per_move_evals.empty());
  EXPECT_EQ((*loaded)->analysis_side, 255);
}

TEST_F(ReviewFileTest, DuplicateRowsLoadTheFirstAndSaveLeavesOne) {
  fs::create_directories(file().parent_path());
  // Written directly, since a save removes every row of its game and could not leave two for game
  // 5.
  ASSERT_TRUE(write_game_reviews(file(), {record(5, {1}), record(5, {2}), record(6)}).has_value());
  auto loaded = load_game_review(dir_, 5);
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ((*loaded)->per_move_evals, (std::vector<std::int32_t>{1}));
  ASSERT_TRUE(save_game_review(dir_, record(5, {3})).has_value());
  // Both old rows of game 5 are gone, not only the first, and the new one follows game 6.
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{6, 5}));
}

TEST_F(ReviewFileTest, OldSevenColumnFileLoadsWithDefaultsAndIsUpgradedOnSave) {
  fs::create_directories(file().parent_path());
  // This file has the seven basic columns and none from analysis_side onwards, so a load must fill
  // those in.
  run_sql("COPY (SELECT 4::UBIGINT AS game_id, 2::UINTEGER AS total_moves, 1::UINTEGER AS normal_moves, "
          "1::UINTEGER AS one_point_swings, 0::UINTEGER AS two_point_swings, 0::UINTEGER AS three_plus_swings, "
          "[5, -5, 120]::INTEGER[] AS per_move_evals) TO " +
          duckdb::quote_literal(file().string()) + " (FORMAT PARQUET)");
  auto loaded = load_game_review(dir_, 4);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->analysis_side, 255);
  EXPECT_TRUE(std::isnan((*loaded)->preparation_coverage));
  EXPECT_EQ((*loaded)->divergence_count, 0u);
  EXPECT_EQ((*loaded)->per_move_evals, (std::vector<std::int32_t>{5, -5, 120}));

  // Saving a different game is enough to rewrite the file, with the old row for game 4, in the
  // full set of columns.
  ASSERT_TRUE(save_game_review(dir_, record(8)).has_value());
  auto db = duckdb::Database::open(":memory:");
  auto con = db->connect();
  // DESCRIBE returns one row per column with the name first, so the list below also checks the
  // column order.
  auto described = con->query("DESCRIBE SELECT * FROM read_parquet(" + duckdb::quote_literal(file().string()) + ")");
  ASSERT_TRUE(described.has_value());
  std::vector<std::string> names;
  for (const auto& row : described->rows()) names.push_back(row[0].text);
  EXPECT_EQ(names, (std::vector<std::string>{"game_id", "total_moves", "normal_moves", "one_point_swings",
                                              "two_point_swings", "three_plus_swings", "per_move_evals",
                                              "analysis_side", "total_plies_analyzed", "recognized_positions",
                                              "divergence_count", "preparation_coverage", "transposition_count",
                                              "in_preparation_segments"}));
}

// Each file has a single fault, and a wrong type is reported differently from a missing column.
// The value 2 would fit, but total_moves stored as BIGINT is still refused.
TEST_F(ReviewFileTest, ColumnFaultsGiveTheirErrors) {
  struct Row { std::string select; std::string error; };
  const std::string base = "4::UBIGINT AS game_id, 1::UINTEGER AS normal_moves, 1::UINTEGER AS one_point_swings, "
                           "0::UINTEGER AS two_point_swings, 0::UINTEGER AS three_plus_swings";
  const Row rows[] = {
      {base + ", 2::BIGINT AS total_moves, [1]::INTEGER[] AS per_move_evals",
       "Database error: Failed to read total_moves column"},
      {base + ", [1]::INTEGER[] AS per_move_evals", "Database error: Missing required column: total_moves"},
      {base + ", 2::UINTEGER AS total_moves", "Database error: Missing required column: per_move_evals"},
      {base + ", 2::UINTEGER AS total_moves, [1]::BIGINT[] AS per_move_evals",
       "Database error: Failed to read per_move_evals values"},
  };
  fs::create_directories(file().parent_path());
  for (const auto& row : rows) {
    // Each round writes over the same path, so the load sees only the current fault.
    run_sql("COPY (SELECT " + row.select + ") TO " + duckdb::quote_literal(file().string()) + " (FORMAT PARQUET)");
    auto loaded = load_game_review(dir_, 4);
    ASSERT_FALSE(loaded.has_value()) << row.select;
    EXPECT_EQ(loaded.error().display(), row.error);
  }
}

TEST_F(ReviewFileTest, UnreadableFileFailsTheSaveAndStaysUntouched) {
  fs::create_directories(file().parent_path());
  { std::ofstream(file(), std::ios::binary) << "not parquet at all"; }
  // The existing rows must be read before a new file can be written. If that fails, the save has
  // to give up and not replace the content with a single row.
  auto saved = save_game_review(dir_, record(1));
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().display().starts_with("Database error: Failed to open Parquet file: "))
      << saved.error().display();
  std::ifstream in(file(), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "not parquet at all");
}

TEST_F(ReviewFileTest, FolderWithGlobCharactersAndQuotes) {
  // Brackets and the question mark are wildcards when DuckDB reads a path, and the apostrophe ends
  // an SQL string, so both need escaping.
  auto odd = dir_ / "games [2024] it's?";
  fs::create_directories(odd);
  ASSERT_TRUE(save_game_review(odd, record(2)).has_value());
  // The second save has to find the first one's file under this name; otherwise the count below
  // would be 1.
  ASSERT_TRUE(save_game_review(odd, record(3)).has_value());
  auto all = read_game_reviews(odd / "analysis" / "game_reviews.parquet");
  ASSERT_TRUE(all.has_value()) << all.error().display();
  EXPECT_EQ(all->size(), 2u);
}

TEST_F(ReviewFileTest, FolderThatCannotBeCreated) {
  { std::ofstream(dir_ / "analysis") << "a file where the folder should be"; }
  // A plain file holds the name "analysis", so the folder cannot be made. This is reported as an
  // I/O error, not a database error.
  auto saved = save_game_review(dir_, record(1));
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().display().starts_with("I/O error: "));
}

}  // namespace
}  // namespace morvex::database
