#pragma once
// The state the training features share on the user-interface thread: the
// application's end of the database worker (its client, started at the first
// use, with the worker-database list), the repertoire line lists the move
// list marks against, the training statistics with their file, the line the
// move list queued for the repertoire, and the status message of these
// features (the frame moves it to the status line). Lives for the whole run.
//
// The line lists come from the key-value store registered as OpeningTree
// (the companion of the Openings database) while one is registered: read
// again whenever its game count changes, and a line added through the worker
// joins them when the worker confirms it. Without such a store they follow
// the database manager's cached lines of the Openings database.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/database/companion_follow.h"
#include "app/database/database_manager.h"
#include "database/kv/worker_client.h"
#include "game/game_node.h"
#include "game/game_state.h"
#include "training/repertoire_lines.h"
#include "training/training_stats.h"

namespace morvex::app {

// A line the move list queued for adding to the repertoire.
struct PendingRepertoireLine {
  game::LineSide side = game::LineSide::Both;
  game::NodePath path;
  // Create a new line even where the moves continue a shorter line (the
  // menu's "Create new line"); otherwise such a line is extended in place.
  bool create = false;
  bool operator==(const PendingRepertoireLine&) const = default;
};

class ActiveState {
 public:
  ActiveState() = default;
  // `worker_options` apply to every database the worker opens (tests use
  // small index thresholds).
  explicit ActiveState(database::kv::DatabaseOptions worker_options) : worker_options_(std::move(worker_options)) {}

  // The database worker's client; the worker thread starts at the first call.
  database::kv::WorkerClient& client();
  bool client_started() const { return client_.has_value(); }
  // The first registered database with the role, none before the worker
  // started.
  const database::kv::WorkerDatabaseEntry* worker_entry(database::kv::WorkerDesignation designation) const;

  // Once per frame: takes the worker's replies (stored lines join the lists,
  // a failure's text goes to the status message), and reads the OpeningTree
  // store's lines again when its game count changed.
  void poll_worker_replies();
  // One position-statistics request per new position (FEN) to the General
  // databases that take part in searches, none within 300 ms of the last.
  void request_position_stats(const std::string& fen, std::chrono::steady_clock::time_point now);

  // What the lines prepare after `moves`, and where a main line leaves them
  // (nothing without lines).
  training::RepertoireContinuations repertoire_continuations(const std::vector<std::string>& moves) const;
  std::pair<bool, std::uint64_t> repertoire_deviation_ply(const std::vector<std::string>& moves) const;

  // Stores the queued line (taken from the slot) in the OpeningTree store:
  // an exact duplicate of a line, or of one still on its way, is refused
  // with "This line already exists in the Opening Database."; a line that
  // continues a shorter one is sent as its continuation and takes its place
  // in the lists, any other is appended; either only when the worker
  // confirms it. Without an OpeningTree store the line is dropped.
  void add_current_line_to_repertoire(const game::GameNode& root);

  bool stats_requests_enabled = true;
  training::PositionStatsThrottle stats_throttle;
  // Keeps the Openings database's key-value companion registered as the
  // OpeningTree store and filled from it.
  CompanionFollower openings_companion{DatabaseDesignation::Openings, database::kv::WorkerDesignation::OpeningTree};

  training::RepertoireLineLists lines;
  training::TrainingStats training_stats;
  std::string status_message;
  bool status_is_error = false;
  // Raised whenever status_message is written; the frame moves the message
  // to the status line and clears it.
  bool status_raised = false;
  std::optional<PendingRepertoireLine> pending_repertoire_line;

  void set_status(std::string text, bool is_error);

  // Without an OpeningTree store, the line lists follow the Openings
  // database's lines as the database manager last read them.
  void follow_cached_lines(const DatabaseManager& manager);

  // Index of the first main-line move of `game` that leaves every line;
  // none while the main line stays inside some line, or without lines.
  std::optional<std::size_t> main_line_deviation(const game::GameState& game) const;

  // The statistics file of the Openings database's folder is read once per
  // run, before the first use of the statistics with that folder known, and
  // this run's statistics are continued on top of it. An unreadable file is
  // set aside (its new name in the status message) so that no save destroys
  // it.
  void continue_training_stats(const std::filesystem::path& openings_folder);
  // Writes the statistics into the folder (temporary file and rename); a
  // failure goes to the status message.
  void save_training_stats(const std::filesystem::path& openings_folder);

 private:
  // A line sent to the worker, waiting for its outcome.
  struct LineOnItsWay {
    std::vector<std::string> moves;
    game::LineSide side = game::LineSide::Both;
    std::optional<std::vector<std::string>> extends;  // the moves of the line it continues
  };
  void take_line_outcomes();
  void reload_tree_lines();

  database::kv::DatabaseOptions worker_options_;
  std::optional<database::kv::WorkerClient> client_;
  std::deque<LineOnItsWay> lines_on_their_way_;
  // The OpeningTree store, and its game count that the lists account for
  // (the count when they were read, plus the lines stored since).
  std::optional<std::pair<database::kv::DatabaseId, std::uint64_t>> tree_lines_read_for_;
  std::optional<std::uint64_t> followed_generation_;
  bool training_stats_read_ = false;
  bool training_stats_blocked_ = false;  // the unreadable file is still in place
};

}  // namespace morvex::app
