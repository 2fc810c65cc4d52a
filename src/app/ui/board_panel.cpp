/*
 * Fills the Board tab with a placeholder and leaves App unused.
 */
#include "app/ui/board_panel.h"

#include "app/ui/app.h"
#include "app/ui/panel_placeholder.h"

namespace morvex::app {

void show_board_panel(App&) { panel_placeholder("Board"); }

}  // namespace morvex::app
