// The engine slots' share of the per-frame poll, and starting a saved
// profile in a slot.

#include <array>

#include "app/ui/app.h"
#include "engine/profile_slot.h"

namespace morvex::app {

void AppState::load_profile_into_slot(EngineSlot which, const settings::EngineProfile& profile) {
  engine::load_profile_into_slot(slot(which), profile);
}

void AppState::poll_engines() {
  const chess::Position board = game.current_position();
  engine_a.poll(board);
  engine_b.poll(board);

  // A run waiting for slot A would wait forever once its engine has failed
  // to start or ended: it fails with the slot's own error text instead.
  if (std::holds_alternative<ReviewWaitingForEngine>(review.state) &&
      engine_a.state() == engine::EngineState::Error) {
    review.state = ReviewFailed{engine_a.state_error()};
  }
}

void AppState::follow_board() {
  if (game.current_path == last_seen_path) return;
  last_seen_path = game.current_path;
  // Live analysis follows the board; a Game Review drives slot A itself.
  const bool analysing = engine_a.state() == engine::EngineState::Analyzing ||
                         engine_b.state() == engine::EngineState::Analyzing;
  if (!analysing || review_in_progress(review.state)) return;
  const chess::Position board = game.current_position();
  engine_a.stop();
  engine_b.stop();
  std::array<engine::EngineSession*, 2> slots{&engine_a, &engine_b};
  engine::sync_engine_position(board, slots);
}

}  // namespace morvex::app
