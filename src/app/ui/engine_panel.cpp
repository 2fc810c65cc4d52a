/*
 * Fills the Engine tab with a placeholder that carries its title.
 */
#include "app/ui/engine_panel.h"

#include "app/ui/app.h"
#include "app/ui/panel_placeholder.h"

namespace morvex::app {

void show_engine_panel(App&) { panel_placeholder("Engine"); }

}  // namespace morvex::app
