#pragma once
// The game browser of the selected database, drawn inside the Database tab:
// error row, filter bar, position search status and move statistics, the
// result table with its row and background menus, the pager, the game
// detail and the delete confirmations.

#include <cstdint>
#include <string>

#include "app/browser/browse_panel.h"

namespace morvex::app {

class DatabaseManager;
struct DatabaseTab;

// Draws the browser of the selected database in the current window's
// remaining space, and the confirmation of a deletion of selected games
// that a row menu asked for. Nothing without a selected database. Requests
// the browser records (a game to load, a move to play, a row action) are
// carried out by the application's poll on the next frame.
void show_browse_panel(DatabaseManager& manager);

// One browser for one frame (show_browse_panel lends it the selected tab's
// browser): applies the replies queued on `tab`, sends what its state calls
// for and draws it.
void show_browser(BrowsePanel& panel, DatabaseTab& tab, std::uint64_t& next_request_id, bool auto_search_outstanding,
                  bool clipboard_has_games);

// The same over the browser's view of its tab (benchmarks draw a browser
// without a store this way).
void show_browser(BrowsePanel& panel, BrowseTabLink& link, std::uint64_t& next_request_id,
                  bool auto_search_outstanding, bool clipboard_has_games);

// The browser's view of its tab for one call.
BrowseTabLink browse_tab_link(DatabaseTab& tab);

// The date field: label, free text "YYYY.MM.DD" and a calendar popup that
// writes a picked day into the text. `id` keys the popup and its memory.
// `drawn`, when given, records the field's controls ("calendar:<id>",
// "day:<n>", "month:<n>", "clear").
void date_input(const char* id, std::string& text, const char* label, BrowsePanel* drawn = nullptr);

}  // namespace morvex::app
