/*
 * Draws the body of the Database tab as a plain placeholder, reading no app state.
 */
#include "app/ui/database_panel.h"

#include "app/ui/app.h"
#include "app/ui/panel_placeholder.h"

namespace morvex::app {

void show_database_panel(App&) { panel_placeholder("Database"); }

}  // namespace morvex::app
