/*
 * Checks which rectangle FrameDamage reports for repainting when one frame's draw lists follow
 * another's. Each update is compared with the one before it and then becomes the shown frame
 * itself, so the order of calls decides every result.
 */
#include "app/model/frame_damage.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvex::app {
namespace {

// Three windows of a 100 × 100 frame: a background over everything, a
// panel on the left and one on the right.
const int kOwners[4] = {};  // who drew each list
const DrawnList background{&kOwners[0], 1, {0, 0, 100, 100}};
const DrawnList left{&kOwners[1], 2, {0, 0, 40, 100}};
// Bounds are two corners, not a corner and a size: this panel is 40 wide and 40 high.
const DrawnList right{&kOwners[2], 3, {60, 10, 100, 50}};

DrawnList changed(DrawnList list, std::uint64_t hash) {
  list.hash = hash;
  return list;
}

// The hash changes along with the bounds, so no case here covers a list whose bounds alone differ.
DrawnList moved(DrawnList list, DamageRect bounds) {
  list.bounds = bounds;
  list.hash += 100;
  return list;
}

TEST(FrameDamage, RepaintsOnlyWhatDiffersFromTheShownFrame) {
  struct Case {
    const char* what;
    std::vector<DrawnList> next;
    DamageRect damage;
  };
  const std::vector<DrawnList> shown{background, left, right};
  // Damage is one rectangle around old and new bounds: {60, 10, 100, 50} and {50, 60, 90, 90} give
  // {50, 10, 100, 90}.
  const Case cases[] = {
      {"the same frame again", {background, left, right}, {}},
      {"one panel's text changed", {background, left, changed(right, 9)}, {60, 10, 100, 50}},
      {"a panel moved: where it was and where it is", {background, left, moved(right, {50, 60, 90, 90})},
       {50, 10, 100, 90}},
      {"a panel closed", {background, left}, {60, 10, 100, 50}},
      {"a panel opened", {background, left, right, DrawnList{&kOwners[3], 4, {10, 10, 20, 20}}}, {10, 10, 20, 20}},
      // Same content, other order: what overlaps may now show the other one.
      {"two panels swapped in the drawing order", {background, right, left}, {0, 0, 100, 100}},
      {"a bound beyond the frame is cut at its edge", {background, left, moved(right, {60, 10, 150, 50})},
       {60, 10, 100, 50}},
  };
  for (const Case& c : cases) {
    // A fresh object per case keeps the previous case's frame out of the comparison.
    FrameDamage damage;
    damage.update(shown, 100, 100);
    EXPECT_EQ(damage.update(c.next, 100, 100), c.damage) << c.what;
  }
}

TEST(FrameDamage, RepaintsEverythingWhenThePictureIsNew) {
  const std::vector<DrawnList> frame{background, left, right};
  const DamageRect whole{0, 0, 100, 100};
  FrameDamage damage;
  EXPECT_EQ(damage.update(frame, 100, 100), whole) << "the first frame";
  EXPECT_TRUE(damage.update(frame, 100, 100).empty());
  damage.invalidate();
  EXPECT_EQ(damage.update(frame, 100, 100), whole) << "after the picture was lost";
  // The lists still end at 100, yet the added strip up to 120 must be painted too.
  EXPECT_EQ(damage.update(frame, 120, 100), (DamageRect{0, 0, 120, 100})) << "the window grew";
}

}  // namespace
}  // namespace morvex::app
