/*
 * Turns the game's state into everything one frame of the board paints. build_board_scene fills
 * the caller's scene in place: first the squares with their highlights and pieces, then the
 * dragged piece, the arrows from back to front, and last the text from result_banner. No paint is
 * carried over from the frame before, because the optional parts are reset and the arrow list is
 * emptied before they are filled again.
 */
#include "app/board/board_scene.h"

#include "app/board/board_input.h"
#include "chess/san.h"

namespace morvex::app {

std::optional<std::string> result_banner(const chess::Position& position) {
  // In a checkmate the side to move is the mated one, so Black to move means that White has won.
  switch (position.status()) {
    case chess::GameStatus::Checkmate:
      return position.side_to_move() == chess::Color::Black ? "1\xE2\x80\x93" "0  White wins"
                                                            : "0\xE2\x80\x93" "1  Black wins";
    case chess::GameStatus::Stalemate:
    case chess::GameStatus::FiftyMoveRule:
      return "\xC2\xBD\xE2\x80\x93\xC2\xBD  Draw";
    case chess::GameStatus::Ongoing:
      break;
  }
  return std::nullopt;
}

void build_board_scene(BoardScene& scene, const game::GameState& game, const BoardGeometry& geometry,
                       bool show_legal_moves, std::span<const std::string> engine_moves) {
  const chess::Position& position = game.current_position();
  const chess::Color to_move = position.side_to_move();
  scene.geometry = geometry;

  // The king in check; none when the side to move has no king (an edited position).
  std::optional<chess::Square> checked_king;
  if (position.pieces(to_move, chess::PieceKind::King) != 0 && position.in_check())
    checked_king = position.king_square(to_move);

  // A drag takes precedence over a selection, so the target marks and the outline follow the piece
  // in hand.
  const std::optional<chess::Square> source = game.drag_from ? game.drag_from : game.selected_square;
  std::uint64_t targets = 0;
  if (show_legal_moves && source) targets = legal_targets(position, *source);

  for (int sq_index = 0; sq_index < 64; ++sq_index) {
    const auto sq = static_cast<chess::Square>(sq_index);
    SquarePaint& paint = scene.squares[static_cast<std::size_t>(sq_index)];
    paint.square = sq;
    paint.rect = geometry.square_rect(sq);
    // a1 is dark: (rank + file) even.
    paint.fill = (chess::square_rank(sq) + chess::square_file(sq)) % 2 == 0 ? kDarkSquare : kLightSquare;
    paint.highlight.reset();
    // In check the king's square is red and the replies that get out of it
    // (blocks, captures, king moves) are marked like any other targets.
    if (checked_king == sq) {
      paint.highlight = kCheckHighlight;
    } else if (targets & (std::uint64_t{1} << sq)) {
      paint.highlight = kTargetHighlight;
    }
    paint.piece.reset();
    paint.outlined = false;
    if (game.drag_from != sq) {
      paint.piece = position.piece_at(sq);
      paint.outlined = paint.piece && source == sq;
    }
  }

  scene.dragged.reset();
  if (game.drag_from && game.drag_pointer)
    if (auto piece = position.piece_at(*game.drag_from)) scene.dragged = DraggedPiece{*piece, *game.drag_pointer};

  // The order of the three groups below is their paint order: a later arrow covers an earlier one.
  scene.arrows.clear();
  for (const game::Shape& shape : game.current_node().shapes)
    append_square_arrow(scene.arrows, shape.from, shape.to, geometry, shape_color_rgba(shape.color), position);
  // The colour goes by the move's place in the list, not by how many were drawn: when the second
  // of three texts does not parse, the third still gets kEngineArrowColors[2]. The limit also
  // keeps the index inside that array.
  for (std::size_t i = 0; i < engine_moves.size() && i < kMaxEngineArrows; ++i) {
    const auto move = chess::parse_san(position, engine_moves[i]);
    if (!move) continue;
    append_square_arrow(scene.arrows, move->from, move->to, geometry, kEngineArrowColors[i], position);
  }
  if (game.arrow_start && game.arrow_pointer)
    append_arrow(scene.arrows, geometry.square_center(*game.arrow_start), *game.arrow_pointer,
                 shape_color_rgba(game.arrow_color));

  scene.banner = result_banner(position);
}

}  // namespace morvex::app
