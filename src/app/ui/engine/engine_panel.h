#pragma once

// The body of the "Engine" tab: the slot views of the loaded engines (or an
// empty state), the save-profile row, and the engine options and engine
// profiles windows. While a Game Review runs the tab shows only its
// progress. Requests from the slot views and the windows are carried out in
// the frame they are made.

#include "app/ui/engine/analysis_grid.h"
#include "chess/position.h"

namespace morvex::app {

class App;

// EnginePanel::show with what the tab viewer supplies: the application
// (state, the Engine Line Preview switch), the board position and the piece
// images for the previews.
void show_engine_panel(App& app, const chess::Position& position, const PieceImageLookup& pieces);
void show_engine_panel(App& app);

// True while a native file dialog is open (no second one may start).
bool engine_file_dialog_pending(const App& app);

}  // namespace morvex::app
