/*
 * Converts between squares and screen points in both directions. The board is placed once from the
 * area and the square size, and the drawing side then asks for rectangles and centres while the
 * input side asks which square a point hits. Both directions apply the same flip, and they must
 * stay in step or a click would land on another square than the one drawn there.
 */
#include "app/board/board_geometry.h"

#include <algorithm>
#include <cmath>

namespace morvex::app {

float board_square_size(float available_width, float available_height) {
  // An area of 500 by 430 gives 53.75, floored to 53; one of 100 by 100 gives 12, raised to 20.
  return std::max(std::floor(std::min(available_width, available_height) / 8.0f), kMinSquareSize);
}

int BoardGeometry::column(chess::Square sq) const {
  const int file = chess::square_file(sq);
  return flipped ? 7 - file : file;
}

int BoardGeometry::row(chess::Square sq) const {
  const int rank = chess::square_rank(sq);
  return flipped ? rank : 7 - rank;
}

PointRect BoardGeometry::square_rect(chess::Square sq) const {
  const Point min{origin.x + static_cast<float>(column(sq)) * square, origin.y + static_cast<float>(row(sq)) * square};
  return {min, min + Point{square, square}};
}

Point BoardGeometry::square_center(chess::Square sq) const {
  return {origin.x + (static_cast<float>(column(sq)) + 0.5f) * square,
          origin.y + (static_cast<float>(row(sq)) + 0.5f) * square};
}

std::optional<chess::Square> BoardGeometry::square_at(Point p) const {
  const float dx = p.x - origin.x;
  const float dy = p.y - origin.y;
  // Tested before truncation, which would turn -0.5 into column 0.
  if (dx < 0.0f || dy < 0.0f) return std::nullopt;
  const float column_f = std::trunc(dx / square);
  const float row_f = std::trunc(dy / square);
  // Compared as floats, so a far-off point never reaches the int casts. A point exactly on the
  // right or bottom edge gives 8 and is outside.
  if (column_f > 7.0f || row_f > 7.0f) return std::nullopt;
  const int col = static_cast<int>(column_f);
  const int r = static_cast<int>(row_f);
  const int file = flipped ? 7 - col : col;
  const int rank = flipped ? r : 7 - r;
  return chess::make_square(file, rank);
}

BoardGeometry place_board(Point area_min, Point area_size, float square, bool flipped) {
  const float side = 8.0f * square;
  BoardGeometry g;
  g.square = square;
  g.flipped = flipped;
  g.origin = {area_min.x + std::max((area_size.x - side) / 2.0f, 0.0f),
              area_min.y + std::max((area_size.y - side) / 2.0f, 0.0f)};
  return g;
}

}  // namespace morvex::app
