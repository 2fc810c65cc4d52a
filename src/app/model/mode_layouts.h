#pragma once

// Which dock layout is on screen in each mode: the main layout in Game Review;
// the opening-study layout in Opening Review and the Puzzles layout in Puzzles,
// with the main layout kept aside until the mode is left.

#include <filesystem>
#include <optional>

#include "app/model/app_mode.h"
#include "app/model/dock_state.h"
#include "app/model/opening_layout.h"

namespace morvex::app {

struct ModeLayouts {
  DockState dock;                           // the layout shown
  std::optional<DockState> saved_main_dock;  // the main layout while a mode shows its own
  PanelPosition opening_panel_position = PanelPosition::Right;

  // The layout that belongs in dock_layout.json: never a mode's own layout.
  const DockState& main_layout() const { return saved_main_dock ? *saved_main_dock : dock; }
};

// The layout half of a mode switch from `from` to `to`: leave steps of the
// old mode, then enter steps of the new one. Entering Opening Review reads
// the panel side again from the settings folder.
void switch_mode_layouts(ModeLayouts& layouts, AppMode from, AppMode to,
                         const std::optional<std::filesystem::path>& settings_dir);

// A refused Puzzles start: the main layout kept aside comes back.
void restore_main_layout(ModeLayouts& layouts);

}  // namespace morvex::app
