#pragma once
// Keeps the key-value companion of a designated columnar database in step
// with it: while an open database holds the designation, its companion (the
// folder "kv" inside it) is registered with the database worker's client;
// when the database closes the companion is closed and dropped from the
// client's list. Whenever the companion holds fewer games than its database,
// the games it lacks (the database's later games in id order) are read from
// the database a page at a time and stored in it, so every game added to the
// database, by any path, reaches the companion.
//
// Adding at the end only holds while the database loses no game: once a game
// is deleted or replaced, the companion's games no longer line up with the
// database's, and the deleted game would live on in it (a deleted repertoire
// line still marked and trained). So the companion is rebuilt: closed, its
// folder removed once the worker has let go of it, registered again (empty,
// under a new id) and filled from the start. That happens when the database
// reports a delete or an update, when the companion holds more games than
// its database (a delete whose rebuild a closed program never finished), and
// a database that loses the designation while it stays open loses its
// companion too (what is done to it meanwhile is not followed).
// One step per frame on the user-interface thread.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/database/database_manager.h"
#include "database/kv/worker_client.h"

namespace morvex::app {

// Games read from the database and stored in the companion in one step.
inline constexpr std::uint64_t kCompanionFillPage = 200;

class CompanionFollower {
 public:
  CompanionFollower(DatabaseDesignation designation, database::kv::WorkerDesignation role)
      : designation_(designation), role_(role) {}

  void step(DatabaseManager& manager, database::kv::WorkerClient& client);

  // The companion registered now, if any.
  std::optional<database::kv::DatabaseId> companion() const;
  // Asks again at the next step whether the companion lacks games (games
  // reach a database by paths that do not count as added: imports, pastes).
  void recheck() { check_wanted_ = true; }
  // Whether the companion may still lack games of its database or hold
  // games it lost: a check, a fill or a rebuild is on its way, or games were
  // added since the last check.
  bool catching_up() const { return stage_ != Stage::Idle || check_wanted_ || dropping_.has_value(); }

 private:
  enum class Stage : std::uint8_t { Idle, Listing, Loading, Saving };
  struct Registered {
    OpenDatabaseId database;
    database::kv::DatabaseId companion;
  };
  // A companion closed to be removed: its folder goes once the worker has
  // answered everything sent for it.
  struct Dropping {
    database::kv::DatabaseId companion;
    std::filesystem::path folder;
  };

  void forget(DatabaseManager& manager);
  // Closes the registered companion; `remove` drops its folder too.
  void close_companion(DatabaseManager& manager, database::kv::WorkerClient& client, const std::filesystem::path& folder,
                       bool remove);
  // Finishes a drop once the worker has let go; false while it still waits.
  bool finish_drop(const database::kv::WorkerClient& client);
  void advance(DatabaseManager& manager, database::kv::WorkerClient& client, const DatabaseTab& tab);

  DatabaseDesignation designation_;
  database::kv::WorkerDesignation role_;
  std::optional<Registered> registered_;
  Stage stage_ = Stage::Idle;
  std::optional<PendingReply> pending_;
  std::uint64_t expected_games_ = 0;  // Saving: the companion's count once the page is stored
  bool check_wanted_ = false;
  std::uint64_t seen_games_added_ = 0;
  std::uint64_t seen_games_changed_ = 0;
  std::optional<Dropping> dropping_;
  // A removal failed: no rebuild is tried again until the database changes,
  // so a folder that cannot be removed is not closed and opened every frame.
  bool rebuild_failed_ = false;
};

}  // namespace morvex::app
