// The import's batch writer: the positions file of a batch holds exactly the
// rows given, in the order given (games as they arrived, each game's plies in
// order), however the rows are split for writing.

#include "database/scalable/import_batch_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "database/scalable/duckdb_engine.h"
#include "database/scalable/file_writers.h"
#include "import_fixture.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::count_of;
using testing::file_names;
using testing::make_store_folders;
using testing::sample_game;
using testing::TempDir;

struct WrittenRow {
  std::uint64_t position_hash;
  std::uint64_t game_id;
  std::uint16_t move_number;
  std::uint64_t pawn_structure_hash;
  std::string next_move;
  std::string game_result;
  bool operator==(const WrittenRow&) const = default;
};

// The rows of a positions file in file order.
std::vector<WrittenRow> rows_of(const fs::path& file) {
  auto engine = DuckDbEngine::create(file.parent_path(), 256);
  EXPECT_TRUE(engine) << (engine ? "" : engine.error().display());
  if (!engine) return {};
  auto rows = engine->query_rows(
      "SELECT position_hash, game_id, move_number, pawn_structure_hash, next_move, game_result FROM read_parquet(" +
      file_literal(file) + ", file_row_number = true) ORDER BY file_row_number");
  EXPECT_TRUE(rows) << (rows ? "" : rows.error().display());
  std::vector<WrittenRow> out;
  if (!rows) return out;
  for (const auto& r : *rows) {
    out.push_back({r[0].u, r[1].u, static_cast<std::uint16_t>(r[2].u), r[3].u, r[4].text, r[5].text});
  }
  return out;
}

// The same rows whether the batch stays in memory or, over a small memory
// budget, goes to run files that DuckDB reads back.
class ImportBatchWriterBudget : public ::testing::TestWithParam<std::uint64_t> {};

INSTANTIATE_TEST_SUITE_P(Budgets, ImportBatchWriterBudget,
                         ::testing::Values(ImportBatchWriter::kDefaultMemoryBudget, 256 * 1024));

TEST_P(ImportBatchWriterBudget, PositionsFileHoldsEveryRowInTheOrderGiven) {
  TempDir dir;
  make_store_folders(dir.path());
  auto writer = ImportBatchWriter::create(dir.path(), {}, GetParam());
  ASSERT_TRUE(writer) << writer.error().display();

  // Enough rows to be written in several parts; hashes from a small set so
  // that many games share one, half of them at or above 2^63; games given in
  // a shuffled order; moves longer than usual and results outside the usual
  // four.
  std::mt19937_64 random(11);
  std::vector<std::uint64_t> hashes;
  for (int i = 0; i < 500; ++i) hashes.push_back(random() | (i % 2 == 0 ? 0x8000'0000'0000'0000ull : 0));
  std::vector<std::uint64_t> ids;
  for (std::uint64_t id = 1; id <= 600; ++id) ids.push_back(id);
  std::shuffle(ids.begin(), ids.end(), random);
  const std::string results[] = {"1-0", "0-1", "1/2-1/2", "*", "a result of some length"};
  const std::string moves[] = {"e4", "", "exd8=Q+", "O-O-O", "a move text longer than a SAN", "Nbd7"};

  std::vector<WrittenRow> expected;
  for (std::uint64_t id : ids) {
    GameRow game = sample_game(id);
    std::vector<PositionRow> positions;
    const std::string& result = results[id % std::size(results)];
    for (std::uint16_t ply = 0; ply < 30 + id % 7; ++ply) {
      PositionRow p;
      p.game_id = id;
      p.move_number = ply;
      p.position_hash = hashes[random() % hashes.size()];
      p.pawn_structure_hash = random();
      p.next_move = moves[(id + ply) % std::size(moves)];
      p.game_result = result;
      expected.push_back({p.position_hash, id, ply, p.pawn_structure_hash, p.next_move, result});
      positions.push_back(std::move(p));
    }
    ASSERT_TRUE((*writer)->add_game(game, positions));
  }
  ASSERT_TRUE((*writer)->submit_batch());
  auto written_batch = (*writer)->wait();
  ASSERT_TRUE(written_batch) << written_batch.error().display();

  ASSERT_EQ(file_names(dir.path() / "positions"), std::vector<std::string>{main_positions_file_name(0)});
  const std::vector<WrittenRow> written = rows_of(dir.path() / "positions" / main_positions_file_name(0));
  ASSERT_EQ(written.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(written[i], expected[i]) << "row " << i;
  }
  // The games in the order given, and nothing left in the staging folder.
  auto engine = DuckDbEngine::create(dir.path(), 256);
  ASSERT_TRUE(engine);
  auto games = engine->query_rows("SELECT game_id FROM read_parquet(" +
                                  file_literal(dir.path() / "games" / main_games_file_name(0)) +
                                  ", file_row_number = true) ORDER BY file_row_number");
  ASSERT_TRUE(games);
  ASSERT_EQ(games->size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ((*games)[i][0].u, ids[i]) << "game " << i;
  EXPECT_EQ(file_names(dir.path() / kImportStagingName), std::vector<std::string>{});
}

TEST(ImportBatchWriter, SecondBatchStartsEmpty) {
  TempDir dir;
  make_store_folders(dir.path());
  auto writer = ImportBatchWriter::create(dir.path());
  ASSERT_TRUE(writer) << writer.error().display();
  for (std::uint64_t batch = 0; batch < 3; ++batch) {
    for (std::uint64_t id = batch * 10 + 1; id <= batch * 10 + 10; ++id) {
      std::vector<PositionRow> positions(3);
      for (std::uint16_t ply = 0; ply < 3; ++ply) {
        positions[ply] = PositionRow{id, ply, id * 100 + ply, 7, ply < 2 ? "e4" : "", "1-0"};
      }
      ASSERT_TRUE((*writer)->add_game(sample_game(id), positions));
    }
    ASSERT_TRUE((*writer)->submit_batch());
  }
  auto written = (*writer)->wait();
  ASSERT_TRUE(written) << written.error().display();
  for (std::uint32_t n = 0; n < 3; ++n) {
    const auto rows = rows_of(dir.path() / "positions" / main_positions_file_name(n));
    ASSERT_EQ(rows.size(), 30u) << "file " << n;
    EXPECT_EQ(rows.front().game_id, n * 10 + 1);
    EXPECT_EQ(rows.back().game_id, n * 10 + 10);
  }
}

}  // namespace
}  // namespace morvex::database
