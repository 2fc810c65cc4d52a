// The engine slots' share of the per-frame poll, and starting a saved
// profile in a slot.

#include <array>

#include "app/ui/app.h"
#include "engine/profile_slot.h"

namespace morvex::app {

void AppState::load_profile_into_slot(EngineSlot which, const settings::EngineProfile& profile) {
  engine::load_profile_into_slot(slot(which), profile);
}

void AppState::turn_board_for_training(bool black_at_bottom) {
  if (!flipped_before_training) flipped_before_training = board_flipped;
  board_flipped = black_at_bottom;
}

void AppState::restore_board_orientation() {
  if (auto flipped = std::exchange(flipped_before_training, std::nullopt)) board_flipped = *flipped;
}

bool engine_help_hidden(const AppState& state) {
  return state.mode == AppMode::Puzzles && state.puzzle.hides_moves();
}

void AppState::poll_engines() {
  const chess::Position board = game.current_position();
  // Slot A converts its moves against the position it searches: during a
  // Game Review the position under evaluation, during a tactic scan the
  // position the scan searches, otherwise the board's.
  engine_a.poll(review_search_position().value_or(slot_a_board()));
  engine_b.poll(board);
}

void AppState::follow_board() {
  if (game.current_path == last_seen_path) return;
  last_seen_path = game.current_path;
  // Live analysis follows the board; a Game Review drives slot A itself.
  const bool analysing = engine_a.state() == engine::EngineState::Analyzing ||
                         engine_b.state() == engine::EngineState::Analyzing;
  if (!analysing || training::review_in_progress(review.status)) return;
  const chess::Position board = game.current_position();
  // A tactic scan drives slot A itself; slot B may still follow the board.
  const bool scan_owns_a = training::tactics_running(tactics);
  if (!scan_owns_a) engine_a.stop();
  engine_b.stop();
  std::array<engine::EngineSession*, 2> slots{scan_owns_a ? nullptr : &engine_a, &engine_b};
  engine::sync_engine_position(board, slots);
}

}  // namespace morvex::app
