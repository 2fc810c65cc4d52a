#pragma once

// The board's mouse input, turned into edits of the game: moves by drag and
// drop or click-click (with a promotion choice when a drop names several
// moves), arrows by dragging with the secondary button, and removal of the
// arrows on a square by a double secondary click. Everything the board
// remembers between frames lives in the GameState's input fields.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/board/board_geometry.h"
#include "chess/position.h"
#include "game/game_state.h"

namespace morvex::app {

// Two secondary clicks on one square at most this far apart remove its arrows.
inline constexpr std::chrono::milliseconds kDoubleRightClickMax{399};

// What the toolkit reported for the board area in one frame.
struct BoardInput {
  // The pointer while the board is pressed, dragged or clicked; none otherwise.
  std::optional<Point> pointer;
  // A primary-button drag on the board is under way this frame.
  bool primary_dragging = false;
  // Where that drag's button went down: the piece picked up is the one the
  // user pressed on, even when the pointer has left its square before the
  // toolkit calls the movement a drag.
  std::optional<Point> press_point;
  // A drag on the board ended this frame (whatever the button).
  bool drag_ended = false;
  bool secondary_down = false;
  // A press and release without a drag, on the board.
  bool primary_clicked = false;
  bool secondary_clicked = false;
  // Arrow colour from the keys held now (arrow_color_from_keys).
  game::ShapeColor held_color = game::ShapeColor::Orange;
  std::chrono::steady_clock::time_point now{};
};

// Blue while Q is held, else Green for W, Yellow for E, Red for R; else Orange.
game::ShapeColor arrow_color_from_keys(bool q, bool w, bool e, bool r);

// Legal moves of `position` from one square to another (four for a promotion).
std::vector<chess::ChessMove> legal_moves_between(const chess::Position& position, chess::Square from, chess::Square to);
// Bitboard of the squares the piece on `from` can move to.
std::uint64_t legal_targets(const chess::Position& position, chess::Square from);

// Applies one frame of input to the game, in the board's order: pick-up,
// drop, arrow drag, arrow release, double secondary click, click-click.
void apply_board_input(game::GameState& game, const BoardGeometry& geometry, const BoardInput& input);

// The promotion window's piece buttons: clears the pending promotion and
// plays the move with that piece when it is legal.
void choose_promotion(game::GameState& game, chess::PieceKind kind);
// The promotion window's "Cancel": nothing is played.
void cancel_promotion(game::GameState& game);

// Removes every arrow of the current node that starts or ends on `square`.
void remove_shapes_touching(game::GameState& game, chess::Square square);

}  // namespace morvex::app
