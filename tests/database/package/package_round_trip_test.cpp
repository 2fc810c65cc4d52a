// A package from real stores and back: the lines of an Openings database and
// the puzzles of a Puzzle database are exported, the package is imported,
// and its tables hold the same games.

#include <gtest/gtest.h>

#include "chess/position.h"
#include "chess/san.h"
#include "chess/uci_move.h"
#include "chess/zobrist.h"
#include "database/columns/marker_split.h"
#include "database/columns/opening_fields.h"
#include "database/package/package_export.h"
#include "database/package/package_games.h"
#include "database/package/package_import.h"
#include "database/package/package_rows.h"
#include "database/scalable/scalable_database.h"
#include "package_fixture.h"
#include "support/temp_dir.h"

namespace morvex::database::package {
namespace {

namespace fs = std::filesystem;
using morvex::testing::TempDir;
using testing::Inspector;

// One opening line as the test writes it. The moves are SAN and serve twice: as the stored input
// and as the expected text after the round trip.
struct LineGame {
  const char* moves;
  const char* side;  // the round column
  OpeningFields names;
};

struct PuzzleGame {
  const char* fen;
  const char* solution;
  std::uint16_t rating;
};

// The order matters, since exported rows are compared with this array by index. The lines cover
// White, Black and no side, and names with one, two, three and no parts.
const LineGame kLines[] = {
    {"e4 e5 Nf3 Nc6 Bb5", "White", {"Ruy Lopez", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    {"e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6", "Black", {"Sicilian", "Najdorf", std::nullopt, 10, std::nullopt}},
    {"d4 Nf6 c4 e6 Nc3 Bb4", "Black", {"Nimzo-Indian", "Main", "Rubinstein", std::nullopt, std::nullopt}},
    {"c4", "", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
};

// The third solution has several moves, so it also shows that the order inside the exported move
// list is kept.
const PuzzleGame kPuzzles[] = {
    {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "Rd8#", 1100},
    {"r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "Qxf7#", 800},
    {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e4 Kd7 e5", 1400},
};

// An empty side leaves the round column unset instead of storing an empty text, which makes the
// line one of undecided side.
GameRow line_row(std::uint64_t id, const LineGame& game) {
  GameRow row;
  row.game_id = id;
  row.white = "Repertoire";
  row.black = "Repertoire";
  row.result = "*";
  row.moves = game.moves;
  if (*game.side) row.round = game.side;
  row.opening_tags = game.names.to_json();
  return row;
}

// A puzzle has no columns of its own in a game row: the FEN goes into the event and the rating
// into White's Elo. package_puzzle_from_row reads them from the same places, so both must change
// together.
GameRow puzzle_row(std::uint64_t id, const PuzzleGame& game) {
  GameRow row;
  row.game_id = id;
  row.white = "Puzzle";
  row.black = "Puzzle";
  row.result = "*";
  row.event = game.fen;
  row.moves = game.solution;
  row.white_elo = game.rating;
  return row;
}

// Returns the rows as the store gives them back, not the ones built here, so what is exported
// later has been through a real write and read. Ids start at 1 and follow the array order.
template <class Make, class Games>
std::vector<GameRow> store_games(const fs::path& dir, const Games& games, Make make, bool with_opening) {
  auto db = ScalableDatabase::create(dir);
  EXPECT_TRUE(db) << db.error().display();
  std::uint64_t id = 1;
  for (const auto& game : games) {
    GameRow row = make(id++, game);
    auto positions = derive_row_positions(chess::ZobristKeys::standard(), row);
    auto added = db->add_game(row, positions);
    EXPECT_TRUE(added) << added.error().display();
  }
  std::optional<OpeningFilter> opening;
  if (with_opening) opening = OpeningFilter{};
  auto page = db->search(SearchFilter{}, std::nullopt, 0, 1000, opening);
  EXPECT_TRUE(page) << page.error().display();
  // close consumes the database, so the search has to come before it. The rows are then returned
  // from the page.
  auto closed = std::move(*db).close();
  EXPECT_TRUE(closed);
  return page ? page->rows : std::vector<GameRow>{};
}

// The games of a store, in id order.
std::vector<GameRow> read_store(const fs::path& dir, bool with_opening) {
  auto db = ScalableDatabase::open(dir);
  EXPECT_TRUE(db) << db.error().display();
  // The expectation above only records a failure and lets the function run on. ASSERT_TRUE cannot
  // be used in a function that returns a value, so this return keeps a failed open from being
  // dereferenced.
  if (!db) return {};
  std::optional<OpeningFilter> opening;
  if (with_opening) opening = OpeningFilter{};
  auto page = db->search(SearchFilter{}, std::nullopt, 0, 1000, opening);
  EXPECT_TRUE(page) << page.error().display();
  EXPECT_TRUE(std::move(*db).close());
  return page ? page->rows : std::vector<GameRow>{};
}

// SAN of a coordinate line replayed from the standard start.
std::string san_of(const std::string& move_sequence) {
  chess::Position position = chess::Position::starting();
  std::string san;
  std::size_t start = 0;
  while (start < move_sequence.size()) {
    std::size_t end = move_sequence.find(' ', start);
    if (end == std::string::npos) end = move_sequence.size();
    auto move = chess::parse_uci_move(move_sequence.substr(start, end - start));
    if (!move) return "unreadable";
    if (!san.empty()) san += ' ';
    // The SAN must be made before the move is applied, because piece letter, captures and
    // disambiguation depend on the position the move is played from.
    san += chess::move_to_san(position, *move);
    auto next = chess::apply_checked_move(position, *move);
    if (!next) return "illegal";
    position = *next;
    // Steps over the space. After the last move end equals the size, so start lands one past it
    // and the loop ends.
    start = end + 1;
  }
  return san;
}

TEST(PackageRoundTrip, OpeningsAndPuzzlesComeBackAsTheSameGames) {
  TempDir tmp;
  const auto line_rows = store_games(tmp / "openings", kLines, line_row, true);
  const auto puzzle_rows = store_games(tmp / "puzzles", kPuzzles, puzzle_row, false);
  ASSERT_EQ(line_rows.size(), std::size(kLines));
  ASSERT_EQ(puzzle_rows.size(), std::size(kPuzzles));

  std::vector<CachedRepertoireLine> cached;
  for (const GameRow& row : line_rows) cached.push_back(cached_repertoire_line_from_row(row));
  std::vector<PackagePuzzle> puzzles;
  for (const GameRow& row : puzzle_rows) puzzles.push_back(package_puzzle_from_row(row));

  PackageExportOptions options;
  // The path has no extension on purpose. The export adds one, so the import below has to use the
  // path the export returns and not this one.
  options.output_path = tmp / "out" / "training";
  options.puzzles = PuzzleSelection::all();
  options.repertoire = RepertoireSideFilter::All;
  fs::create_directories(tmp / "out");
  util::Sender<PackageExportProgress> no_progress;
  auto exported = export_package_worker(options, puzzles, repertoire_lines_for_export(cached), no_progress);
  ASSERT_TRUE(exported) << exported.error().display();

  auto imported = import_package(exported->output_path);
  ASSERT_TRUE(imported) << imported.error().display();
  EXPECT_EQ(imported->folder, tmp / "out" / "training");

  Inspector db;
  // The query has no ORDER BY: comparing by index relies on the reader returning rows in the order
  // they were written.
  const auto lines = db.text_rows("SELECT move_sequence, line_name FROM read_parquet(" +
                                  Inspector::lit(imported->folder / "repertoire.parquet") + ")");
  ASSERT_EQ(lines.size(), std::size(kLines));
  // The expected names follow from the parts in kLines: Nimzo-Indian, Main and Rubinstein join as
  // "Nimzo-Indian: Main - Rubinstein", and the line without names gets the fallback.
  const char* names[] = {"Ruy Lopez", "Sicilian: Najdorf", "Nimzo-Indian: Main - Rubinstein", "Unknown Opening"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(san_of(lines[i][0]), kLines[i].moves) << i;
    EXPECT_EQ(lines[i][1], names[i]);
  }

  // The list is joined with spaces and the rating cast to text so that each column can be compared
  // as a string.
  const auto stored = db.text_rows("SELECT fen, array_to_string(solution_moves, ' '), difficulty_rating::VARCHAR "
                                   "FROM read_parquet(" + Inspector::lit(imported->folder / "puzzles.parquet") + ")");
  ASSERT_EQ(stored.size(), std::size(kPuzzles));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(stored[i][0], kPuzzles[i].fen);
    EXPECT_EQ(stored[i][1], kPuzzles[i].solution);
    EXPECT_EQ(stored[i][2], std::to_string(kPuzzles[i].rating));
  }

  // Opened, the package's tables are games of two databases again; exported
  // from there, they give the same tables (the lines now serve both sides).
  auto databases = store_package_games(imported->folder);
  ASSERT_TRUE(databases) << databases.error().display();
  ASSERT_EQ(databases->size(), 2u);
  std::vector<PackagePuzzle> reread;
  // The puzzles are the first of the two databases and the lines the second; the indexes here and
  // below depend on that order.
  for (const GameRow& row : read_store((*databases)[0].folder, true)) reread.push_back(package_puzzle_from_row(row));
  EXPECT_EQ(reread, puzzles);
  std::vector<CachedRepertoireLine> relines;
  for (const GameRow& row : read_store((*databases)[1].folder, true))
    relines.push_back(cached_repertoire_line_from_row(row));
  // The lines are compared as export rows and not directly, because the side does not survive: a
  // line cached as White or Black comes back as Both.
  EXPECT_EQ(repertoire_lines_for_export(relines), repertoire_lines_for_export(cached));
  for (const CachedRepertoireLine& line : relines) EXPECT_EQ(line.side, RepertoireSide::Both);

  // Only White's lines: the Black and undecided ones stay out.
  options.output_path = tmp / "out" / "white.morvex";
  // Puzzles are switched off in two places that must agree: the selection in the options and the
  // puzzle list handed to the worker.
  options.puzzles.reset();
  options.repertoire = RepertoireSideFilter::White;
  exported = export_package_worker(options, std::nullopt,
                                   repertoire_lines_for_export(cached, RepertoireSideFilter::White), no_progress);
  ASSERT_TRUE(exported) << exported.error().display();
  imported = import_package(exported->output_path);
  ASSERT_TRUE(imported) << imported.error().display();
  // The line without a side is not counted as White's, so a single row is left of the four.
  EXPECT_EQ(db.text_rows("SELECT line_name FROM read_parquet(" + Inspector::lit(imported->folder / "repertoire.parquet") + ")"),
            (std::vector<std::vector<std::string>>{{"Ruy Lopez"}}));
  // The package is named white.morvex and unpacks into a folder of its own, so a puzzles table
  // from the first import cannot be found here by mistake.
  EXPECT_FALSE(fs::exists(imported->folder / "puzzles.parquet"));
}

}  // namespace
}  // namespace morvex::database::package
