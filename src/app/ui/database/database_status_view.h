#pragma once
// The selected database's work in the Database tab: the import checklist
// (loading games, building the index, the summary statistics) and the status
// area (a running import or Chess.com download with its cancel button, or,
// when idle, the import controls and the last outcomes).

#include <optional>

#include "app/database/database_manager.h"
#include "app/database/panel_model.h"
#include "app/ui/database/database_panel_widgets.h"

namespace morvex::app {

// The checklist of a tab with a load record; draws nothing without one.
void show_load_progress(const DatabaseTab& tab, ManagerClock::time_point now);
// One step's row: its mark, its name and, from 6 seconds on, its time.
void show_load_step_row(const LoadStepState& state, int step, ManagerClock::time_point now);

// What the import controls were asked for this frame.
struct ImportControlsClicks {
  bool import_pgn = false;  // open the PGN files dialog
  bool chesscom = false;    // open the Chess.com dialog
};
// "📥 Import PGN" and "☁ Import Chess.com", both disabled while a file
// dialog is pending.
ImportControlsClicks show_import_controls(bool dialog_pending, DatabasePanelWidgets* widgets);
// "After import:" Do Nothing / Move / Copy.
void show_after_import_choice(AfterImportAction& action);

// The status area of the selected tab. Returns the file dialog the import
// controls asked for; a click on "☁ Import Chess.com" opens that dialog.
std::optional<PanelDialog> show_status_area(DatabaseManager& manager, DatabaseTab& tab, bool dialog_pending,
                                            DatabasePanelWidgets* widgets);

}  // namespace morvex::app
