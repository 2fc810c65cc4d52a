#pragma once

// What the board's painting routines produce: plain primitives in paint
// order, which a thin ImGui layer draws. Colours are the RGBA bytes the
// painter receives, used as listed.

#include <cstdint>
#include <variant>
#include <vector>

#include "app/board/board_geometry.h"

namespace morvex::app {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct LinePrim {
  Point a;
  Point b;
  float width = 1.0f;
  Rgba color;
  bool operator==(const LinePrim&) const = default;
};

struct TrianglePrim {
  Point a;
  Point b;
  Point c;
  Rgba color;
  bool operator==(const TrianglePrim&) const = default;
};

struct RectPrim {
  PointRect rect;
  Rgba color;
  bool operator==(const RectPrim&) const = default;
};

using Primitive = std::variant<LinePrim, TrianglePrim, RectPrim>;
using Primitives = std::vector<Primitive>;

}  // namespace morvex::app
