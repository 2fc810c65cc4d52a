#pragma once

// Commands to the native window, which has no system frame: the title strip
// and the edge band send them, the windowing layer carries them out after the
// frame (GLFW 3.3 has no native begin-move or begin-resize, so moving and
// resizing follow the pointer by hand there).

#include <vector>

#include "app/model/window_edges.h"

namespace morvex::app {

// A key that went down, with the modifiers held; `key` is the windowing
// layer's key code (letters are their upper-case ASCII codes).
struct KeyPress {
  int key = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  // False when the windowing layer does not know.
  virtual bool is_maximized() const = 0;
  // Moves the window with the pointer until the primary button is released.
  virtual void start_drag() = 0;
  virtual void set_maximized(bool maximized) = 0;
  virtual void minimize() = 0;
  // Closes the window; the exit hook runs and the run loop ends.
  virtual void close() = 0;
  // Resizes the window from that edge or corner until the button is released.
  virtual void begin_resize(ResizeDirection direction) = 0;
  // Whether the windowing layer reports key presses itself (take_key_presses);
  // otherwise the frame reads them from ImGui.
  virtual bool reports_keys() const { return false; }
  // The keys that went down since the last call, in order. A press and its
  // release in one batch of events still counts (ImGui alone would miss it).
  virtual std::vector<KeyPress> take_key_presses() { return {}; }
};

}  // namespace morvex::app
