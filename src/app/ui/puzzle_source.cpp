/*
 * Supplies puzzle counts and puzzle games over two links. ManagerPuzzleSource queues each request
 * in the shared PuzzleRequests; its take methods call advance(), which collects replies, follows a
 * successful search with a game load and releases answers from the front of the queue.
 * WorkerPuzzleLink holds its requests until the follower has caught up, then hands them to the
 * client and empties the client's slots when asked. Replies are looked at only inside the take
 * calls, so the caller has to keep polling them.
 */
#include "app/ui/puzzle_source.h"

#include <utility>

#include "app/database/game_conversion.h"

namespace morvex::app {

namespace {

using Ev = database::WorkerEvent;
using Stage = PuzzleRequests::Pending::Stage;

// One game of the puzzle list: the games in id order, `index` games skipped.
database::WorkerCommand page_of_one(std::uint64_t query_id, std::uint64_t index) {
  database::WorkerCommand::Search search;
  search.query_id = query_id;
  search.offset = index;
  search.limit = 1;  // no sort: the store pages in ascending id order
  return search;
}

}  // namespace

std::string puzzle_lookup_failure(std::string_view reason) {
  return "Get puzzle by index failed: " + std::string(reason);
}

std::optional<training::PuzzleDatabaseRef> ManagerPuzzleSource::puzzle_database() const {
  const auto index = manager_.designated_tab(DatabaseDesignation::Puzzle);
  if (!index) return std::nullopt;
  const DatabaseTab& tab = manager_.tabs[*index];
  // The request methods turn this plain id back into an OpenDatabaseId.
  return training::PuzzleDatabaseRef{tab.id.value, tab.path};
}

void ManagerPuzzleSource::request_puzzle_count(std::uint64_t database) {
  const OpenDatabaseId id{database};
  const std::uint64_t query = manager_.take_request_id();
  // One row from offset 0 is enough, as the number is read from the page's total_count. After a
  // failed send nothing is queued, so no count arrives for this request.
  if (!manager_.send_kept(id, query, page_of_one(query, 0))) return;  // a send that fails is ignored
  requests_.pending.push_back({Stage::Count, PendingReply{id, query}, 0, std::nullopt});
}

void ManagerPuzzleSource::request_puzzle(std::uint64_t database, std::uint64_t index) {
  const OpenDatabaseId id{database};
  const std::uint64_t query = manager_.take_request_id();
  PuzzleRequests::Pending pending{Stage::Search, PendingReply{id, query}, index, std::nullopt};
  // A database that closed answers at once, so the session does not wait
  // for a reply that cannot come.
  if (!manager_.send_kept(id, query, page_of_one(query, index)))
    pending.answer = std::unexpected(puzzle_lookup_failure(kDatabaseNoLongerOpen));
  // Queued even when it has already failed, so that the failure waits its turn behind earlier
  // requests.
  requests_.pending.push_back(std::move(pending));
}

// The first loop moves every open request on by at most one step, in whatever order replies
// arrive; the second hands over the finished ones in request order.
void ManagerPuzzleSource::advance() {
  for (PuzzleRequests::Pending& pending : requests_.pending) {
    if (pending.answer) continue;
    if (!manager_.find_tab(pending.reply.database)) {
      // The reply will not be collected any more, so the manager is told to drop it.
      manager_.forget_kept_reply(pending.reply);
      pending.answer = std::unexpected(puzzle_lookup_failure(kDatabaseNoLongerOpen));
      continue;
    }
    auto event = manager_.take_kept_reply(pending.reply);
    // No reply yet; the next call looks again.
    if (!event) continue;
    if (const auto* found = event->get_if<Ev::SearchResult>()) {
      if (!found->result) {
        pending.answer = std::unexpected(puzzle_lookup_failure(found->result.error().display()));
      } else if (pending.stage == Stage::Count) {
        // A newer count replaces one that was not taken yet, while a failed count leaves it as it
        // was.
        requests_.count = found->result->total_count;
        pending.answer = std::unexpected(std::string());  // not a puzzle answer; dropped below
      } else if (found->result->rows.empty()) {
        pending.answer =
            std::unexpected(puzzle_lookup_failure("no puzzle found at index " + std::to_string(pending.index)));
      } else {
        // The load is a request of its own and needs a new id.
        const std::uint64_t load = manager_.take_request_id();
        database::WorkerCommand::GetGame get;
        get.request_id = load;
        get.game_id = found->result->rows.front().game_id;
        if (manager_.send_kept(pending.reply.database, load, get)) {
          pending.stage = Stage::Load;
          // From here on the entry waits for the load's reply; with the old id it would look for
          // the search's reply again.
          pending.reply.id = load;
        } else {
          pending.answer = std::unexpected(puzzle_lookup_failure(kDatabaseNoLongerOpen));
        }
      }
    } else if (const auto* loaded = event->get_if<Ev::GameLoaded>()) {
      if (!loaded->result) {
        pending.answer = std::unexpected(puzzle_lookup_failure(loaded->result.error().display()));
      } else if (!*loaded->result) {
        // The load can succeed and still hold no game, so the error and the empty value are tested
        // separately.
        pending.answer =
            std::unexpected(puzzle_lookup_failure("no puzzle found at index " + std::to_string(pending.index)));
      } else {
        game::GameRecord record = store_record_to_game(**loaded->result);
        // A puzzle needs its start position and at least one move.
        if (!record.metadata.extra_tags.contains("FEN") || record.moves.empty()) {
          pending.answer = std::unexpected(puzzle_lookup_failure("selected puzzle is invalid"));
        } else {
          pending.answer = std::move(record);
        }
      }
    }
  }
  // Answers leave in the order the requests were sent.
  while (!requests_.pending.empty() && requests_.pending.front().answer) {
    // Moved out before the pop destroys it. If the second of two requests is answered first, it
    // stays queued until the front one has its answer.
    PuzzleRequests::Pending done = std::move(requests_.pending.front());
    requests_.pending.pop_front();
    // A count entry keeps its stage to the end, so its filler answer, or its error, is never taken
    // for a puzzle.
    if (done.stage != Stage::Count) requests_.answers.push_back(std::move(*done.answer));
  }
}

std::optional<std::uint64_t> ManagerPuzzleSource::take_puzzle_count() {
  advance();
  // Swaps in an empty value, so each count is handed out once.
  return std::exchange(requests_.count, std::nullopt);
}

std::vector<training::PuzzleReply> ManagerPuzzleSource::take_puzzle_replies() {
  advance();
  return std::exchange(requests_.answers, {});
}

void ManagerPuzzleSource::set_status(std::string text, bool is_error) {
  requests_.status = StatusLine{std::move(text), is_error};
}

std::optional<training::PuzzleDatabaseRef> WorkerPuzzleLink::puzzle_database() const {
  const auto* entry = client_.first(database::kv::WorkerDesignation::Puzzle);
  if (entry == nullptr) return std::nullopt;
  return training::PuzzleDatabaseRef{entry->id.value, entry->path};
}

void WorkerPuzzleLink::request_puzzle_count(std::uint64_t database) {
  // Comes before send_waiting(), which asks whether the companion is still catching up.
  follower_.recheck();
  waiting_.push_back({database, std::nullopt});
  send_waiting();
}

void WorkerPuzzleLink::request_puzzle(std::uint64_t database, std::uint64_t index) {
  waiting_.push_back({database, index});
  send_waiting();
}

void WorkerPuzzleLink::send_waiting() {
  // Everything stays in the list, in order, until a later call finds the companion ready.
  if (follower_.catching_up()) return;
  for (const Waiting& w : waiting_) {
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
  // Sends what was held back even when no new request comes in.
  send_waiting();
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
