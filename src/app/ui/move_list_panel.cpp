/*
 * Draws the tab's title as a placeholder and reads no application state.
 */
#include "app/ui/move_list_panel.h"

#include "app/ui/app.h"
#include "app/ui/panel_placeholder.h"

namespace morvex::app {

void show_move_list_panel(App&) { panel_placeholder("Move List"); }

}  // namespace morvex::app
