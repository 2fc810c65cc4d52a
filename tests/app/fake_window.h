#pragma once

// The window commands of a frame, recorded instead of carried out, for tests
// that run App::update without a real window.

#include <vector>

#include "app/ui/shell/window_control.h"

namespace morvex::app::testing {

class FakeWindow final : public WindowControl {
 public:
  bool maximized = false;
  int drags = 0, minimizes = 0, closes = 0;
  std::vector<bool> maximize_requests;
  std::vector<ResizeDirection> resizes;
  bool is_maximized() const override { return maximized; }
  void start_drag() override { ++drags; }
  void set_maximized(bool m) override { maximize_requests.push_back(m); }
  void minimize() override { ++minimizes; }
  void close() override { ++closes; }
  void begin_resize(ResizeDirection d) override { resizes.push_back(d); }
};

}  // namespace morvex::app::testing
