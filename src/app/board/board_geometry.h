#pragma once

// Where the board's squares lie on the screen (points, y growing downwards).

#include <optional>

#include "chess/types.h"
#include "game/game_state.h"

namespace morvex::app {

using Point = game::ScreenPoint;

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator*(float k, Point a) { return {k * a.x, k * a.y}; }

struct PointRect {
  Point min;
  Point max;
  bool operator==(const PointRect&) const = default;
};

// The smallest square side, in points; a smaller space still gets it.
inline constexpr float kMinSquareSize = 20.0f;

// floor(min(width, height) / 8), at least 20.
float board_square_size(float available_width, float available_height);

struct BoardGeometry {
  Point origin;        // top-left corner of a8 (a1 when flipped)
  float square = kMinSquareSize;
  bool flipped = false;  // false: White at the bottom

  float side() const { return 8.0f * square; }
  PointRect board_rect() const { return {origin, origin + Point{side(), side()}}; }
  // Display column and row of a square (0, 0 at the top left).
  int column(chess::Square sq) const;
  int row(chess::Square sq) const;
  PointRect square_rect(chess::Square sq) const;
  Point square_center(chess::Square sq) const;
  // The square under a point; none outside the board.
  std::optional<chess::Square> square_at(Point p) const;
};

// The board centred in the area the layout handed out (never left of or
// above it when the area is smaller than the board).
BoardGeometry place_board(Point area_min, Point area_size, float square, bool flipped);

}  // namespace morvex::app
