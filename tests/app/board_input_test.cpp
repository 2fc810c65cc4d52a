/*
 * Plays on the board by handing made-up frames of input to apply_board_input, then reads the
 * outcome from the GameState or from the scene built from it. What has to last from one frame to
 * the next (selection, piece being dragged, arrow being drawn, last right click, promotion waiting
 * for a choice) is kept in the GameState, so a gesture is a series of calls on the same game, with
 * the release coming last. The helpers click, drag, right_drag and right_click produce those
 * series. The geometry that turns square names into points has to be the one passed along with the
 * input, or the points would name other squares. Time is part of the input too, so nothing waits
 * on a real clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/board/board_geometry.h"
#include "app/board/board_input.h"
#include "app/board/board_scene.h"
#include "chess/position.h"
#include "game/game_state.h"
#include "support/game_lines.h"

namespace morvex::app {
namespace {

using chess::Square;
using game::ShapeColor;
using namespace std::chrono_literals;

// The same numbering serves as index into scene.squares, so a1 is element 0 and h8 element 63.
constexpr Square sq(const char* name) { return static_cast<Square>((name[1] - '1') * 8 + (name[0] - 'a')); }

// A 400-point board at (100, 50): squares of 50.
BoardGeometry board(bool flipped = false) { return place_board({100.0f, 50.0f}, {400.0f, 400.0f}, 50.0f, flipped); }

Point center(const BoardGeometry& g, const char* name) { return g.square_center(sq(name)); }

game::GameState from_fen(const char* fen) {
  game::GameState game;
  // The result of parsing is dereferenced unchecked, so the text must be a valid FEN.
  game.reset_to_position(*chess::Position::from_fen(fen));
  return game;
}

// One frame of input at a point.
BoardInput at(Point p) {
  // All other fields keep their defaults. A bare at(p) is therefore a frame with no button held,
  // which is how a right drag gets released.
  BoardInput in;
  in.pointer = p;
  return in;
}

void click(game::GameState& game, const BoardGeometry& g, const char* name) {
  BoardInput in = at(center(g, name));
  in.primary_clicked = true;
  apply_board_input(game, g, in);
}

// Three frames of movement and one for the drop. From e2 to e4 the pointer goes from y 375 to 275,
// and the first frame is already at 341.7, which is on e3; only press_point still tells which
// piece was taken.
void drag(game::GameState& game, const BoardGeometry& g, const char* from, const char* to) {
  const Point a = center(g, from);
  const Point b = center(g, to);
  for (int step = 1; step <= 3; ++step) {
    BoardInput in = at(a + (static_cast<float>(step) / 3.0f) * (b - a));
    in.primary_dragging = true;
    in.press_point = a;
    apply_board_input(game, g, in);
  }
  // The dropping frame carries drag_ended without primary_dragging or a press point, so the
  // piece's origin must come from what the game remembers of the earlier frames.
  BoardInput end = at(b);
  end.drag_ended = true;
  apply_board_input(game, g, end);
}

// A secondary-button drag with the colour of the keys held.
void right_drag(game::GameState& game, const BoardGeometry& g, const char* from, const char* to, ShapeColor keys) {
  // The first frame fixes the start square and the second moves the pointer to the end; the arrow
  // is added only on the release below.
  for (Point p : {center(g, from), center(g, to)}) {
    BoardInput in = at(p);
    in.secondary_down = true;
    in.held_color = keys;
    apply_board_input(game, g, in);
  }
  // This frame doesn't set held_color, yet the arrow is expected in the colour of `keys`, so the
  // colour has to be remembered from the frames before.
  apply_board_input(game, g, at(center(g, to)));  // released
}

void right_click(game::GameState& game, const BoardGeometry& g, const char* name,
                 std::chrono::steady_clock::time_point now) {
  BoardInput in = at(center(g, name));
  in.secondary_clicked = true;
  // The time is handed in, which lets a test place two clicks exactly 399 or 400 ms apart.
  in.now = now;
  apply_board_input(game, g, in);
}

std::vector<std::string> main_line(const game::GameState& game) { return morvex::testing::main_line_sans(game); }

// The smaller side divided by 8 and cut to whole points, but at least 20: 805 / 8 = 100.6 gives
// 100, and 100 / 8 = 12.5 is raised to 20.
TEST(BoardGeometry, SquareSizeHasAFloorAndIsWholePoints) {
  EXPECT_EQ(board_square_size(800.0f, 600.0f), 75.0f);
  EXPECT_EQ(board_square_size(805.0f, 1000.0f), 100.0f);
  EXPECT_EQ(board_square_size(100.0f, 900.0f), 20.0f);  // a narrow tab still gets a 160-point board
  EXPECT_EQ(board_square_size(0.0f, 0.0f), 20.0f);
}

TEST(BoardGeometry, BoardIsCentredInALargerAreaAndNeverShiftedOutOfASmallerOne) {
  // The 200 points left over are halved: 10 + 100 = 110.
  const BoardGeometry wide = place_board({10.0f, 20.0f}, {600.0f, 400.0f}, 50.0f, false);
  EXPECT_EQ(wide.origin, (Point{110.0f, 20.0f}));
  // The board of 160 is larger than the area of 100. Plain centring would put it at 10 - 30 = -20,
  // so the offset is held at zero and the board overflows to the right and bottom instead.
  const BoardGeometry small = place_board({10.0f, 20.0f}, {100.0f, 100.0f}, 20.0f, false);
  EXPECT_EQ(small.origin, (Point{10.0f, 20.0f}));
}

TEST(BoardGeometry, PointerToSquareFollowsTheOrientation) {
  struct Case {
    bool flipped;
    Point pointer;
    std::optional<Square> square;
  };
  // The left and top edges belong to the board and the right and bottom ones don't: x from 100 up
  // to but not including 500, y from 50 up to but not including 450. A point at exactly 500 would
  // otherwise give a ninth column.
  const Case cases[] = {
      {false, {101.0f, 51.0f}, sq("a8")},    {false, {499.0f, 449.0f}, sq("h1")},
      {false, {125.0f, 425.0f}, sq("a1")},   {true, {101.0f, 51.0f}, sq("h1")},
      {true, {499.0f, 449.0f}, sq("a8")},    {true, {475.0f, 75.0f}, sq("a1")},  // top right is a1
      {false, {99.9f, 60.0f}, std::nullopt}, {false, {120.0f, 49.0f}, std::nullopt},
      {false, {500.0f, 60.0f}, std::nullopt}, {false, {120.0f, 450.0f}, std::nullopt},
  };
  for (const Case& c : cases) {
    const BoardGeometry g = board(c.flipped);
    EXPECT_EQ(g.square_at(c.pointer), c.square) << c.pointer.x << "," << c.pointer.y << " flipped " << c.flipped;
  }
  // Every square's centre maps back to the square, both ways round.
  for (bool flipped : {false, true}) {
    const BoardGeometry g = board(flipped);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(g.square_at(g.square_center(static_cast<Square>(i))), static_cast<Square>(i));
  }
}

TEST(BoardInput, DragAndDropAndClickClickPlayMoves) {
  game::GameState game;
  const BoardGeometry g = board();
  drag(game, g, "e2", "e4");
  click(game, g, "e7");
  EXPECT_EQ(game.selected_square, sq("e7"));
  click(game, g, "e5");
  drag(game, g, "g1", "f3");
  EXPECT_EQ(main_line(game), (std::vector<std::string>{"e4", "e5", "Nf3"}));
  // A played move has to clear the selection and both drag fields, or the next click would start
  // from a stale square.
  EXPECT_FALSE(game.selected_square);
  EXPECT_FALSE(game.drag_from);
  EXPECT_FALSE(game.drag_pointer);
}

TEST(BoardInput, ThePiecePickedUpIsTheOnePressedOnEvenWhenTheDragIsReportedLater) {
  game::GameState game;
  const BoardGeometry g = board();
  // Pressed near the top edge of e2; the toolkit reports the drag once the
  // pointer has already crossed into e3.
  BoardInput in = at({center(g, "e2").x, center(g, "e3").y});
  in.primary_dragging = true;
  // This is y 352, two points inside e2, while the pointer is at 325 in the middle of e3. Going by
  // the pointer would pick up the empty e3.
  in.press_point = Point{center(g, "e2").x, g.square_rect(sq("e2")).min.y + 2.0f};
  apply_board_input(game, g, in);
  EXPECT_EQ(game.drag_from, sq("e2"));
  EXPECT_EQ(game.selected_square, sq("e2"));
}

TEST(BoardInput, IllegalDropKeepsTheSelectionAndShowsItsTargets) {
  game::GameState game;
  const BoardGeometry g = board();
  // The knight can't reach g3, so no move is played, but the knight stays selected and a click on
  // a target could still finish the move.
  drag(game, g, "g1", "g3");
  EXPECT_TRUE(main_line(game).empty());
  EXPECT_EQ(game.selected_square, sq("g1"));
  BoardScene scene;
  build_board_scene(scene, game, g, true, {});
  std::vector<Square> targets;
  for (const auto& s : scene.squares)
    if (s.highlight) targets.push_back(s.square);
  // The squares are visited in index order, so f3 (21) comes before h3 (23). The knight's third
  // step, e2, is blocked by its own pawn.
  EXPECT_EQ(targets, (std::vector<Square>{sq("f3"), sq("h3")}));
  EXPECT_TRUE(scene.squares[sq("g1")].outlined);
  // The same scene object is filled again, so this also shows that the highlights of the previous
  // call are cleared.
  build_board_scene(scene, game, g, false, {});  // switch off: no targets
  for (const auto& s : scene.squares) EXPECT_FALSE(s.highlight);
}

TEST(BoardInput, ClicksSelectOnlyOwnPiecesAndReselect) {
  game::GameState game;
  const BoardGeometry g = board();
  click(game, g, "e4");  // empty square
  EXPECT_FALSE(game.selected_square);
  click(game, g, "e7");  // opponent's piece
  EXPECT_FALSE(game.selected_square);
  click(game, g, "g1");
  click(game, g, "g1");  // clicking the selected piece keeps it
  EXPECT_EQ(game.selected_square, sq("g1"));
  click(game, g, "b1");  // another own piece
  EXPECT_EQ(game.selected_square, sq("b1"));
  // A click on a square that can't be reached drops the selection, unlike a drag released on one,
  // which keeps it.
  click(game, g, "b4");  // unreachable empty square
  EXPECT_FALSE(game.selected_square);
}

TEST(BoardInput, FlippedBoardActsOnTheSquareShown) {
  game::GameState game;
  const BoardGeometry g = board(true);
  // On the flipped board d2 and d4 are drawn where e7 and e5 would be the other way round. Reading
  // the points without the flip would address a black pawn on White's turn and play nothing.
  drag(game, g, "d2", "d4");
  EXPECT_EQ(main_line(game), (std::vector<std::string>{"d4"}));
}

TEST(BoardInput, PromotionWaitsForTheChoiceAndCanBeCancelled) {
  const char* fen = "8/P6k/8/8/8/8/8/K7 w - - 0 1";
  const BoardGeometry g = board();
  {
    game::GameState game = from_fen(fen);
    // The pawn's arrival on the last rank only records the two squares. The move enters the game
    // once choose_promotion supplies the piece.
    drag(game, g, "a7", "a8");
    ASSERT_TRUE(game.pending_promotion);
    EXPECT_EQ(*game.pending_promotion, (game::PendingPromotion{sq("a7"), sq("a8")}));
    EXPECT_TRUE(main_line(game).empty());
    // a1 holds White's king, which a click would normally select, so an empty selection proves
    // that the click was ignored.
    click(game, g, "a1");  // clicks are ignored while the choice is open
    EXPECT_FALSE(game.selected_square);
    choose_promotion(game, chess::PieceKind::Knight);
    EXPECT_FALSE(game.pending_promotion);
    EXPECT_EQ(main_line(game), (std::vector<std::string>{"a8=N"}));
  }
  {
    // The same wait must come from two clicks as from a drag.
    game::GameState game = from_fen(fen);
    click(game, g, "a7");
    click(game, g, "a8");
    ASSERT_TRUE(game.pending_promotion);
    cancel_promotion(game);
    EXPECT_FALSE(game.pending_promotion);
    EXPECT_TRUE(main_line(game).empty());
    // Cancelling leaves the pawn on a7, with White still to move.
    EXPECT_EQ(game.current_position(), *chess::Position::from_fen(fen));
  }
}

// The first held key in the order Q, W, E, R decides, so holding several is not an error. With
// none held the colour is orange.
TEST(BoardInput, ArrowColourFromKeysTestsQWERInThatOrder) {
  EXPECT_EQ(arrow_color_from_keys(false, false, false, false), ShapeColor::Orange);
  EXPECT_EQ(arrow_color_from_keys(true, true, true, true), ShapeColor::Blue);
  EXPECT_EQ(arrow_color_from_keys(false, true, true, true), ShapeColor::Green);
  EXPECT_EQ(arrow_color_from_keys(false, false, true, true), ShapeColor::Yellow);
  EXPECT_EQ(arrow_color_from_keys(false, false, false, true), ShapeColor::Red);
}

// Shapes are matched by colour and both squares together. Green e2-e4 drawn twice is gone again,
// while red e2-e4 counts as another arrow and is kept beside the green one.
TEST(BoardInput, RightDragsToggleArrowsByColour) {
  game::GameState game;
  const BoardGeometry g = board();
  using Shapes = std::vector<game::Shape>;
  right_drag(game, g, "e2", "e4", ShapeColor::Green);
  EXPECT_EQ(game.current_node().shapes, (Shapes{{ShapeColor::Green, sq("e2"), sq("e4")}}));
  right_drag(game, g, "e2", "e4", ShapeColor::Green);  // the same arrow again removes it
  EXPECT_TRUE(game.current_node().shapes.empty());
  right_drag(game, g, "e2", "e4", ShapeColor::Green);
  right_drag(game, g, "e2", "e4", ShapeColor::Red);  // another colour joins it
  EXPECT_EQ(game.current_node().shapes,
            (Shapes{{ShapeColor::Green, sq("e2"), sq("e4")}, {ShapeColor::Red, sq("e2"), sq("e4")}}));
  for (ShapeColor colour : {ShapeColor::Orange, ShapeColor::Blue, ShapeColor::Yellow}) {
    right_drag(game, g, "d2", "d4", colour);
    EXPECT_EQ(game.current_node().shapes.back(), (game::Shape{colour, sq("d2"), sq("d4")}));
  }
  // Green and red on e2-e4 plus three colours on d2-d4.
  EXPECT_EQ(game.current_node().shapes.size(), 5u);
  // A release on the start square or off the board adds nothing.
  right_drag(game, g, "c2", "c2", ShapeColor::Orange);
  BoardInput down = at(center(g, "c2"));
  down.secondary_down = true;
  apply_board_input(game, g, down);
  // The pointer leaves the board with the button still down, and the next frame releases it with
  // no pointer given. No arrow may come of it, and the start square must be forgotten so that it
  // can't leak into the next drag.
  down.pointer = Point{900.0f, 900.0f};
  apply_board_input(game, g, down);
  apply_board_input(game, g, BoardInput{});
  EXPECT_EQ(game.current_node().shapes.size(), 5u);
  EXPECT_FALSE(game.arrow_start);
  EXPECT_FALSE(game.arrow_pointer);
}

TEST(BoardInput, ArrowBeingDrawnIsPaintedInTheHeldColour) {
  game::GameState game;
  const BoardGeometry g = board();
  BoardInput in = at(center(g, "e4"));
  in.secondary_down = true;
  in.held_color = ShapeColor::Yellow;
  apply_board_input(game, g, in);
  // Not the centre of a square: while the button is down the tip follows the pointer itself, and
  // only the start is set to a square's centre.
  in.pointer = Point{300.0f, 120.0f};
  apply_board_input(game, g, in);
  BoardScene scene;
  build_board_scene(scene, game, g, true, {});
  // The button has not been released, so this arrow comes from the drawing state and not from the
  // node's shapes.
  ASSERT_EQ(scene.arrows.size(), 2u);  // shaft and head
  const auto& shaft = std::get<LinePrim>(scene.arrows[0]);
  EXPECT_EQ(shaft.a, center(g, "e4"));
  EXPECT_EQ(shaft.color, (Rgba{240, 220, 0, 200}));
  EXPECT_EQ(std::get<TrianglePrim>(scene.arrows[1]).a, (Point{300.0f, 120.0f}));
}

// The second click must come less than 400 ms after the first and on the same square. Arrows that
// start or end there are removed: for e4 that is e2-e4 and e4-e6, leaving only d2-d4. The d4 case
// keeps all three, although an arrow ends on d4, because the first click was on e4.
TEST(BoardInput, DoubleRightClickWithin399MsRemovesTheArrowsOfTheSquare) {
  const BoardGeometry g = board();
  const auto t0 = std::chrono::steady_clock::time_point{} + 10s;
  struct Case {
    std::chrono::milliseconds gap;
    const char* second_square;
    std::size_t arrows_left;
  };
  for (const Case& c : {Case{0ms, "e4", 1}, Case{399ms, "e4", 1}, Case{400ms, "e4", 3}, Case{1000ms, "e4", 3},
                        Case{100ms, "d4", 3}}) {
    game::GameState game;
    right_drag(game, g, "e2", "e4", ShapeColor::Green);
    right_drag(game, g, "e4", "e6", ShapeColor::Blue);
    right_drag(game, g, "d2", "d4", ShapeColor::Red);
    right_click(game, g, "e4", t0);
    right_click(game, g, c.second_square, t0 + c.gap);
    ASSERT_EQ(game.current_node().shapes.size(), c.arrows_left) << c.gap.count();
    if (c.arrows_left == 1) {
      EXPECT_EQ(game.current_node().shapes.front().from, sq("d2"));
      // A completed pair is forgotten, so a third quick click doesn't count as another double
      // click.
      EXPECT_FALSE(game.last_right_click);
    } else {
      ASSERT_TRUE(game.last_right_click);
      // A click that doesn't complete a pair replaces the remembered one and can become the first
      // half of the next.
      EXPECT_EQ(game.last_right_click->square, sq(c.second_square));
    }
  }
}

TEST(BoardScene, ResultBannerTexts) {
  struct Case {
    const char* fen;
    std::optional<std::string> banner;
  };
  // The literals are split after \x93 because a hex escape takes in all hex digits that follow: an
  // unsplit "\x931" would be read as one escape too large for a char. The positions are two
  // checkmates, one ordinary position, a stalemate and a half-move clock at 100.
  const Case cases[] = {
      {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", "0\xE2\x80\x93" "1  Black wins"},
      {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", std::nullopt},
      {"3R2k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", "1\xE2\x80\x93" "0  White wins"},
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "\xC2\xBD\xE2\x80\x93\xC2\xBD  Draw"},
      {"7k/8/6K1/8/8/8/8/R7 w - - 100 80", "\xC2\xBD\xE2\x80\x93\xC2\xBD  Draw"},
  };
  for (const Case& c : cases) EXPECT_EQ(result_banner(*chess::Position::from_fen(c.fen)), c.banner) << c.fen;
}

TEST(BoardScene, CheckHighlightTakesTheKingSquareAndTheDraggedPieceLeavesItsSquare) {
  game::GameState game = from_fen("4k3/8/8/8/8/8/4q3/4K3 w - - 0 1");
  const BoardGeometry g = board();
  BoardScene scene;
  build_board_scene(scene, game, g, true, {});
  // Nothing is selected yet, so the king's square is the only one that may be coloured.
  for (const auto& s : scene.squares)
    EXPECT_EQ(s.highlight.has_value(), s.square == sq("e1")) << chess::square_name(s.square);
  EXPECT_EQ(*scene.squares[sq("e1")].highlight, kCheckHighlight);
  // a1 is dark, h1 light.
  EXPECT_EQ(scene.squares[sq("a1")].fill, kDarkSquare);
  EXPECT_EQ(scene.squares[sq("h1")].fill, kLightSquare);

  // A point inside e5 but off its centre (325, 225), so the check below shows that the dragged
  // piece is painted at the pointer and not snapped to a square.
  BoardInput in = at({333.0f, 222.0f});
  in.primary_dragging = true;
  in.press_point = center(g, "e1");
  apply_board_input(game, g, in);
  build_board_scene(scene, game, g, true, {});
  // The piece is taken off its square in the scene only; otherwise the king would be painted twice
  // during the drag.
  EXPECT_FALSE(scene.squares[sq("e1")].piece);
  ASSERT_TRUE(scene.dragged);
  EXPECT_EQ(scene.dragged->center, (Point{333.0f, 222.0f}));
  EXPECT_EQ(scene.dragged->piece, (chess::Piece{chess::Color::White, chess::PieceKind::King}));
}

// While the side to move is in check, the selected piece's replies are
// marked on every square but the king's, which keeps the check colour.
TEST(BoardScene, LegalTargetsInCheckAreMarkedBesideTheRedKing) {
  struct Case {
    const char* fen;
    const char* selected;
    std::vector<const char*> targets;
    // Defaults to true, so only the case that turns the targets off has to name it.
    bool show_legal_moves = true;
  };
  const Case cases[] = {
      // Rook e8 checks along the e-file: the bishop blocks or nothing.
      {"4r1k1/8/8/8/8/8/3B4/4K3 w - - 0 1", "d2", {"e3"}},
      // The queen gives check from next to the king: the knight can only take it.
      {"4k3/8/8/8/8/2N5/4q3/3K4 w - - 0 1", "c3", {"e2"}},
      // The king itself steps aside; its own square stays red.
      {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "e1", {"d2", "e2", "f2"}},
      // Of all the queen's moves only the capture of the checker is legal.
      {"4k3/8/8/8/8/8/Q7/1r2K3 w - - 0 1", "a2", {"b1"}},
      // The switch off: only the red king.
      {"4r1k1/8/8/8/8/8/3B4/4K3 w - - 0 1", "d2", {}, false},
  };
  const BoardGeometry g = board();
  for (const Case& c : cases) {
    game::GameState game = from_fen(c.fen);
    click(game, g, c.selected);
    // Without a selection no targets are painted, so a failed click has to stop the test here.
    ASSERT_EQ(game.selected_square, sq(c.selected)) << c.fen;
    BoardScene scene;
    build_board_scene(scene, game, g, c.show_legal_moves, {});
    // Found from the position, since the case doesn't name it. In the third case the king is also
    // the selected piece, and its square must still show the check colour.
    const Square king = game.current_position().king_square(game.current_position().side_to_move());
    for (const SquarePaint& s : scene.squares) {
      std::optional<Rgba> expected;
      if (s.square == king) expected = kCheckHighlight;
      for (const char* t : c.targets)
        if (s.square == sq(t)) expected = kTargetHighlight;
      // Compared for all 64 squares, so a stray highlight fails as surely as a missing one.
      EXPECT_EQ(s.highlight, expected) << c.fen << " " << chess::square_name(s.square);
    }
  }
}

TEST(BoardScene, EngineArrowsFadeAndAnUnreadableMoveLeavesAGap) {
  game::GameState game;
  const BoardGeometry g = board();
  BoardScene scene;
  const std::vector<std::string> moves = {"e4", "Qxh7", "d4", "Nf3"};  // Qxh7 is not legal; Nf3 is a fourth
  build_board_scene(scene, game, g, true, moves);
  ASSERT_EQ(scene.arrows.size(), 4u);  // shaft and head for e4 and d4, nothing else
  EXPECT_EQ(std::get<LinePrim>(scene.arrows[0]).color, kEngineArrowColors[0]);
  // The colour follows the place in the list: d4 is third and takes colour 2 even though the move
  // before it drew nothing. Closing the gap would give it colour 1.
  EXPECT_EQ(std::get<LinePrim>(scene.arrows[2]).color, kEngineArrowColors[2]);
  EXPECT_EQ(std::get<LinePrim>(scene.arrows[2]).a, center(g, "d2"));
}

TEST(BoardScene, MateBannerStillLetsPiecesBeSelected) {
  game::GameState game = from_fen("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
  const BoardGeometry g = board();
  // White is checkmated here, yet selecting looks only at whose piece it is, not at whether it can
  // move.
  click(game, g, "a2");
  EXPECT_EQ(game.selected_square, sq("a2"));
  click(game, g, "a3");  // no move exists
  EXPECT_FALSE(game.selected_square);
  EXPECT_TRUE(main_line(game).empty());
}

}  // namespace
}  // namespace morvex::app
