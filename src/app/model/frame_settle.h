#pragma once

// When the run loop may sleep. An input often shows on screen only a frame
// or two after it arrived (a click acts when the button comes up, the dock
// applies its changes after drawing, hover and focus follow a frame later),
// so after every wake-up the loop draws until two frames in a row drew the
// same, at least kMinFrames and at most kMaxFrames, and only then sleeps.

#include <cstdint>

namespace morvex::app {

class FrameSettle {
 public:
  static constexpr int kMinFrames = 2;
  static constexpr int kMaxFrames = 12;

  // The loop woke up (input, a wake from another thread, a timer).
  void woke() { drawn_since_wake_ = 0; }
  // A frame was drawn; `frame_hash` says what it drew, `unfinished` that it
  // is known not to be the final picture (a window still measuring itself).
  void drawn(std::uint64_t frame_hash, bool unfinished = false) {
    same_as_before_ = !unfinished && drawn_since_wake_ > 0 && frame_hash == last_hash_;
    last_hash_ = frame_hash;
    ++drawn_since_wake_;
  }
  // Whether the picture has settled and the loop may wait for the next event.
  bool settled() const {
    if (drawn_since_wake_ >= kMaxFrames) return true;
    return drawn_since_wake_ >= kMinFrames && same_as_before_;
  }

 private:
  int drawn_since_wake_ = kMaxFrames;  // nothing to draw before the first wake
  std::uint64_t last_hash_ = 0;
  bool same_as_before_ = false;
};

}  // namespace morvex::app
