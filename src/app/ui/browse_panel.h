#pragma once
// The game browser of the selected database, drawn in the rest of the
// Database tab.

namespace morvex::app {

class DatabaseManager;

// Draws the browser of the selected database in the current window's
// remaining space; nothing without a selected database.
void show_browse_panel(DatabaseManager& manager);

}  // namespace morvex::app
