// Repertoire rows and puzzles as the export takes them from the databases.

#include "database/package/package_rows.h"

#include <gtest/gtest.h>

#include "chess/position.h"

namespace morvex::database::package {
namespace {

using Names = std::optional<std::string>;
// Serves as the expected parent of a one-move line and as the position a puzzle falls back to when
// its row holds no FEN.
const std::string kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// An empty part counts like a missing one. The third part is used only together with the second:
// without a variation, "English Attack" is dropped, and if the opening is missing too the result
// is "Unknown Opening".
TEST(RepertoireLineName, Templates) {
  struct Case {
    Names opening, variation, sub;
    const char* expected;
  };
  const Case cases[] = {
      {"Sicilian", "Najdorf", "English Attack", "Sicilian: Najdorf - English Attack"},
      {"Sicilian", "Najdorf", std::nullopt, "Sicilian: Najdorf"},
      {"Sicilian", "Najdorf", "", "Sicilian: Najdorf"},
      {"Sicilian", std::nullopt, "English Attack", "Sicilian"},
      {"Sicilian", "", "English Attack", "Sicilian"},
      {"Sicilian", std::nullopt, std::nullopt, "Sicilian"},
      {std::nullopt, "Najdorf", "English Attack", "Najdorf - English Attack"},
      {"", "Najdorf", std::nullopt, "Najdorf"},
      {std::nullopt, "", "English Attack", "Unknown Opening"},
      {std::nullopt, std::nullopt, std::nullopt, "Unknown Opening"},
      {"", "", "", "Unknown Opening"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repertoire_line_name(c.opening, c.variation, c.sub), c.expected) << c.expected;
  }
}

// The defaults let a test name just the moves when neither side nor name matters to it.
CachedRepertoireLine line(std::vector<std::string> moves, RepertoireSide side = RepertoireSide::Both,
                          Names name = "Test") {
  CachedRepertoireLine l;
  l.moves = std::move(moves);
  l.side = side;
  l.name = std::move(name);
  return l;
}

TEST(RepertoireExportRow, CoordinateMovesAndFens) {
  // White's bishop is still on f1, so castling is impossible. One move that cannot be played voids
  // the whole row; the line is not cut short at the last good move.
  auto row = repertoire_export_row(line({"e4", "c5", "Nf3", "d6", "O-O"}));
  EXPECT_FALSE(row) << "O-O is not legal yet";

  row = repertoire_export_row(line({"e4", "e5", "Nf3", "Nc6", "Bc4", "Nf6", "O-O"}));
  ASSERT_TRUE(row);
  // Castling is written as the king's own move, e1g1.
  EXPECT_EQ(row->move_sequence, "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 e1g1");
  // The parent is the position before the last move, not the start of the line. Castling then
  // takes White's rights away (KQkq to kq) and raises the halfmove clock from 4 to 5, while the
  // move number stays 4 until Black has moved.
  EXPECT_EQ(row->parent_fen, "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
  EXPECT_EQ(row->resulting_fen, "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 4");
  EXPECT_EQ(row->line_name, "Test");
}

TEST(RepertoireExportRow, OneMoveLineHasTheStartAsParent) {
  auto row = repertoire_export_row(line({"d4"}));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->move_sequence, "d2d4");
  EXPECT_EQ(row->parent_fen, kStartFen);
}

// The a-pawn captures its way to b7 and then takes on a8. The SAN suffix "=Q" has to become a
// lower-case q directly after the target square.
TEST(RepertoireExportRow, PromotionIsWrittenWithItsLetter) {
  auto row = repertoire_export_row(line({"a4", "b5", "axb5", "a6", "bxa6", "Bb7", "axb7", "Nc6", "bxa8=Q"}));
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->move_sequence.ends_with("b7a8q")) << row->move_sequence;
}

// A line that is empty, unreadable or illegal is skipped without failing the others. The side
// filters match exactly: C, which serves both sides, appears under All but under neither White nor
// Black.
TEST(RepertoireLinesForExport, BadLinesAreLeftOutAndOrderKept) {
  const std::vector<CachedRepertoireLine> lines = {
      line({"e4", "e5"}, RepertoireSide::White, "A"),
      line({"e4", "e5", "Ke3"}, RepertoireSide::White, "illegal third move"),
      line({}, RepertoireSide::Black, "no moves"),
      line({"d4", "Nf6"}, RepertoireSide::Black, "B"),
      line({"c4"}, RepertoireSide::Both, "C"),
      line({"Nf3", "xyz"}, RepertoireSide::Both, "unreadable"),
  };
  struct Case {
    RepertoireSideFilter filter;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {RepertoireSideFilter::All, {"A", "B", "C"}},
      {RepertoireSideFilter::White, {"A"}},
      {RepertoireSideFilter::Black, {"B"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const auto& row : repertoire_lines_for_export(lines, c.filter)) names.push_back(row.line_name);
    EXPECT_EQ(names, c.names) << side_filter_label(c.filter);
  }
}

TEST(CachedRepertoireLine, FromStoredRow) {
  GameRow row;
  row.game_id = 42;
  // The double space and the tab are there to show that a run of white space separates moves once
  // and yields no empty move.
  row.moves = "e4  c5\tNf3";
  row.round = "Black";
  row.event = "Event name";
  row.opening_tags = R"({"Opening":"Sicilian","SubVariation":"Sub","Variation":"Open"})";
  CachedRepertoireLine cached = cached_repertoire_line_from_row(row);
  EXPECT_EQ(cached.moves, (std::vector<std::string>{"e4", "c5", "Nf3"}));
  EXPECT_EQ(cached.side, RepertoireSide::Black);
  EXPECT_EQ(cached.name, "Sicilian");
  EXPECT_EQ(cached.variation, "Open");
  EXPECT_EQ(cached.sub_variation, "Sub");
  EXPECT_EQ(cached.game_id, 42u);

  // The event was already set above but gave way to the Opening tag. With the tags gone it becomes
  // the name, so it is a fallback and never overrides a tag.
  row.opening_tags.reset();
  row.round = "white";  // only the exact words count
  cached = cached_repertoire_line_from_row(row);
  EXPECT_EQ(cached.name, "Event name");
  EXPECT_EQ(cached.side, RepertoireSide::Both);
}

TEST(PackagePuzzleFromRow, SetUpPositionSolutionAndRating) {
  GameRow row;
  row.white = "Puzzle";
  row.black = "Puzzle";
  row.event = "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";
  row.moves = "Rd8#";
  // White's Elo is unset at this point, so the rating comes from Black's. Once both are set,
  // White's wins.
  row.black_elo = 1500;
  PackagePuzzle puzzle = package_puzzle_from_row(row);
  EXPECT_EQ(puzzle.fen, *row.event);
  EXPECT_EQ(puzzle.solution_moves, std::vector<std::string>{"Rd8#"});
  EXPECT_EQ(puzzle.difficulty_rating, 1500);

  row.white_elo = 1700;
  EXPECT_EQ(package_puzzle_from_row(row).difficulty_rating, 1700);

  // An event that is not a FEN is no error: the puzzle starts from the standard position. Missing
  // ratings give 0, and empty move text gives an empty list, not a list with one empty move.
  row.event = "An ordinary event";
  row.white_elo.reset();
  row.black_elo.reset();
  row.moves = "";
  puzzle = package_puzzle_from_row(row);
  EXPECT_EQ(puzzle.fen, kStartFen);
  EXPECT_TRUE(puzzle.solution_moves.empty());
  EXPECT_EQ(puzzle.difficulty_rating, 0);
}

TEST(SelectPuzzles, AllAndRanges) {
  std::vector<PackagePuzzle> five;
  // Each rating equals its index, so the kept ratings show directly which positions of the list
  // were selected.
  for (int i = 0; i < 5; ++i) five.push_back({"fen" + std::to_string(i), {"e4"}, i});
  struct Case {
    PuzzleSelection selection;
    std::vector<std::int32_t> kept;
  };
  // Ranges count from 0 and include both ends. An end past the list is cut back, so 3 to 99 keeps
  // 3 and 4; a start past the list or a reversed range keeps nothing.
  const Case cases[] = {
      {PuzzleSelection::all(), {0, 1, 2, 3, 4}},
      {PuzzleSelection::range(1, 3), {1, 2, 3}},
      {PuzzleSelection::range(2, 2), {2}},
      {PuzzleSelection::range(3, 99), {3, 4}},
      {PuzzleSelection::range(5, 9), {}},
      {PuzzleSelection::range(3, 1), {}},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> kept;
    for (const auto& p : select_puzzles(five, c.selection)) kept.push_back(p.difficulty_rating);
    EXPECT_EQ(kept, c.kept) << c.selection.start << ".." << c.selection.end;
  }
  // The count is worked out from the bounds alone, 5 - 2 + 1 = 4, without knowing the list. For
  // reversed bounds it gives 1 where select_puzzles keeps nothing, so it cannot stand in for the
  // size of a selection.
  EXPECT_EQ(selected_puzzle_count(2, 5), 4u);
  EXPECT_EQ(selected_puzzle_count(5, 2), 1u);
  EXPECT_EQ(selected_puzzle_count(0, 0), 1u);
}

}  // namespace
}  // namespace morvex::database::package
