/*
 * Connects the dock's tabs to the application's panels: drawing is dispatched by tab, and the
 * questions about closing and floating are answered from the current mode. It keeps nothing but a
 * reference to the App, so the answers change as soon as the mode does, and the App must outlive
 * it.
 */
#include "app/ui/shell/main_tab_viewer.h"

#include <string>

#include "app/ui/app.h"
#include "app/ui/board/board_panel.h"
#include "app/ui/database/database_panel.h"
#include "app/ui/engine/engine_panel.h"
#include "app/ui/move_list/move_list_panel.h"
#include "app/ui/widgets/panel_placeholder.h"
#include "app/ui/training/puzzle_frame.h"
#include "app/ui/training/stats_tab.h"
#include "imgui.h"

namespace morvex::app {

void MainTabViewer::ui(Tab tab) {
  switch (tab) {
    case Tab::Board: show_board_panel(app_); break;
    case Tab::Engine: show_engine_panel(app_); break;
    case Tab::MoveList:
      // During a puzzle the moves would give the solution away.
      if (auto hidden = hidden_move_list_text(app_)) {
        centered_label(*hidden);
      } else {
        show_move_list_panel(app_);
      }
      break;
    case Tab::Database: show_database_panel(app_); break;
    case Tab::Stats: {
      // Built anew each frame with the current time; the cast is needed because the system clock's
      // tick differs between platforms.
      StatsTabView view{app_.stats_view,
                        app_.layouts.opening_panel_position,
                        app_.opening_dock_rebuild,
                        app_.context().settings_dir,
                        app_.state.opening_study,
                        app_.state.active.training_stats,
                        app_.toolbar.confirm_stats_reset,
                        app_.state.mode,
                        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now())};
      show_stats_tab(view, &app_.stats_tab_widgets);
      break;
    }
  }
}

void MainTabViewer::context_menu(Tab tab) {
  // Other tabs add no entries of their own.
  if (tab != Tab::Board) return;
  // "Reset Board" on a game without moves starts the new game at once.
  if (board_tab_context_menu(app_.state.game, app_.state.board_flipped, app_.toolbar))
    app_.state.board_game_replaced(app_.toolbar);
}

bool MainTabViewer::closeable(Tab tab) const { return is_closeable(tab, app_.state.mode); }

// The full qualification reaches the free function, which this member's name would otherwise hide.
bool MainTabViewer::allowed_in_windows(Tab tab) const { return morvex::app::allowed_in_windows(tab, app_.state.mode); }


}  // namespace morvex::app
