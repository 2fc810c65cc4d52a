#pragma once

// The body of the "Move List" tab.

namespace morvex::app {

class App;

void show_move_list_panel(App& app);

}  // namespace morvex::app
