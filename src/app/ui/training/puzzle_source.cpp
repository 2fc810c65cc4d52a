/*
 * Keeps puzzle requests in a list owned by the caller and passes them to the database client once
 * the companion has caught up. Both take calls retry that list before collecting, so polling for
 * answers also releases requests held back earlier.
 */
#include "app/ui/training/puzzle_source.h"

#include <utility>


namespace morvex::app {

std::optional<training::PuzzleDatabaseRef> WorkerPuzzleLink::puzzle_database() const {
  const auto* entry = client_.first(database::kv::WorkerDesignation::Puzzle);
  if (entry == nullptr) return std::nullopt;
  return training::PuzzleDatabaseRef{entry->id.value, entry->path};
}

void WorkerPuzzleLink::request_puzzle_count(std::uint64_t database) {
  // Comes before send_waiting, so that a catch-up begun by the recheck can hold this count back.
  follower_.recheck();
  waiting_.push_back({database, std::nullopt});
  send_waiting();
}

void WorkerPuzzleLink::request_puzzle(std::uint64_t database, std::uint64_t index) {
  waiting_.push_back({database, index});
  send_waiting();
}

void WorkerPuzzleLink::send_waiting() {
  // Returning here leaves the list whole and in order for a later call.
  if (follower_.catching_up()) return;
  for (const WaitingPuzzleRequest& w : waiting_) {
    const database::kv::DatabaseId id{w.database};
    if (w.index) {
      client_.request_puzzle(id, *w.index);
    } else {
      client_.request_puzzle_count(id);
    }
  }
  waiting_.clear();
}

std::optional<std::uint64_t> WorkerPuzzleLink::take_puzzle_count() {
  send_waiting();
  // Emptying the slot hands each count out once.
  return std::exchange(client_.puzzle_count_slot, std::nullopt);
}

std::vector<training::PuzzleReply> WorkerPuzzleLink::take_puzzle_replies() {
  send_waiting();
  return std::exchange(client_.delivered_puzzles, {});
}

void WorkerPuzzleLink::set_status(std::string text, bool is_error) {
  client_.status_message = std::move(text);
  client_.status_is_error = is_error;
  client_.status_raised = true;
}

}  // namespace morvex::app
