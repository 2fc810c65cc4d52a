#pragma once

// The body of the "Engine" tab.

namespace morvex::app {

class App;

void show_engine_panel(App& app);

}  // namespace morvex::app
