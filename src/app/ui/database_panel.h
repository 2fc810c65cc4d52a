#pragma once

// The body of the "Database" tab.

namespace morvex::app {

class App;

void show_database_panel(App& app);

}  // namespace morvex::app
