#pragma once

// A window that does nothing, for frames of the application drawn headless.

#include "app/ui/shell/window_control.h"

namespace morvex::app::testing {

class NoWindow final : public WindowControl {
 public:
  bool is_maximized() const override { return false; }
  void start_drag() override {}
  void set_maximized(bool) override {}
  void minimize() override {}
  void close() override {}
  void begin_resize(ResizeDirection) override {}
};

}  // namespace morvex::app::testing
