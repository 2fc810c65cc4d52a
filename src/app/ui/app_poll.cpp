// The frame's poll of everything background work produced, in its order.

#include "app/ui/app.h"

namespace morvex::app {

void AppState::poll(ToolbarState& toolbar) {
  // The engines first, so a game loaded or a move played below is followed
  // by analysing slots in this same poll.
  poll_engines();
  poll_databases(toolbar);
  follow_board();
}

}  // namespace morvex::app
