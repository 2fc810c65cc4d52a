#pragma once

// Where Puzzle Mode's puzzles come from: the database worker, serving the
// key-value companion of the open database designated Puzzle (the store the
// tactic scan's puzzles reach through their database), in the worker's
// puzzle order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/database/companion_follow.h"
#include "app/database/database_manager.h"
#include "database/kv/worker_client.h"
#include "training/puzzle_mode.h"

namespace morvex::app {

// A puzzle request held back while the companion catches up (no index: the
// count); kept across frames by whoever owns the link's requests.
struct WaitingPuzzleRequest {
  std::uint64_t database = 0;
  std::optional<std::uint64_t> index;
};

// Puzzle Mode over the database worker: the puzzles of the companion of the
// database designated Puzzle (the first Puzzle entry of the client's list),
// in the worker's puzzle order. A count request first has the companion
// checked against its database, and requests wait while it catches up, so
// a session never counts a half-filled companion.
class WorkerPuzzleLink final : public training::PuzzleWorkerLink {
 public:
  WorkerPuzzleLink(database::kv::WorkerClient& client, CompanionFollower& follower,
                   std::vector<WaitingPuzzleRequest>& waiting)
      : client_(client), follower_(follower), waiting_(waiting) {}

  std::optional<training::PuzzleDatabaseRef> puzzle_database() const override;
  void request_puzzle_count(std::uint64_t database) override;
  void request_puzzle(std::uint64_t database, std::uint64_t index) override;
  std::optional<std::uint64_t> take_puzzle_count() override;
  std::vector<training::PuzzleReply> take_puzzle_replies() override;
  void set_status(std::string text, bool is_error) override;

 private:
  // Sends the requests that waited, once the companion has caught up.
  void send_waiting();

  database::kv::WorkerClient& client_;
  CompanionFollower& follower_;
  std::vector<WaitingPuzzleRequest>& waiting_;
};

}  // namespace morvex::app
