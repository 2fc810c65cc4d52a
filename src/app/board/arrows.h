#pragma once

// Arrows on the board as primitives: a straight arrow between two points, the
// arrow between two squares (an L for a knight's move), the shape palette.

#include <array>

#include "app/board/paint.h"
#include "chess/position.h"
#include "game/game_node.h"

namespace morvex::app {

inline constexpr float kArrowShaftWidth = 12.0f;
inline constexpr float kArrowHeadLength = 24.0f;
inline constexpr float kArrowHeadHalfWidth = 18.0f;

// Colours of the arrow colour indices: orange, blue, green, yellow, red.
inline constexpr std::array<Rgba, 5> kShapePalette = {
    Rgba{255, 140, 0, 200}, Rgba{30, 120, 255, 200}, Rgba{50, 200, 50, 200}, Rgba{240, 220, 0, 200},
    Rgba{220, 40, 40, 200}};

Rgba shape_color_rgba(game::ShapeColor color);

// A shaft from `start` stopping 24 before `tip`, then the head.
void append_arrow(Primitives& out, Point start, Point tip, Rgba color);

// The arrow between two squares' centres. With a knight (either colour) on
// `from` and a knight's step between the squares it is an opaque L: first
// along the two-square direction, then along the one-square direction.
void append_square_arrow(Primitives& out, chess::Square from, chess::Square to, const BoardGeometry& geometry,
                         Rgba color, const chess::Position& position);

}  // namespace morvex::app
