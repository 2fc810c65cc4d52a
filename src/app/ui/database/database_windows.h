#pragma once
// The windows of the databases: the Chess.com import dialog, the summary
// window of a database (over a dimmed screen) and the "Database
// Designations" window. Each is drawn every frame while its flag is set,
// whether or not the Database tab is visible.

#include "app/database/database_manager.h"
#include "app/database/designations.h"
#include "app/ui/database/database_panel_widgets.h"

namespace morvex::app {

// The clicks of the Chess.com dialog's contents.
struct ChessComDialogClicks {
  bool start = false;
  bool close = false;
};
// The dialog's contents: user name, date range, the error and the buttons.
// Changes only the text fields and the two months.
ChessComDialogClicks show_chesscom_dialog_contents(DatabaseManager& manager, DatabasePanelWidgets* widgets);
// The "Import from Chess.com" window while chesscom_dialog_open, and what
// its buttons do (apply_chesscom_dialog).
void show_chesscom_dialog(DatabaseManager& manager, DatabasePanelWidgets* widgets);

// The summary figures or the error text and "Close".
void show_summary_contents(const SummaryContent& content, bool& summary_open, DatabasePanelWidgets* widgets);
// The dimmed screen (a click on it closes) and the summary window above it.
void show_summary_window(DatabaseManager& manager, DatabasePanelWidgets* widgets);

// The "Import Report" window of the database in import_report_window: the
// outcome of its last import, where the report file is, and every refused
// game and warning with its file, game number, line and reason. Closed by
// its close button, "Close", or when the database closes.
void show_import_report_window(DatabaseManager& manager, DatabasePanelWidgets* widgets);

// The "Database Designations" window; nothing while `open` is false.
void show_designations_window(DatabaseManager& manager, DesignationsWindowState& state, bool& open,
                              DatabasePanelWidgets* widgets = nullptr);

}  // namespace morvex::app
