#include "app/model/frame_settle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace morvex::app {
namespace {

TEST(FrameSettle, DrawsAfterEachWakeUntilTwoFramesAgree) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> frames;  // what each frame after the wake drew
    std::size_t drawn_before_sleep;
  };
  const Case cases[] = {
      {"nothing changed: two frames", {7, 7, 7}, 2},
      // A click that shows only on the third frame (acted on at release,
      // applied after drawing) is drawn before the loop sleeps.
      {"change shows late", {7, 8, 9, 9, 9}, 4},
      {"first frame differs, then stable", {8, 9, 9}, 3},
      {"never settles: capped", std::vector<std::uint64_t>(20, 0), FrameSettle::kMaxFrames},
  };
  for (const auto& c : cases) {
    FrameSettle s;
    s.woke();
    std::size_t drawn = 0;
    std::uint64_t varying = 100;
    for (std::uint64_t h : c.frames) {
      if (s.settled()) break;
      s.drawn(c.frames.size() == 20 ? varying++ : h);
      ++drawn;
    }
    EXPECT_TRUE(s.settled()) << c.what;
    EXPECT_EQ(drawn, c.drawn_before_sleep) << c.what;
  }
}

TEST(FrameSettle, AFrameWithAWindowStillAppearingIsNeverTheLast) {
  FrameSettle s;
  s.woke();
  s.drawn(7);
  s.drawn(7, true);  // same pixels, but a window was measuring itself
  EXPECT_FALSE(s.settled());
  s.drawn(8);
  s.drawn(8);
  EXPECT_TRUE(s.settled());
}

}  // namespace
}  // namespace morvex::app
