#pragma once

// Which part of the window a frame must paint again. On a software renderer
// every pixel drawn costs processor time, and while engines analyse most
// frames change only the engine lines (and now and then the board's arrows
// and bar): the window keeps the last picture and repaints only the region
// of the draw lists that differ from it.
//
// A pixel outside the damage is covered, in the shown frame and in the new
// one, only by lists that sit at the same place in the drawing order with
// the same content, so it is unchanged. Everything else (a list changed,
// added, removed or moved in the order) damages the region it may paint,
// before and after.

#include <cstdint>
#include <span>
#include <vector>

namespace morvex::app {

struct DamageRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  // The smallest rectangle holding both (an empty one adds nothing).
  void add(const DamageRect& other);
  bool operator==(const DamageRect&) const = default;
};

// One draw list of a frame: who drew it (stable from frame to frame), what
// it drew (hashed) and the region it may paint (its clip rectangles).
struct DrawnList {
  const void* owner = nullptr;
  std::uint64_t hash = 0;
  DamageRect bounds;
};

class FrameDamage {
 public:
  // The region of a `width` × `height` frame made of `lists` that differs
  // from the frame last shown; this frame becomes the one shown.
  DamageRect update(std::span<const DrawnList> lists, float width, float height);
  // The next frame repaints everything (the kept picture is lost or its
  // textures changed).
  void invalidate() { whole_ = true; }

 private:
  std::vector<DrawnList> shown_;
  float width_ = 0, height_ = 0;
  bool whole_ = true;
};

}  // namespace morvex::app
