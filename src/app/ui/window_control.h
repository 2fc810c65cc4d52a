#pragma once

// Commands to the native window, which has no system frame: the title strip
// and the edge band send them, the windowing layer carries them out after the
// frame (GLFW 3.3 has no native begin-move or begin-resize, so moving and
// resizing follow the pointer by hand there).

#include "app/model/window_edges.h"

namespace morvex::app {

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
};

}  // namespace morvex::app
