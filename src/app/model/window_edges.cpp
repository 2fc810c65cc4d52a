/*
 * Lets the user resize a window by its edges: the pointer's place gives a direction, and the
 * direction gives both the cursor shape and the sides that move. Nothing is remembered between
 * calls; the caller keeps the geometry at the press and passes the whole movement since then.
 */
#include "app/model/window_edges.h"

#include <algorithm>

namespace morvex::app {

std::optional<ResizeDirection> resize_zone(const Rect& screen, std::optional<Pos2> pointer, float margin) {
  if (!pointer || !screen.contains(*pointer)) return std::nullopt;
  const Pos2 p = *pointer;
  // The comparisons are strict: with the edge at 0 and a margin of 5, x = 4.9 is in the band and x
  // = 5 is not.
  const bool left = p.x < screen.min.x + margin;
  const bool right = p.x > screen.max.x - margin;
  const bool top = p.y < screen.min.y + margin;
  const bool bottom = p.y > screen.max.y - margin;
  // A pointer in a corner lies in two bands, so testing a single edge first would make that corner
  // unreachable.
  if (left && top) return ResizeDirection::NorthWest;
  if (left && bottom) return ResizeDirection::SouthWest;
  if (left) return ResizeDirection::West;
  if (right && top) return ResizeDirection::NorthEast;
  if (right && bottom) return ResizeDirection::SouthEast;
  if (right) return ResizeDirection::East;
  if (top) return ResizeDirection::North;
  if (bottom) return ResizeDirection::South;
  return std::nullopt;
}

ResizeCursor resize_cursor(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::NorthWest:
    case ResizeDirection::SouthEast: return ResizeCursor::DiagonalNwSe;
    case ResizeDirection::NorthEast:
    case ResizeDirection::SouthWest: return ResizeCursor::DiagonalNeSw;
    case ResizeDirection::West:
    case ResizeDirection::East: return ResizeCursor::Horizontal;
    case ResizeDirection::North:
    case ResizeDirection::South: return ResizeCursor::Vertical;
  }
  // The switch covers all eight directions; this return serves only a value outside the
  // enumeration.
  return ResizeCursor::Horizontal;
}

WindowGeometry resized_geometry(const WindowGeometry& start, ResizeDirection direction, int dx, int dy, int min_width,
                                int min_height) {
  const bool west = direction == ResizeDirection::West || direction == ResizeDirection::NorthWest ||
                    direction == ResizeDirection::SouthWest;
  const bool east = direction == ResizeDirection::East || direction == ResizeDirection::NorthEast ||
                    direction == ResizeDirection::SouthEast;
  const bool north = direction == ResizeDirection::North || direction == ResizeDirection::NorthWest ||
                     direction == ResizeDirection::NorthEast;
  const bool south = direction == ResizeDirection::South || direction == ResizeDirection::SouthWest ||
                     direction == ResizeDirection::SouthEast;
  WindowGeometry g = start;
  if (east) g.width = std::max(min_width, start.width + dx);
  if (south) g.height = std::max(min_height, start.height + dy);
  if (west) {
    g.width = std::max(min_width, start.width - dx);
    // Taken from the limited width, which keeps the right edge still: x 100, width 800, minimum
    // 400 and dx 500 give width 400 and x 500, so the edge stays at 900.
    g.x = start.x + start.width - g.width;
  }
  if (north) {
    g.height = std::max(min_height, start.height - dy);
    g.y = start.y + start.height - g.height;
  }
  return g;
}

}  // namespace morvex::app
