/*
 * Finds the one rectangle to repaint by comparing draw lists, index by index, with those
 * remembered from the previous update.
 */
#include "app/model/frame_damage.h"

#include <algorithm>

namespace morvex::app {

void DamageRect::add(const DamageRect& other) {
  if (other.empty()) return;
  if (empty()) {
    *this = other;
    return;
  }
  x0 = std::min(x0, other.x0);
  y0 = std::min(y0, other.y0);
  x1 = std::max(x1, other.x1);
  y1 = std::max(y1, other.y1);
}

DamageRect FrameDamage::update(std::span<const DrawnList> lists, float width, float height) {
  const DamageRect whole{0, 0, width, height};
  DamageRect damage;
  if (whole_ || width != width_ || height != height_) {
    damage = whole;
  } else {
    const auto same = [](const DrawnList& a, const DrawnList& b) {
      return a.owner == b.owner && a.hash == b.hash && a.bounds == b.bounds;
    };
    // Running to the longer count catches lists added or dropped at the end. The old bounds are
    // added as well, so that pixels a list has left are repainted.
    for (std::size_t i = 0; i < std::max(lists.size(), shown_.size()); ++i) {
      if (i < lists.size() && i < shown_.size() && same(lists[i], shown_[i])) continue;
      if (i < lists.size()) damage.add(lists[i].bounds);
      if (i < shown_.size()) damage.add(shown_[i].bounds);
    }
    damage = {std::max(damage.x0, 0.0f), std::max(damage.y0, 0.0f), std::min(damage.x1, width),
              std::min(damage.y1, height)};
    // Clamping can invert a rectangle: x from 900 to 950 in a window 800 wide becomes 900 to 800,
    // which is reset to zeros.
    if (damage.empty()) damage = {};
  }
  shown_.assign(lists.begin(), lists.end());
  width_ = width;
  height_ = height;
  whole_ = false;
  return damage;
}

}  // namespace morvex::app
