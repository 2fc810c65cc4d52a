#pragma once

// The body of the "Board" tab.

namespace morvex::app {

class App;

void show_board_panel(App& app);

}  // namespace morvex::app
