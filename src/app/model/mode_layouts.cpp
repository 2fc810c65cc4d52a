/*
 * Swaps the dock on screen at a mode change, undoing the old mode before entering the new one, so
 * a direct move between Opening Review and Puzzles sets aside the restored main layout and not the
 * other mode's.
 */
#include "app/model/mode_layouts.h"

#include "app/model/dock_layout.h"

namespace morvex::app {

void switch_mode_layouts(ModeLayouts& layouts, AppMode from, AppMode to,
                         const std::optional<std::filesystem::path>& settings_dir) {
  if (from == to) return;
  if (from == AppMode::OpeningReview) {
    layouts.dock = layouts.saved_main_dock ? std::move(*layouts.saved_main_dock) : default_dock_state();
    // Moving out of an optional leaves it engaged, so without this reset main_layout() would
    // return the moved-from dock.
    layouts.saved_main_dock.reset();
  } else if (from == AppMode::Puzzles) {
    restore_main_layout(layouts);
  }
  if (to == AppMode::OpeningReview) {
    layouts.saved_main_dock = layouts.dock;
    layouts.opening_panel_position = load_opening_layout(settings_dir);
    layouts.dock = build_opening_dock(layouts.opening_panel_position);
  } else if (to == AppMode::Puzzles) {
    layouts.saved_main_dock = layouts.dock;
    layouts.dock = puzzle_dock_state();
  }
}

void restore_main_layout(ModeLayouts& layouts) {
  if (layouts.saved_main_dock) layouts.dock = std::move(*layouts.saved_main_dock);
  layouts.saved_main_dock.reset();
}

}  // namespace morvex::app
