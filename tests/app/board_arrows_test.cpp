/*
 * Checks the arithmetic behind the painted board: arrows and the evaluation bar as lists of
 * primitives, engine results turned into what the tab shows, and the split of the tab's area. The
 * functions under test take plain numbers, squares and scores, so no window is needed and results
 * are compared with values worked out by hand. Primitives are read by their index in the output,
 * which makes the order in which they are appended part of the contract. Coordinates are in points
 * with y growing downwards, so "up the board" means a smaller y when White is at the bottom.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/board/arrows.h"
#include "app/board/board_tab.h"
#include "app/board/eval_bar.h"
#include "chess/position.h"

namespace morvex::app {
namespace {

using chess::Square;
using engine::Score;

// Numbers squares by file + 8·rank from a1 = 0: g1 gives 6, f3 gives 2·8 + 5 = 21. The name isn't
// checked, so it must be a file a to h followed by a rank 1 to 8.
constexpr Square sq(const char* name) { return static_cast<Square>((name[1] - '1') * 8 + (name[0] - 'a')); }

// Squares of 50 from (0, 0): centres at 25 + 50·column.
const BoardGeometry kBoard = place_board({0.0f, 0.0f}, {400.0f, 400.0f}, 50.0f, false);

TEST(Arrows, StraightArrowHasAShaftStopping24BeforeTheTipAndA36WideHead) {
  Primitives out;
  append_arrow(out, {0.0f, 0.0f}, {100.0f, 0.0f}, Rgba{1, 2, 3, 4});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<LinePrim>(out[0]), (LinePrim{{0, 0}, {76, 0}, 12.0f, Rgba{1, 2, 3, 4}}));
  EXPECT_EQ(std::get<TrianglePrim>(out[1]), (TrianglePrim{{100, 0}, {76, 18}, {76, -18}, Rgba{1, 2, 3, 4}}));
  // A zero-length arrow is degenerate: nothing visible.
  out.clear();
  // Both primitives are still appended, collapsed to a point. The reads of out[0] and out[1]
  // depend on that, so an early return for equal ends would break them.
  append_arrow(out, {5.0f, 5.0f}, {5.0f, 5.0f}, Rgba{});
  EXPECT_EQ(std::get<LinePrim>(out[0]).a, std::get<LinePrim>(out[0]).b);
  const auto& head = std::get<TrianglePrim>(out[1]);
  EXPECT_EQ(head.a, head.b);
  EXPECT_EQ(head.b, head.c);
}

// The longer leg comes first and the head sits on the shorter one. The legs overlap around the
// corner (x 319 to 331, y 275 to 281), where a translucent colour would show a denser patch; the
// expected alpha is 255.
TEST(Arrows, KnightOnG1ToF3IsAnOpaqueLUpThenLeft) {
  Primitives out;
  append_square_arrow(out, sq("g1"), sq("f3"), kBoard, kShapePalette[2], chess::Position::starting());
  ASSERT_EQ(out.size(), 3u);
  // g1 centre (325, 375); f3 centre (275, 275); corner (325, 275).
  const auto& first = std::get<RectPrim>(out[0]);
  const auto& second = std::get<RectPrim>(out[1]);
  const auto& head = std::get<TrianglePrim>(out[2]);
  const Rgba opaque_green{50, 200, 50, 255};
  // The leg is 12 wide around x = 325, hence 319 to 331, and starts half a width below the centre
  // of g1: 375 + 6 = 381.
  EXPECT_EQ(first, (RectPrim{{{319, 275}, {331, 381}}, opaque_green}));   // up two ranks, lengthened at the bottom
  // It ends where the head begins, 24 before the tip: 275 + 24 = 299.
  EXPECT_EQ(second, (RectPrim{{{299, 269}, {331, 281}}, opaque_green}));  // pointing left: lengthened on the right
  EXPECT_EQ(head, (TrianglePrim{{275, 275}, {299, 257}, {299, 293}, opaque_green}));
}

TEST(Arrows, KnightStepsFromOtherPiecesOrEmptySquaresAreStraight) {
  const auto after_nf3 = chess::Position::starting().apply_move(chess::ChessMove{sq("g1"), sq("f3"), std::nullopt});
  struct Case {
    const char* fen;
    const char* from;
    const char* to;
    // 2 means a straight shaft and head, 3 means two legs and a head.
    std::size_t primitives;
  };
  // Needs a name of its own: the first case keeps only a pointer into this string, which must stay
  // alive until the loop is done.
  const std::string moved = after_nf3.to_fen();
  const Case cases[] = {
      {moved.c_str(), "g1", "f3", 2},                          // the knight has left g1
      {"4k3/8/8/8/8/8/8/4KB2 w - - 0 1", "f1", "g3", 2},         // a bishop on the from square
      {"4k3/8/8/8/8/8/8/4K1n1 w - - 0 1", "g1", "e2", 3},        // a black knight counts too
      {"4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "g1", "g3", 2},        // not a knight's step
  };
  for (const Case& c : cases) {
    Primitives out;
    append_square_arrow(out, sq(c.from), sq(c.to), kBoard, kShapePalette[0], *chess::Position::from_fen(c.fen));
    EXPECT_EQ(out.size(), c.primitives) << c.fen << " " << c.from << c.to;
  }
}

// The step covers two files and one rank, so the horizontal leg is now the long one and is drawn
// first. The turn follows the display, not the ranks: d2 lies below b1 once the board is flipped.
TEST(Arrows, KnightArrowAlongTwoFilesTurnsDownOnAFlippedBoard) {
  // b1 to d2 with the board flipped: b1 at display column 6, row 0.
  const BoardGeometry flipped = place_board({0.0f, 0.0f}, {400.0f, 400.0f}, 50.0f, true);
  Primitives out;
  append_square_arrow(out, sq("b1"), sq("d2"), flipped, kShapePalette[4], chess::Position::starting());
  ASSERT_EQ(out.size(), 3u);
  // S (325, 25), T (225, 75), corner (225, 25): first leg left, second leg down.
  EXPECT_EQ(std::get<RectPrim>(out[0]).rect, (PointRect{{225, 19}, {331, 31}}));
  // The short leg stops 24 above the tip: 75 - 24 = 51.
  EXPECT_EQ(std::get<RectPrim>(out[1]).rect, (PointRect{{219, 19}, {231, 51}}));
  EXPECT_EQ(std::get<TrianglePrim>(out[2]).a, (Point{225, 75}));
}

TEST(EvalBar, WhiteShareTable) {
  struct Case {
    Score score;
    float share;
  };
  // The share is 0.5 + centipawns / 2000, held between 0 and 1: 350 gives 0.675, and everything
  // from 1000 up fills the bar. A mate fills it for the side that mates, whatever the distance;
  // mate in 0 has no sign to go by and stays in the middle.
  const Case cases[] = {
      {Score::cp(350), 0.675f},  {Score::cp(0), 0.5f},     {Score::cp(-350), 0.325f},
      {Score::cp(1000), 1.0f},   {Score::cp(5000), 1.0f},  {Score::cp(-1000), 0.0f},
      {Score::cp(-20000), 0.0f}, {Score::mate(3), 1.0f},   {Score::mate(-1), 0.0f},
      {Score::mate(0), 0.5f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(white_share(c.score), c.share) << c.score.value;
}

TEST(EvalBar, PaintSplitsTheBarAndColoursTicksAndLabelBySide) {
  const PointRect bar{{10.0f, 0.0f}, {34.0f, 400.0f}};
  const EvalBarPaint plus = eval_bar_paint(Score::cp(350), bar);
  EXPECT_FLOAT_EQ(plus.split_y, 130.0f);  // the dark part is 32.5 % of the height
  // Two fills, then 19 ticks, then the middle line at index 21.
  ASSERT_EQ(plus.fills_and_lines.size(), 22u);
  EXPECT_EQ(std::get<RectPrim>(plus.fills_and_lines[0]), (RectPrim{{{10, 0}, {34, 130}}, Rgba{40, 40, 40, 255}}));
  EXPECT_EQ(std::get<RectPrim>(plus.fills_and_lines[1]), (RectPrim{{{10, 130}, {34, 400}}, Rgba{240, 240, 240, 255}}));
  // Ticks 1..6 (y 20..120) lie on the dark part, the rest on the light.
  for (int i = 1; i <= 19; ++i) {
    // Tick i is at index i + 1 because the two fills come first. It spans the middle 40 % of the
    // 24-point width: 10 + 7.2 to 34 - 7.2.
    const auto& tick = std::get<LinePrim>(plus.fills_and_lines[static_cast<std::size_t>(i) + 1]);
    EXPECT_FLOAT_EQ(tick.a.y, static_cast<float>(i) * 20.0f);
    EXPECT_FLOAT_EQ(tick.a.x, 17.2f);
    EXPECT_FLOAT_EQ(tick.b.x, 26.8f);
    EXPECT_EQ(tick.color, i <= 6 ? (Rgba{180, 180, 180, 100}) : (Rgba{80, 80, 80, 100})) << i;
  }
  // The middle line takes its colour from the part it crosses: y 200 is below the split at 130, so
  // it lies on the light part and is dark.
  EXPECT_EQ(std::get<LinePrim>(plus.fills_and_lines[21]).color, (Rgba{60, 60, 60, 160}));
  EXPECT_EQ(plus.label, "+3.50");
  EXPECT_EQ(plus.label_text, (Rgba{0, 0, 0, 255}));  // black on white while White is better

  // At exactly 0.5 the split is the middle: black on white, dark middle line.
  const EvalBarPaint even = eval_bar_paint(Score::cp(0), bar);
  EXPECT_FLOAT_EQ(even.split_y, 200.0f);
  EXPECT_EQ(even.label_background, (Rgba{255, 255, 255, 200}));
  EXPECT_EQ(std::get<LinePrim>(even.fills_and_lines[21]).color, (Rgba{60, 60, 60, 160}));

  const EvalBarPaint mated = eval_bar_paint(Score::mate(-2), bar);
  EXPECT_FLOAT_EQ(mated.split_y, 400.0f);  // all dark
  EXPECT_EQ(mated.label, "-M2");
  EXPECT_EQ(mated.label_background, (Rgba{0, 0, 0, 200}));
  EXPECT_EQ(mated.label_text, (Rgba{255, 255, 255, 255}));
  // With the split at 400 the middle lies on the dark part, so the line turns light.
  EXPECT_EQ(std::get<LinePrim>(mated.fills_and_lines[21]).color, (Rgba{200, 200, 200, 160}));
}

TEST(EvalBar, LabelKeepsRoomAroundItsTextAndStandsOutOfTheBarAtMostALittle) {
  const PointRect bar{{100.0f, 50.0f}, {124.0f, 450.0f}};  // 24 wide, centre (112, 250)
  struct Case {
    float text_width;  // at the label's size of 11
    float text_size;
    float box_width;
  };
  // The box is the text plus 3 on each side, up to the bar's 24 plus 6 on each side, which is 36.
  // Text wider than 30 is scaled to fit: 34 gives 11 · 30 / 34, and 60 gives half the size, 5.5.
  const Case cases[] = {
      {14.0f, 11.0f, 20.0f},  // "M3": fits inside the bar with its padding
      {30.0f, 11.0f, 36.0f},  // as wide as may stand out: 6 on each side
      {34.0f, 11.0f * 30.0f / 34.0f, 36.0f},  // "+0.36": set a little smaller
      {60.0f, 5.5f, 36.0f},
  };
  for (const Case& c : cases) {
    const EvalLabelLayout label = eval_label_layout(bar, c.text_width, 13.0f);
    EXPECT_FLOAT_EQ(label.text_size, c.text_size) << c.text_width;
    EXPECT_FLOAT_EQ(label.box.max.x - label.box.min.x, c.box_width) << c.text_width;
    EXPECT_FLOAT_EQ((label.box.min.x + label.box.max.x) / 2.0f, 112.0f);
    EXPECT_FLOAT_EQ((label.box.min.y + label.box.max.y) / 2.0f, 250.0f);
    // The text's height scaled like its width, with 2 points above and below.
    EXPECT_NEAR(label.box.max.y - label.box.min.y, 13.0f * c.text_size / 11.0f + 4.0f, 1e-4f) << c.text_width;
    // The widest boxes reach these limits: 112 ± 18 is 94 to 130, against a bar from 100 to 124.
    EXPECT_GE(label.box.min.x, bar.min.x - kEvalLabelOverhang);
    EXPECT_LE(label.box.max.x, bar.max.x + kEvalLabelOverhang);
  }
}

// Input scores count for the side to move, while the bar shows White's view, so both centipawns
// and mate distances change sign when Black is to move.
TEST(EvalBar, ScoresForBlackToMoveAreNegated) {
  EXPECT_EQ(white_point_of_view(Score::cp(150), chess::Color::Black), Score::cp(-150));
  EXPECT_EQ(white_point_of_view(Score::mate(3), chess::Color::Black), Score::mate(-3));
  EXPECT_EQ(white_point_of_view(Score::cp(150), chess::Color::White), Score::cp(150));
  EXPECT_EQ(white_point_of_view(Score::mate(-2), chess::Color::White), Score::mate(-2));
}

// The third value is 20 in each line, so lines differ only in moves, score and MultiPV number.
engine::PvLine line(std::vector<std::string> moves, Score score, std::uint8_t multipv) {
  return engine::PvLine{std::move(moves), score, 20, multipv};
}

// Arrows and score are chosen separately. A slot with lines supplies the score even when those
// lines hold no moves and the arrow has to come from a best move, possibly the other slot's.
TEST(BoardTab, EngineArrowsComeFromTheSlotWithLinesAndFallBackToBestMoves) {
  const std::vector<engine::PvLine> a_full = {line({"e4", "e5"}, Score::cp(30), 1), line({"d4"}, Score::cp(20), 2),
                                              line({"Nf3"}, Score::cp(10), 3), line({"c4"}, Score::cp(5), 4)};
  // Only the fourth line has a move. Arrows are taken from the first three lines, so c4 must not
  // appear and the best move steps in.
  const std::vector<engine::PvLine> a_empty = {line({}, Score::cp(30), 1), line({}, Score::cp(20), 2),
                                               line({}, Score::cp(10), 3), line({"c4"}, Score::cp(5), 4)};
  const std::vector<engine::PvLine> b_full = {line({"d4"}, Score::cp(-40), 1)};
  const std::vector<engine::PvLine> none;
  using Moves = std::vector<std::string>;
  struct Case {
    const char* name;
    SlotAnalysis a;
    SlotAnalysis b;
    Moves arrows;
    std::optional<Score> score;
  };
  // In the fourth case A's lines are empty and A has no best move, so B's best move b3 is drawn,
  // not d4 from B's line, while the score remains A's 30. In the last case an arrow is shown
  // without a score, which leaves the bar hidden.
  const Case cases[] = {
      {"slot A's first three", {a_full, "e4"}, {b_full, "d4"}, Moves{"e4", "d4", "Nf3"}, Score::cp(30)},
      {"slot B when A has none", {none, std::nullopt}, {b_full, "d4"}, Moves{"d4"}, Score::cp(-40)},
      {"empty lines: A's best move", {a_empty, "g3"}, {b_full, "d4"}, Moves{"g3"}, Score::cp(30)},
      {"empty lines: B's best move", {a_empty, std::nullopt}, {b_full, "b3"}, Moves{"b3"}, Score::cp(30)},
      {"nothing anywhere", {none, std::nullopt}, {none, std::nullopt}, Moves{}, std::nullopt},
      {"best move only", {none, "e4"}, {none, std::nullopt}, Moves{"e4"}, std::nullopt},
  };
  for (const Case& c : cases) {
    const BoardTabValues values = board_tab_values(c.a, c.b, false);
    EXPECT_EQ(values.engine_arrow_moves, c.arrows) << c.name;
    EXPECT_EQ(values.eval_score, c.score) << c.name;
    EXPECT_EQ(values.show_eval_bar, c.score.has_value()) << c.name;
  }
}

TEST(BoardTab, ScoreIsTheMultiPvOneLineAndTheBarGivesWayToAReview) {
  // The MultiPV 1 line stands second, so taking the front of the list would give 20 instead of the
  // mate.
  const std::vector<engine::PvLine> lines = {line({"d4"}, Score::cp(20), 2), line({"e4"}, Score::mate(4), 1)};
  const BoardTabValues values = board_tab_values({lines, std::nullopt}, {{}, std::nullopt}, false);
  EXPECT_EQ(values.eval_score, Score::mate(4));
  EXPECT_TRUE(values.show_eval_bar);
  const std::vector<engine::PvLine> no_first = {line({"d4"}, Score::cp(20), 2), line({"e4"}, Score::cp(9), 3)};
  EXPECT_EQ(board_tab_values({no_first, std::nullopt}, {{}, std::nullopt}, false).eval_score, Score::cp(20));
  EXPECT_FALSE(board_tab_values({lines, std::nullopt}, {{}, std::nullopt}, true).show_eval_bar);
}

// Squares are whole points: (828 - 28) / 8 is 100 with the bar, and 828 / 8 = 103.5 is cut to 103
// without it. In the tiny tab 22 / 8 falls below the floor of 20, so the bar is 8 · 20 = 160 high
// although only 40 are available.
TEST(BoardTab, LayoutGivesTheBar28PointsAndKeepsTheMinimumSquare) {
  const BoardTabLayout with_bar = board_tab_layout(828.0f, 900.0f, true);
  EXPECT_FLOAT_EQ(with_bar.board_width, 800.0f);
  EXPECT_FLOAT_EQ(with_bar.square, 100.0f);
  EXPECT_FLOAT_EQ(with_bar.bar_height, 800.0f);
  const BoardTabLayout without = board_tab_layout(828.0f, 900.0f, false);
  EXPECT_FLOAT_EQ(without.square, 103.0f);
  const BoardTabLayout tiny = board_tab_layout(50.0f, 40.0f, true);
  EXPECT_FLOAT_EQ(tiny.square, 20.0f);
  EXPECT_FLOAT_EQ(tiny.bar_height, 160.0f);
}

}  // namespace
}  // namespace morvex::app
