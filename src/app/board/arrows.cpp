/*
 * Turns an arrow into drawing primitives at the end of the caller's list, shaft first and head
 * last. The square version takes both centres from the board geometry and looks at the piece on
 * the start square to choose between a straight line and an L of two rectangles. Both shapes get
 * their direction from the same unit vector and end in the same triangle. Nothing is kept between
 * calls.
 */
#include "app/board/arrows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace morvex::app {

namespace {

// Two equal points give the zero vector instead of a division by zero; a head built from it
// shrinks to a single point.
Point unit(Point d) {
  const float length = std::sqrt(d.x * d.x + d.y * d.y);
  if (length <= 0.0f) return {0.0f, 0.0f};
  return {d.x / length, d.y / length};
}

TrianglePrim head(Point tip, Point shaft_end, Point u, Rgba color) {
  // p is u turned by a quarter, so the base corners lie 18 to each side of the shaft's end. For a
  // tip at (100, 0) and u = (1, 0) the shaft ends at (76, 0) and the corners are (76, 18) and (76,
  // -18).
  const Point p{-u.y, u.x};
  return {tip, shaft_end + kArrowHeadHalfWidth * p, shaft_end - kArrowHeadHalfWidth * p, color};
}

void append_knight_arrow(Primitives& out, Point s, Point t, bool two_files, Rgba color) {
  color.a = 255;  // a knight arrow is opaque whatever the colour says
  constexpr float kHalf = kArrowShaftWidth / 2.0f;
  // The corner ends the two-square leg. From g1 to f3 with squares of 60 and the origin at 0, s is
  // (390, 450), t is (330, 330) and the corner is (390, 330).
  const Point corner = two_files ? Point{t.x, s.y} : Point{s.x, t.y};
  const Point u = unit(t - corner);
  const Point e = t - kArrowHeadLength * u;
  // First leg, lengthened by half a shaft at its end with the larger coordinate.
  PointRect first;
  if (two_files)
    first = {{std::min(s.x, corner.x), s.y - kHalf}, {std::max(s.x, corner.x) + kHalf, s.y + kHalf}};
  else
    first = {{s.x - kHalf, std::min(s.y, corner.y)}, {s.x + kHalf, std::max(s.y, corner.y) + kHalf}};
  // Second leg, lengthened at the end opposite to the arrow's direction.
  PointRect second;
  // The extra half shaft always falls at the corner, where it fills the notch between the legs.
  // The min and max keep the edges in order when the leg is shorter than the head: with squares of
  // 20, e lies 4 beyond the corner.
  if (two_files) {  // the second leg is vertical
    if (t.y < s.y)
      second = {{corner.x - kHalf, std::min(corner.y, e.y)}, {corner.x + kHalf, std::max(corner.y, e.y) + kHalf}};
    else
      second = {{corner.x - kHalf, std::min(corner.y, e.y) - kHalf}, {corner.x + kHalf, std::max(corner.y, e.y)}};
  } else {  // horizontal
    if (t.x > s.x)
      second = {{std::min(corner.x, e.x) - kHalf, corner.y - kHalf}, {std::max(corner.x, e.x), corner.y + kHalf}};
    else
      second = {{std::min(corner.x, e.x), corner.y - kHalf}, {std::max(corner.x, e.x) + kHalf, corner.y + kHalf}};
  }
  out.emplace_back(RectPrim{first, color});
  out.emplace_back(RectPrim{second, color});
  out.emplace_back(head(t, e, u, color));
}

}  // namespace

Rgba shape_color_rgba(game::ShapeColor color) {
  const auto index = static_cast<std::size_t>(color);
  // A value outside the palette gets the first entry, orange.
  return index < kShapePalette.size() ? kShapePalette[index] : kShapePalette[0];
}

void append_arrow(Primitives& out, Point start, Point tip, Rgba color) {
  const Point u = unit(tip - start);
  const Point shaft_end = tip - kArrowHeadLength * u;
  out.emplace_back(LinePrim{start, shaft_end, kArrowShaftWidth, color});
  out.emplace_back(head(tip, shaft_end, u, color));
}

void append_square_arrow(Primitives& out, chess::Square from, chess::Square to, const BoardGeometry& geometry,
                         Rgba color, const chess::Position& position) {
  const Point s = geometry.square_center(from);
  const Point t = geometry.square_center(to);
  const int file_distance = std::abs(chess::square_file(from) - chess::square_file(to));
  const int rank_distance = std::abs(chess::square_rank(from) - chess::square_rank(to));
  const auto piece = position.piece_at(from);
  const bool knight_step = (file_distance == 1 && rank_distance == 2) || (file_distance == 2 && rank_distance == 1);
  if (piece && piece->kind == chess::PieceKind::Knight && knight_step) {
    // On a flipped board the display axes still match files and ranks.
    append_knight_arrow(out, s, t, file_distance == 2, color);
    return;
  }
  append_arrow(out, s, t, color);
}

}  // namespace morvex::app
