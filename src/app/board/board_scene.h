#pragma once

// What one frame of the board paints, in paint order: squares with their
// highlights and pieces, the dragged piece, the node's arrows, the engine
// arrows, the arrow being drawn and the result banner. Built from the game
// state after the frame's input, then drawn by the ImGui layer.

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/board/arrows.h"
#include "app/board/board_geometry.h"
#include "game/game_state.h"

namespace morvex::app {

inline constexpr Rgba kLightSquare{240, 217, 181, 255};
inline constexpr Rgba kDarkSquare{181, 136, 99, 255};
inline constexpr Rgba kCheckHighlight{220, 50, 50, 160};
inline constexpr Rgba kTargetHighlight{100, 200, 100, 120};
inline constexpr std::array<Rgba, 3> kEngineArrowColors = {Rgba{80, 180, 255, 220}, Rgba{80, 180, 255, 160},
                                                           Rgba{80, 180, 255, 100}};
// Engine moves beyond this many are not drawn.
inline constexpr std::size_t kMaxEngineArrows = 3;

struct SquarePaint {
  chess::Square square = 0;
  PointRect rect;
  Rgba fill;
  std::optional<Rgba> highlight;    // check or legal target
  std::optional<chess::Piece> piece;  // absent for an empty square and the square being dragged from
  bool outlined = false;            // the selected (or dragged) piece: outline when it has a texture
};

struct DraggedPiece {
  chess::Piece piece;
  Point center;
};

struct BoardScene {
  BoardGeometry geometry;
  std::array<SquarePaint, 64> squares;  // rank 1 to 8, files a to h
  std::optional<DraggedPiece> dragged;
  Primitives arrows;  // node arrows, engine arrows, the arrow being drawn
  std::optional<std::string> banner;
};

// "1–0  White wins" after a mate of Black, "0–1  Black wins" after a mate of
// White, "½–½  Draw" for stalemate and the fifty-move rule; none otherwise.
std::optional<std::string> result_banner(const chess::Position& position);

// The board of the game's current node with the frame's highlights.
// `engine_moves` are SAN texts; only the first three are looked at and one
// that does not resolve leaves a gap in the colour sequence.
void build_board_scene(BoardScene& scene, const game::GameState& game, const BoardGeometry& geometry,
                       bool show_legal_moves, std::span<const std::string> engine_moves);

}  // namespace morvex::app
