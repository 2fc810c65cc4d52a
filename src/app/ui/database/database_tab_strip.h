#pragma once
// The row of database tabs at the top of the Database tab, with each tab's
// context menu and the "(+)" button that opens or creates a database.

#include <cstddef>
#include <optional>

#include "app/database/database_manager.h"
#include "app/database/panel_model.h"
#include "app/ui/database/database_panel_widgets.h"

namespace morvex::app {

// What the strip asks for this frame: the select and close requests (carried
// out by the caller after the strip) and a file dialog to open.
struct TabStripFrame {
  TabStripRequests requests;
  std::optional<PanelDialog> dialog;
};

// Draws one framed tab per open database, wrapping onto further lines. A
// click selects a tab, its "×" closes it, a secondary click opens its menu
// (which acts on that tab at once, except Close).
TabStripFrame show_database_tab_strip(DatabaseManager& manager, bool dialog_pending, DatabasePanelWidgets* widgets);

// The body of a tab's context menu; returns the file dialog it asked for.
std::optional<PanelDialog> database_tab_context_menu(TabStripRequests& requests, std::size_t index,
                                                     DatabaseManager& manager, bool dialog_pending,
                                                     DatabaseDesignation designation, bool export_running,
                                                     DatabasePanelWidgets* widgets);

}  // namespace morvex::app
