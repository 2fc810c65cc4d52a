// BrowsePanel: the multi-selection of game lines and the row click that
// asks for a game's detail.

#include <algorithm>

#include "app/browser/browse_panel.h"

namespace morvex::app {

// Only the multi-selection and the drag state go; selected_game_id and the loaded detail stay as
// they are.
void BrowsePanel::clear_selection() {
  selected_ids.clear();
  selection_anchor.reset();
  selection_cursor.reset();
  drag_start_row.reset();
  drag_selecting = false;
}

void BrowsePanel::select_only(std::size_t row, std::uint64_t game_id) {
  selected_ids.clear();
  selected_ids.insert(game_id);
  selection_anchor = row;
  selection_cursor = row;
}

// Replaces the selection with the rows between both ends, in either order: 7 and 3 take rows 3 to
// 7. On a page of 50 rows, 40 and 60 take 40 to 49, while 60 and 70 leave lo above hi, so nothing
// is selected.
void BrowsePanel::select_range(std::size_t a, std::size_t b) {
  selected_ids.clear();
  if (!page || page->rows.empty()) return;
  const std::size_t n = page->rows.size();
  // An end left from a longer page stops at the last row.
  const std::size_t lo = std::min(a, b);
  const std::size_t hi = std::min(std::max(a, b), n - 1);
  for (std::size_t row = lo; row <= hi; ++row) selected_ids.insert(page->rows[row].game_id);
}

void BrowsePanel::toggle_selected(std::size_t row, std::uint64_t game_id) {
  // erase returns how many ids it removed, so 0 means the game was not selected yet and is added.
  if (!selected_ids.erase(game_id)) selected_ids.insert(game_id);
  selection_anchor = row;
  selection_cursor = row;
}

void BrowsePanel::handle_row_response(const RowResponse& response, std::size_t row, std::uint64_t game_id,
                                      const ModifierKeys& modifiers, BrowseTabLink& tab,
                                      std::uint64_t& next_request_id) {
  if (response.clicked) {
    if (modifiers.shift) {
      if (!selected_ids.empty()) {
        // The anchor is not moved, so further shift clicks pivot on the same row: with anchor 4,
        // clicks on 9 and then 2 select 4 to 9, then 2 to 4.
        select_range(selection_anchor.value_or(0), row);
        selection_cursor = row;
      } else {
        select_only(row, game_id);
        drag_selecting = false;
        drag_start_row.reset();
      }
    } else if (modifiers.ctrl) {
      toggle_selected(row, game_id);
    } else {
      select_only(row, game_id);
      drag_selecting = false;
      drag_start_row.reset();
      selected_game_id = game_id;
      detail_game.reset();
      const std::uint64_t id = next_request_id++;
      tab.send(database::WorkerCommand::GetGame{id, game_id});
      // A later plain click overwrites this, so it names the newest request.
      pending_detail_request = id;
    }
  }
  // With ctrl held no drag starts, because select_only would throw away the toggled set.
  if (response.drag_started && !modifiers.ctrl) {
    drag_selecting = true;
    drag_start_row = row;
    select_only(row, game_id);
  }
  // The range is rebuilt from the start row, so moving back shrinks it: start 5, hover 9 and then
  // 7 leaves 5 to 7.
  if (drag_selecting && response.hovered) {
    select_range(drag_start_row.value_or(row), row);
    selection_cursor = row;
  }
}

void BrowsePanel::select_for_row_menu(std::size_t row, std::uint64_t game_id) {
  // A row inside the selection keeps the whole selection for the menu.
  if (selected_ids.contains(game_id)) return;
  select_only(row, game_id);
  drag_selecting = false;
  drag_start_row.reset();
}

void BrowsePanel::apply_selection_keys(const SelectionKeys& keys) {
  const std::size_t n = page ? page->rows.size() : 0;
  if (n > 0) {
    // The cursor may come from a longer page, so the row above it is checked against n as well.
    if (keys.shift_up && selection_cursor && *selection_cursor > 0 && *selection_cursor - 1 < n) {
      const std::size_t row = *selection_cursor - 1;
      selected_ids.insert(page->rows[row].game_id);
      selection_cursor = row;
    }
    if (keys.shift_down) {
      const std::size_t cursor = selection_cursor.value_or(0);
      if (cursor + 1 < n) {
        selected_ids.insert(page->rows[cursor + 1].game_id);
        selection_cursor = cursor + 1;
      }
    }
  }
  // This stands outside the row check so that a drag also ends when the page is empty.
  if (drag_selecting && keys.pointer_released) drag_selecting = false;
}

}  // namespace morvex::app
