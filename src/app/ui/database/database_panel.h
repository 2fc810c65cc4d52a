#pragma once

// The body of the "Database" tab: the tab strip of the open databases and,
// for the selected one, the import checklist, the status area, the index
// build, the notices, the PGN export and the game browser; the prompt to
// open or create a database when none is open.

#include <optional>

#include "app/database/database_manager.h"
#include "app/database/panel_model.h"
#include "app/ui/database/database_panel_widgets.h"

namespace morvex::app {

class App;

// The tab as the dock draws it: draws the panel over the application's
// database manager and opens the file dialog the panel asked for.
void show_database_panel(App& app);

// Draws the panel for one frame and carries out what the user did there.
// Returns the file dialog to open (asked only while none is pending).
std::optional<PanelDialog> draw_database_panel(DatabaseManager& manager, bool dialog_pending,
                                               ManagerClock::time_point now, DatabasePanelWidgets* widgets);

// The prompt shown while no database is open; true when its button asks
// for the folder picker.
bool show_no_database_prompt(bool dialog_pending, DatabasePanelWidgets* widgets);

}  // namespace morvex::app
