/*
 * Runs each frame of mouse input through a fixed chain of steps, where a step reads what earlier
 * steps or frames left in the GameState. Drops and second clicks meet in one helper, which looks
 * up the legal moves between two squares and either plays the only one or stores the pair as a
 * pending promotion. That pending choice blocks click moves until it is chosen or cancelled.
 */
#include "app/board/board_input.h"

#include <algorithm>
#include <utility>

namespace morvex::app {

namespace {

bool holds_piece_to_move(const chess::Position& position, chess::Square sq) {
  const auto piece = position.piece_at(sq);
  return piece && piece->color == position.side_to_move();
}

// A drop or a second click on `to`: one move plays, several wait for the
// promotion choice, none leaves the selection alone (false).
bool try_move(game::GameState& game, chess::Square from, chess::Square to) {
  const auto moves = legal_moves_between(game.current_position(), from, to);
  if (moves.empty()) return false;
  if (moves.size() == 1) {
    game.make_move(moves.front());
  } else {
    game.pending_promotion = game::PendingPromotion{from, to};
  }
  // Cleared for a waiting promotion too, since the pending entry holds both squares itself.
  game.selected_square.reset();
  return true;
}

}  // namespace

game::ShapeColor arrow_color_from_keys(bool q, bool w, bool e, bool r) {
  if (q) return game::ShapeColor::Blue;
  if (w) return game::ShapeColor::Green;
  if (e) return game::ShapeColor::Yellow;
  if (r) return game::ShapeColor::Red;
  return game::ShapeColor::Orange;
}

std::vector<chess::ChessMove> legal_moves_between(const chess::Position& position, chess::Square from, chess::Square to) {
  std::vector<chess::ChessMove> result;
  chess::MoveList list;
  position.generate_legal(list);
  for (chess::Move move : list)
    if (move.from() == from && move.to() == to) result.push_back(move.to_chess_move());
  return result;
}

std::uint64_t legal_targets(const chess::Position& position, chess::Square from) {
  std::uint64_t targets = 0;
  chess::MoveList list;
  position.generate_legal(list);
  for (chess::Move move : list)
    if (move.from() == from) targets |= std::uint64_t{1} << move.to();
  return targets;
}

void apply_board_input(game::GameState& game, const BoardGeometry& geometry, const BoardInput& input) {
  const chess::Position position = game.current_position();

  // Pick-up and drag.
  if (input.primary_dragging && input.pointer) {
    // The piece is picked up once; later frames of the drag only move the pointer.
    if (!game.drag_from) {
      const Point at = input.press_point.value_or(*input.pointer);
      if (auto sq = geometry.square_at(at); sq && holds_piece_to_move(position, *sq)) {
        game.drag_from = *sq;
        game.selected_square = *sq;
      }
    }
    game.drag_pointer = *input.pointer;
  }

  // Drop.
  if (input.drag_ended) {
    // Uses the pointer saved by the last drag frame, as this frame may carry none. A drop without
    // a legal move leaves the piece selected, so a click can still finish the move.
    if (game.drag_from && game.drag_pointer)
      if (auto target = geometry.square_at(*game.drag_pointer)) try_move(game, *game.drag_from, *target);
    game.drag_from.reset();
    game.drag_pointer.reset();
  }

  // Arrow drag with the secondary button; the keys held in its last frame
  // decide the colour.
  if (input.secondary_down && input.pointer) {
    // The start stays at the first square found, while the end point and colour follow every
    // frame.
    if (!game.arrow_start)
      if (auto sq = geometry.square_at(*input.pointer)) game.arrow_start = *sq;
    game.arrow_pointer = *input.pointer;
    game.arrow_color = input.held_color;
  }
  if (!input.secondary_down) {
    // Both fields are emptied on any frame with the button up, so one release toggles one arrow.
    // Releasing on the start square or off the board draws nothing.
    const auto start = std::exchange(game.arrow_start, std::nullopt);
    const auto end_point = std::exchange(game.arrow_pointer, std::nullopt);
    if (start && end_point)
      if (auto end = geometry.square_at(*end_point); end && *end != *start)
        game.toggle_shape(*start, *end, game.arrow_color);
  }

  // Double secondary click.
  if (input.secondary_clicked && input.pointer) {
    if (auto sq = geometry.square_at(*input.pointer)) {
      const auto& last = game.last_right_click;
      // The cast drops fractions: 399.9 ms counts as 399 and still pairs, 400 ms does not. The
      // test on the time order keeps a negative gap from passing as a short one.
      if (last && last->square == *sq && input.now >= last->time &&
          std::chrono::duration_cast<std::chrono::milliseconds>(input.now - last->time) <= kDoubleRightClickMax) {
        remove_shapes_touching(game, *sq);
        // Forgotten after a pair, so a third click starts a new one.
        game.last_right_click.reset();
      } else {
        game.last_right_click = game::RightClick{input.now, *sq};
      }
    }
  }

  // Click-click.
  if (input.primary_clicked && !game.drag_from && input.pointer && !game.pending_promotion) {
    if (auto clicked = geometry.square_at(*input.pointer)) {
      if (!game.selected_square) {
        if (holds_piece_to_move(position, *clicked)) game.selected_square = *clicked;
      } else if (!try_move(game, *game.selected_square, *clicked)) {
        // Another piece of the side to move takes over the selection, and clicking the selected
        // piece again keeps it. Any other square clears it.
        if (holds_piece_to_move(position, *clicked))
          game.selected_square = *clicked;
        else
          game.selected_square.reset();
      }
    }
  }
}

void choose_promotion(game::GameState& game, chess::PieceKind kind) {
  const auto pending = std::exchange(game.pending_promotion, std::nullopt);
  if (!pending) return;
  // The moves are generated again from the current position and differ only in the promotion
  // piece. The pending entry is already gone here, so a kind without a match plays nothing and
  // closes the choice.
  for (const auto& move : legal_moves_between(game.current_position(), pending->from, pending->to))
    if (move.promotion == kind) {
      game.make_move(move);
      return;
    }
}

void cancel_promotion(game::GameState& game) { game.pending_promotion.reset(); }

void remove_shapes_touching(game::GameState& game, chess::Square square) {
  auto& shapes = game.current_node().shapes;
  std::erase_if(shapes, [square](const game::Shape& s) { return s.from == square || s.to == square; });
}

}  // namespace morvex::app
