#pragma once

// The resize band along the edges of a window without a system frame.

#include <cstdint>
#include <optional>

#include "app/model/dock_state.h"

namespace morvex::app {

inline constexpr float kResizeMargin = 5.0f;  // points

enum class ResizeDirection : std::uint8_t { North, South, West, East, NorthWest, NorthEast, SouthWest, SouthEast };

enum class ResizeCursor : std::uint8_t { Horizontal, Vertical, DiagonalNwSe, DiagonalNeSw };

// The zone under the pointer, or none. The rectangle's bounds count as inside;
// corners win over edges.
std::optional<ResizeDirection> resize_zone(const Rect& screen, std::optional<Pos2> pointer,
                                           float margin = kResizeMargin);

ResizeCursor resize_cursor(ResizeDirection direction);

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// The window's new position and size while it is resized by hand from
// `start`, the pointer having moved by (dx, dy) screen pixels since the press;
// never smaller than the minimum, the opposite edge staying put.
WindowGeometry resized_geometry(const WindowGeometry& start, ResizeDirection direction, int dx, int dy, int min_width,
                                int min_height);

}  // namespace morvex::app
