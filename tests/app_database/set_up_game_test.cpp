// A game that starts from a set-up position, through the columnar store:
// imported from PGN, found by a position of its moves, loaded onto the board
// with its start, exported to PGN and imported again unchanged.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/database/game_conversion.h"
#include "chess/position_hashes.h"
#include "chess/san.h"
#include "chess/zobrist.h"
#include "database/columns/marker_split.h"
#include "database/columns/opening_fields.h"
#include "database/scalable/game_rows.h"
#include "database/scalable/import.h"
#include "database/scalable/scalable_database.h"
#include "game/game_state.h"
#include "pgn/pgn_writer.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using database::GameRow;
using database::ScalableDatabase;

// Black to move, all four castling rights, an en-passant capture at once.
constexpr std::string_view kFen = "r3k2r/8/8/8/3pP3/8/8/R3K2R b KQkq e3 0 1";
const std::string kGame =
    "[Event \"Study\"]\n[Site \"?\"]\n[Date \"2024.05.01\"]\n[Round \"?\"]\n[White \"Composer\"]\n"
    "[Black \"Solver\"]\n[Result \"*\"]\n[SetUp \"1\"]\n[FEN \"" + std::string(kFen) +
    "\"]\n\n1... dxe3 2. O-O O-O-O 3. Ra8+ Kb7 *\n";

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Imports `pgn` into a new store at `dir` and builds its position index.
ScalableDatabase import_into_new_store(const fs::path& dir, const fs::path& pgn,
                                       database::ImportSummary* summary = nullptr) {
  auto db = ScalableDatabase::create(dir);
  EXPECT_TRUE(db) << (db ? "" : db.error().display());
  auto imported = database::import_pgn_file(database::ImportConfig::create(dir, 10'000, nullptr), pgn, db->bloom(),
                                            std::nullopt);
  EXPECT_TRUE(imported) << (imported ? "" : imported.error().display());
  if (summary && imported) *summary = *imported;
  EXPECT_TRUE(db->refresh_after_import());
  EXPECT_TRUE(db->rebuild_position_index(false, nullptr, nullptr));
  return std::move(*db);
}

// The store's one game, loaded whole (as the board loads it).
std::optional<GameRow> only_game(ScalableDatabase& db) {
  auto page = db.search(database::SearchFilter{}, std::nullopt, 0, 10);
  EXPECT_TRUE(page) << (page ? "" : page.error().display());
  if (!page || page->rows.size() != 1) return std::nullopt;
  auto row = database::get_game_by_id(db.engine(), page->rows[0].game_id);
  EXPECT_TRUE(row) << (row ? "" : row.error().display());
  return row ? *row : std::nullopt;
}

TEST(SetUpGameThroughTheStore, ImportSearchLoadExportAndImportAgain) {
  testing::TempDir temp;
  const fs::path pgn = temp.path() / "study.pgn";
  write_file(pgn, kGame);
  ScalableDatabase db = import_into_new_store(temp.path() / "store", pgn);

  // Stored with its start.
  std::optional<GameRow> row = only_game(db);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->moves, "dxe3 O-O O-O-O Ra8+ Kb7");
  EXPECT_EQ(database::OpeningFields::from_json(row->opening_tags).start_fen, std::string(kFen));
  EXPECT_EQ(database::row_start_fen(*row), std::string(kFen));

  // Found by a position of its moves (after 2. O-O), and by its start; not by
  // the positions the same moves would give from the standard start.
  const chess::ZobristKeys& keys = chess::ZobristKeys::standard();
  const std::vector<std::string> moves = {"dxe3", "O-O", "O-O-O", "Ra8+", "Kb7"};
  const auto hashes = chess::game_position_hashes(moves, keys, kFen);
  ASSERT_EQ(hashes.size(), 6u);
  for (std::size_t ply : {0u, 2u, 5u}) {
    auto hits = db.search_position(hashes[ply].first, 10, 0);
    ASSERT_TRUE(hits) << hits.error().display();
    ASSERT_EQ(hits->size(), 1u) << "ply " << ply;
    EXPECT_EQ((*hits)[0].game_id, row->game_id);
    EXPECT_EQ((*hits)[0].move_number, ply);
  }
  auto standard_start = db.search_position(chess::game_position_hashes({}, keys).front().first, 10, 0);
  ASSERT_TRUE(standard_start);
  EXPECT_TRUE(standard_start->empty());

  // Loaded onto the board with its start position.
  game::GameState state;
  ASSERT_TRUE(state.load_record(store_record_to_game(*row)));
  EXPECT_EQ(state.root.position.to_fen(), kFen);
  EXPECT_EQ(state.main_line_length(), 5u);

  // Exported to PGN as the store exports rows, with SetUp and FEN.
  const std::string exported = pgn::write_game_row_pgn(*row, database::row_start_fen(*row));
  EXPECT_NE(exported.find("[SetUp \"1\"]\n[FEN \"" + std::string(kFen) + "\"]"), std::string::npos) << exported;

  // Imported again: the same row, the same positions.
  const fs::path again = temp.path() / "again.pgn";
  write_file(again, exported);
  ScalableDatabase second = import_into_new_store(temp.path() / "second", again);
  std::optional<GameRow> reimported = only_game(second);
  ASSERT_TRUE(reimported);
  GameRow expected = *row;
  expected.game_id = reimported->game_id;
  EXPECT_EQ(*reimported, expected);
  auto hits = second.search_position(hashes[2].first, 10, 0);
  ASSERT_TRUE(hits);
  EXPECT_EQ(hits->size(), 1u);
}

