#pragma once
// The application's end of the database worker: the list of databases
// registered with the worker (each with its role), the requests the training
// features send and the slots their replies land in.
//
// Companion stores: while a columnar database is designated Puzzle (or
// Openings), the program keeps a key-value copy of its games in the folder
// "kv" inside the database's folder and registers that copy here, so the
// worker's puzzle and repertoire requests have a store to answer from. The
// copy follows its database in the database's id order: when it holds fewer
// games than the database, the games it lacks are added at its end
// (`companion_fill`). It is derived data: the columnar database stays the
// only copy the user edits.
//
// Replies carry no request number, but the worker answers every request it
// is sent here exactly once and in the order sent, so each reply belongs to
// the oldest request still waiting; that is how a worker error is told apart
// (a failed registration, a failed save, a puzzle that cannot be delivered).
// Runs on the thread that owns the client (the user-interface thread).

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/kv/database_worker.h"
#include "game/game_record.h"

namespace morvex::database::kv {

// The worker list's own role of a database.
enum class WorkerDesignation : std::uint8_t { General = 0, OpeningTree = 1, Puzzle = 2 };

struct WorkerDatabaseEntry {
  std::filesystem::path path;
  std::optional<std::string> last_error;  // the last worker error that named it
  DatabaseId id;
  DatabaseInfo info;  // the game count is kept up to date by the client
  bool search_enabled = false;
  WorkerDesignation designation = WorkerDesignation::General;
  // The worker has reported the game count since the registration.
  bool count_known = false;
  // Saves sent and not answered yet.
  std::uint32_t saves_waiting = 0;
};

inline constexpr const char* kCompanionFolderName = "kv";

// The companion folder of the columnar database in `database_folder`.
std::filesystem::path companion_folder(const std::filesystem::path& database_folder);

// The games [offset, offset + count) of the database, in its id order, that
// a companion holding `companion_games` of its `database_games` lacks; none
// when it lacks nothing.
struct CompanionFill {
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
  bool operator==(const CompanionFill&) const = default;
};
std::optional<CompanionFill> companion_fill(std::uint64_t companion_games, std::uint64_t database_games);

// One answer to a puzzle request: the record, or the worker's error text.
using PuzzleAnswer = std::expected<game::GameRecord, std::string>;

class WorkerClient {
 public:
  // Starts the worker thread; `options` apply to every database it opens.
  static WorkerClient start(DatabaseOptions options = {});
  explicit WorkerClient(DatabaseWorker worker) : worker_(std::move(worker)) {}

  // Registered databases, in registration order.
  const std::vector<WorkerDatabaseEntry>& entries() const { return entries_; }
  // The first entry with this role, or the entry with this id.
  const WorkerDatabaseEntry* first(WorkerDesignation designation) const;
  const WorkerDatabaseEntry* find(DatabaseId id) const;

  // Registers the store in `folder` under an id never given before in this
  // client (the store is created when the folder holds none; its parent
  // must exist) and asks for its game count.
  DatabaseId register_database(std::filesystem::path folder, WorkerDesignation designation);
  // Whether the entry takes part in position statistics (General entries).
  void set_search_enabled(DatabaseId id, bool enabled);
  // Closes the store in the worker and drops its entry; replies still on
  // their way for it are dropped.
  void unregister(DatabaseId id);

  // Store records as new games (their ids are ignored); the entry's game
  // count grows when the worker confirms. Requests for an id that is not
  // registered are not sent.
  void save_game(DatabaseId id, game::GameRecord record);
  void save_games(DatabaseId id, std::vector<game::GameRecord> records);

  // Puzzle Mode's requests: the count goes to `puzzle_count_slot`, each
  // puzzle (or the worker's error text) to `delivered_puzzles` in order.
  void request_puzzle_count(DatabaseId id);
  void request_puzzle(DatabaseId id, std::uint64_t index);

  // The repertoire's requests to an OpeningTree store. A line is stored as a
  // new game (`extends` false: SaveGame) or as the continuation of a line the
  // store holds (AddToOpeningTree); each outcome, the stored game's id or the
  // worker's error text, goes to `line_saves` in request order. The lines the
  // store holds go to `opening_lines_slot`.
  void add_opening_line(DatabaseId id, game::GameRecord record, bool extends);
  void load_opening_lines(DatabaseId id);
  // Position statistics of several databases: the worker answers each one
  // and then once more to say it is done; the answers are not kept.
  void request_position_stats(std::vector<DatabaseId> ids, std::string fen);
  void delete_games(DatabaseId id, std::vector<std::uint64_t> game_ids);

  // Takes every reply that has arrived, without blocking.
  void poll();

  // Whether requests sent here still wait for their replies.
  bool waiting() const { return !awaited_.empty(); }
  // Whether a request for this database (its close included) still waits:
  // once none does, the worker has let go of the store.
  bool waiting_for(DatabaseId id) const;

  std::optional<std::uint64_t> puzzle_count_slot;
  std::vector<PuzzleAnswer> delivered_puzzles;
  std::deque<std::expected<std::uint64_t, std::string>> line_saves;
  std::optional<std::vector<game::GameRecord>> opening_lines_slot;
  // The last message for the user (a worker error other than a puzzle's);
  // `status_raised` is set with it and cleared by whoever shows it.
  std::string status_message;
  bool status_is_error = false;
  bool status_raised = false;

 private:
  enum class Awaited : std::uint8_t {
    Registration,
    EntryCount,
    Close,
    Save,
    PuzzleCount,
    Puzzle,
    OpeningLine,
    OpeningLines,
    Stats,
    Delete
  };
  struct Sent {
    Awaited kind;
    DatabaseId id;
  };

  WorkerDatabaseEntry* find_entry(DatabaseId id);
  void send(DbRequest request, Awaited kind, DatabaseId id);
  void take(DbResponse reply, const Sent& sent);
  void failed(const Sent& sent, std::string message);

  DatabaseWorker worker_;
  std::vector<WorkerDatabaseEntry> entries_;
  std::deque<Sent> awaited_;
  std::uint64_t next_id_ = 1;
};

}  // namespace morvex::database::kv
