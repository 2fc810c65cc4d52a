#pragma once

// Puzzle Mode's puzzles read from the open database designated Puzzle, the
// database the tactic scan stores its puzzles in: the count is the number of
// its games, and puzzle i is its game with the i-th smallest id (so the order
// stays the same across runs and new puzzles come last). Each puzzle takes a
// one-game search page for its id and then the game itself; the answers come
// back in the order the requests were sent.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/database/companion_follow.h"
#include "app/database/database_manager.h"
#include "database/kv/worker_client.h"
#include "training/puzzle_mode.h"

namespace morvex::app {

// What the requests of Puzzle Mode wait for, kept across frames in the
// application state.
struct PuzzleRequests {
  struct Pending {
    enum class Stage : std::uint8_t { Count, Search, Load };
    Stage stage = Stage::Count;
    PendingReply reply;
    std::uint64_t index = 0;  // Search and Load: the puzzle asked for
    std::optional<training::PuzzleReply> answer;  // once it is known
  };
  std::deque<Pending> pending;
  std::optional<std::uint64_t> count;
  std::vector<training::PuzzleReply> answers;
  // The last status message of Puzzle Mode, for the status line.
  std::optional<StatusLine> status;
};

// The link Puzzle Mode talks to, made for the frame over the manager and the
// kept requests.
class ManagerPuzzleSource final : public training::PuzzleWorkerLink {
 public:
  ManagerPuzzleSource(DatabaseManager& manager, PuzzleRequests& requests) : manager_(manager), requests_(requests) {}

  std::optional<training::PuzzleDatabaseRef> puzzle_database() const override;
  void request_puzzle_count(std::uint64_t database) override;
  void request_puzzle(std::uint64_t database, std::uint64_t index) override;
  std::optional<std::uint64_t> take_puzzle_count() override;
  std::vector<training::PuzzleReply> take_puzzle_replies() override;
  void set_status(std::string text, bool is_error) override;

 private:
  // Takes what the stores answered and moves each request on.
  void advance();

  DatabaseManager& manager_;
  PuzzleRequests& requests_;
};

// Puzzle Mode over the database worker: the puzzles of the companion of the
// database designated Puzzle (the first Puzzle entry of the client's list),
// in the worker's puzzle order. A count request first has the companion
// checked against its database, and requests wait while it catches up, so
// a session never counts a half-filled companion.
class WorkerPuzzleLink final : public training::PuzzleWorkerLink {
 public:
  WorkerPuzzleLink(database::kv::WorkerClient& client, CompanionFollower& follower)
      : client_(client), follower_(follower) {}

  std::optional<training::PuzzleDatabaseRef> puzzle_database() const override;
  void request_puzzle_count(std::uint64_t database) override;
  void request_puzzle(std::uint64_t database, std::uint64_t index) override;
  std::optional<std::uint64_t> take_puzzle_count() override;
  std::vector<training::PuzzleReply> take_puzzle_replies() override;
  void set_status(std::string text, bool is_error) override;

 private:
  struct Waiting {
    std::uint64_t database = 0;
    std::optional<std::uint64_t> index;  // none: the count
  };
  // Sends the requests that waited, once the companion has caught up.
  void send_waiting();

  database::kv::WorkerClient& client_;
  CompanionFollower& follower_;
  std::vector<Waiting> waiting_;
};

// The first answer's text when a puzzle cannot be delivered.
std::string puzzle_lookup_failure(std::string_view reason);

}  // namespace morvex::app
