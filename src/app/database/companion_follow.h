#pragma once
// Keeps the key-value companion of a designated columnar database in step
// with it: while an open database holds the designation, its companion (the
// folder "kv" inside it) is registered with the database worker's client;
// when the database closes or loses the designation the companion is closed
// and dropped from the client's list. Whenever the companion holds fewer
// games than its database, the games it lacks (the database's later games in
// id order) are read from the database a page at a time and stored in it, so
// every game added to the database, by any path, reaches the companion.
// One step per frame on the user-interface thread.

#include <cstdint>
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
  // Whether the companion may still lack games of its database: a check or
  // a fill is on its way, or games were added since the last check.
  bool catching_up() const { return stage_ != Stage::Idle || check_wanted_; }

 private:
  enum class Stage : std::uint8_t { Idle, Listing, Loading, Saving };
  struct Registered {
    OpenDatabaseId database;
    database::kv::DatabaseId companion;
  };

  void forget(DatabaseManager& manager);
  void advance(DatabaseManager& manager, database::kv::WorkerClient& client, const DatabaseTab& tab);

  DatabaseDesignation designation_;
  database::kv::WorkerDesignation role_;
  std::optional<Registered> registered_;
  Stage stage_ = Stage::Idle;
  std::optional<PendingReply> pending_;
  std::uint64_t expected_games_ = 0;  // Saving: the companion's count once the page is stored
  bool check_wanted_ = false;
  std::uint64_t seen_games_added_ = 0;
};

}  // namespace morvex::app
