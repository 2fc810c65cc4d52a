/*
 * Draws the browser's placeholder text, and draws nothing while no database tab is selected.
 */
#include "app/ui/browse_panel.h"

#include "app/database/database_manager.h"
#include "app/ui/panel_placeholder.h"

namespace morvex::app {

void show_browse_panel(DatabaseManager& manager) {
  if (manager.selected_tab() == nullptr) return;
  panel_placeholder("Game browser");
}

}  // namespace morvex::app
