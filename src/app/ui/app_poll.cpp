// The frame's poll of everything background work produced, in its order.

#include "app/ui/app.h"

#include "app/move_list/header_fields.h"

namespace morvex::app {

void AppState::poll(ToolbarState& toolbar) {
  // The engines first, so a game loaded or a move played below is followed
  // by analysing slots in this same poll.
  poll_engines();
  poll_databases(toolbar);
  follow_board();
}

void AppState::board_game_replaced(ToolbarState& toolbar) {
  move_list_nodes.clear();
  move_list_header = {};
  move_list_edit = {};
  move_list::forget_board_game(move_list_save);
  if (toolbar.header_editor_open) move_list::fill_header_editor(toolbar, game.metadata);
}

}  // namespace morvex::app
