#pragma once

// What the dock area asks of the application for each tab it shows.

#include "app/model/dock_state.h"

namespace morvex::app {

class TabViewer {
 public:
  virtual ~TabViewer() = default;
  // Draws the tab's body into the current ImGui child area.
  virtual void ui(Tab tab) = 0;
  // The application's own entries at the top of the tab's context menu.
  virtual void context_menu(Tab tab) = 0;
  virtual bool closeable(Tab tab) const = 0;
  virtual bool allowed_in_windows(Tab tab) const = 0;
};

}  // namespace morvex::app
