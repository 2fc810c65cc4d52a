#pragma once
// The database worker: the one thread that owns the key-value databases
// registered with it and serves DbRequests strictly one at a time, in
// arrival order.
//
// DatabaseWorker is the requester's side: it starts the thread, sends
// requests, drains replies without blocking, and at exit asks the worker to
// close every database and waits for that, within a bound. The cancel flag
// belongs to the requester: cancel() takes effect at once, while a request
// runs, and every long request sent through send() starts with it cleared.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "database/kv/db_messages.h"
#include "database/kv/move_table.h"
#include "util/channel.h"

namespace morvex::database::kv {

// The move played from a hit's position and the game's result; none when
// the game did not load or the position is its last.
struct HitMove {
  std::string_view san;
  game::GameResult result = game::GameResult::Unknown;
};

// Move statistics over the hits, in hit order: `moves[i]` belongs to
// `hits[i]`.
NextMoveStats next_move_statistics(std::span<const PositionHit> hits, std::span<const std::optional<HitMove>> moves);

// The same statistics over the moves a move table gives for the hits,
// counted by the table's SAN numbers: one pass finds each hit's move in a
// flat array (no text compared per hit), a second fills the rows' game ids
// into lists of their final size. The per-hit array is kept from one search
// to the next, so that a search over a million hits writes into memory the
// process already holds instead of faulting in fresh pages every time.
class TableMoveStatistics {
 public:
  NextMoveStats operator()(const MoveTable& table, std::span<const PositionHit> hits);

 private:
  std::vector<std::uint32_t> row_of_hit_;  // the hit's row + 1; 0: no next move
  std::vector<std::uint32_t> row_of_san_;  // by SAN number: its row + 1; 0: none yet
};

// Signalled by the worker thread as its very last act.
struct WorkerExit {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
};

// The thread body: serves requests until Shutdown or until every sender is
// gone, then closes every registered database (ignoring close errors).
void database_worker(util::Receiver<DbRequest> requests, util::Sender<DbResponse> replies,
                     std::shared_ptr<std::atomic<bool>> cancel, DatabaseOptions options = {});

class DatabaseWorker {
 public:
  static constexpr std::chrono::seconds kDefaultExitBound{10};

  // Starts the thread. `options` apply to every database it opens.
  static DatabaseWorker start(DatabaseOptions options = {});
  DatabaseWorker(DatabaseWorker&&) noexcept = default;
  // Shuts this worker down first (as the destructor does), so its
  // databases are closed before another worker may open them.
  DatabaseWorker& operator=(DatabaseWorker&& other) noexcept;
  DatabaseWorker(const DatabaseWorker&) = delete;  // one requester per worker
  DatabaseWorker& operator=(const DatabaseWorker&) = delete;
  // Shuts the worker down and waits up to kDefaultExitBound.
  ~DatabaseWorker();

  // Never blocks. Clears the cancel flag before an import or download, and
  // hands the requester's flag to a parallel import.
  void send(DbRequest request);
  std::optional<DbResponse> try_recv();
  // Waits up to `timeout` for the next reply.
  std::optional<DbResponse> recv_for(std::chrono::milliseconds timeout);
  // Asks the running import or download to stop, now.
  void cancel();
  // Sends Shutdown and waits up to `bound` until the worker has closed its
  // databases. True when it finished in time.
  bool shutdown(std::chrono::milliseconds bound = kDefaultExitBound);

 private:
  DatabaseWorker(util::Sender<DbRequest> requests, util::Receiver<DbResponse> replies,
                 std::shared_ptr<std::atomic<bool>> cancel, std::shared_ptr<WorkerExit> exit)
      : requests_(std::move(requests)), replies_(std::move(replies)), cancel_(std::move(cancel)), exit_(std::move(exit)) {}

  util::Sender<DbRequest> requests_;
  util::Receiver<DbResponse> replies_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::shared_ptr<WorkerExit> exit_;
};

}  // namespace morvex::database::kv
