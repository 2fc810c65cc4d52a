#pragma once

// The resize band along the window's edges: the matching cursor while the
// pointer is within 5 points of an edge or corner, and a press there begins a
// resize in that direction.

#include "app/ui/shell/window_control.h"

namespace morvex::app {

void window_edge_resize(WindowControl& window);

}  // namespace morvex::app