TEST(SetUpGameThroughTheStore, TheStartIsPartOfTheDuplicateKey) {
  testing::TempDir temp;
  // The same moves and header from two starts: two games; the first again:
  // a duplicate.
  const std::string other_start =
      "[White \"Composer\"]\n[Black \"Solver\"]\n[FEN \"r3k2r/8/8/8/3pP3/8/8/R3K2R b Kkq e3 0 1\"]\n\n"
      "1... dxe3 2. O-O O-O-O 3. Ra8+ Kb7 *\n\n";
  const std::string first =
      "[White \"Composer\"]\n[Black \"Solver\"]\n[FEN \"" + std::string(kFen) + "\"]\n\n"
      "1... dxe3 2. O-O O-O-O 3. Ra8+ Kb7 *\n\n";
  const fs::path pgn = temp.path() / "twice.pgn";
  write_file(pgn, first + other_start + first);
  database::ImportSummary summary;
  ScalableDatabase db = import_into_new_store(temp.path() / "store", pgn, &summary);
  EXPECT_EQ(summary.games_imported, 2u);
  EXPECT_EQ(summary.duplicates_skipped, 1u);
  EXPECT_TRUE(summary.errors.empty());

  // After the store is opened again its filter is filled from the stored
  // rows: the key read back from them is the key the import gave.
  ASSERT_TRUE(std::move(db).close());
  auto reopened = ScalableDatabase::open(temp.path() / "store");
  ASSERT_TRUE(reopened) << reopened.error().display();
  auto again = database::import_pgn_file(database::ImportConfig::create(temp.path() / "store", 10'000, nullptr), pgn,
                                         reopened->bloom(), std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->games_imported, 0u);
  EXPECT_EQ(again->duplicates_skipped, 3u);
}

TEST(SetUpGameThroughTheStore, RefusedGamesAreInTheSummaryWithTheirLines) {
  testing::TempDir temp;
  const fs::path pgn = temp.path() / "damaged.pgn";
  write_file(pgn,
             "[White \"A\"]\n[Black \"B\"]\n\n1. e4 { never closed\n\n"       // lines 1-5
             "[White \"C\"]\n[Black \"D\"]\n[FEN \"8/8 w\"]\n\n1. d4 *\n\n"   // lines 6-11
             "[White \"E]\n[Black \"F\"]\n\n1. c4 *\n\n"                      // lines 12-16
             "[White \"G\"]\n[Black \"H\"]\n\n1. Nf3 (1. g3 *\n");            // lines 17-20
  database::ImportSummary summary;
  ScalableDatabase db = import_into_new_store(temp.path() / "store", pgn, &summary);
  EXPECT_EQ(summary.games_imported, 1u);
  // Each with the line its game begins on.
  EXPECT_EQ(summary.errors, (std::vector<database::RejectedGame>{
                                {"Unterminated comment starting at line 4", 0, 1},
                                {"Invalid FEN: expected at least 4 fields, got 2", 1, 6},
                                {"Unterminated tag value at line 12", 2, 12},
                            }));
  std::optional<GameRow> row = only_game(db);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->white, "G");
  EXPECT_EQ(row->moves, "Nf3");
  EXPECT_EQ(row->variations, R"([{"start_move":0,"moves":["g3"],"comments":[],"nags":[],"sub_variations":[]}])");
}

}  // namespace
}  // namespace morvex::app
