// The key-value companion of the database designated Puzzle, with real
// columnar stores, a real database worker and its store in a temporary
// folder: registered while the designation holds, filled with the games it
// lacks (start position included), given the games added later, dropped
// when the designation goes, and not filled twice when it comes back or in
// the next run.
#include <gtest/gtest.h>

#include "app/database/companion_follow.h"
#include "manager_fixture.h"

namespace morvex::app::testing {
namespace {

using database::kv::WorkerClient;
using database::kv::WorkerDesignation;

// After 1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6: White mates on f7.
constexpr const char* kMateFen = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4";

class CompanionFollowTest : public ManagerTest {
 protected:
  // One frame: the manager's steps, the follower's, the client's replies.
  void step() {
    frame();
    follower.step(manager_, client);
    client.poll();
  }
  bool step_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      step();
    }
    return true;
  }
  // The companion has caught up with its database.
  bool caught_up() {
    step();  // the follower sees what changed since its last step
    const bool ok = step_until([&] {
      const auto* entry = client.first(WorkerDesignation::Puzzle);
      return entry != nullptr && entry->count_known && !follower.catching_up() && !client.waiting();
    });
    if (!ok) {
      const auto* entry = client.first(WorkerDesignation::Puzzle);
      ADD_FAILURE() << "entry " << (entry != nullptr) << " known " << (entry && entry->count_known) << " count "
                    << (entry ? entry->info.game_count : 0) << " catching up " << follower.catching_up()
                    << " waiting " << client.waiting() << " error " << (entry && entry->last_error ? *entry->last_error : "")
                    << " status " << client.status_message;
    }
    return ok;
  }
  const database::kv::WorkerDatabaseEntry& companion() { return *client.first(WorkerDesignation::Puzzle); }

  WorkerClient client = WorkerClient::start();
  CompanionFollower follower{DatabaseDesignation::Puzzle, WorkerDesignation::Puzzle};
};

TEST_F(CompanionFollowTest, FollowsTheDesignationAndFillsTheGamesTheCompanionLacks) {
  const std::size_t general = open("general");
  const std::size_t puzzles = open("puzzles");
  manager_.selected = puzzles;
  game::GameRecord mate = board_record("Mate", {"Qxf7#"});
  mate.metadata.extra_tags["FEN"] = kMateFen;
  ASSERT_TRUE(manager_.save_game(mate));
  save_games(puzzles, {"Second", "Third"});
  save_games(general, {"Elsewhere"});

  // No database designated Puzzle: nothing registered.
  for (int i = 0; i < 5; ++i) step();
  EXPECT_TRUE(client.entries().empty());

  manager_.set_designation(puzzles, DatabaseDesignation::Puzzle);
  ASSERT_TRUE(caught_up());
  EXPECT_EQ(companion().path, database::kv::companion_folder(folder("puzzles")));
  EXPECT_EQ(companion().info.game_count, 3u);
  client.request_puzzle(companion().id, 0);
  ASSERT_TRUE(step_until([&] { return !client.delivered_puzzles.empty(); }));
  ASSERT_TRUE(client.delivered_puzzles[0].has_value()) << client.delivered_puzzles[0].error();
  EXPECT_EQ(client.delivered_puzzles[0]->metadata.white, "Mate");
  EXPECT_EQ(client.delivered_puzzles[0]->metadata.extra_tags.at("FEN"), kMateFen) << "the start position stays";
  EXPECT_EQ(client.delivered_puzzles[0]->moves, (std::vector<std::string>{"Qxf7#"}));
  client.delivered_puzzles.clear();

  // A game added to the database by any path reaches the companion.
  save_games(puzzles, {"Fourth"});
  ASSERT_TRUE(caught_up());
  EXPECT_EQ(companion().info.game_count, 4u);

  // The designation goes: the companion is closed and dropped.
  manager_.set_designation(puzzles, DatabaseDesignation::GeneralGames);
  step();
  EXPECT_TRUE(client.entries().empty());

  // It comes back: the companion reopens with its games, none stored twice.
  manager_.set_designation(puzzles, DatabaseDesignation::Puzzle);
  ASSERT_TRUE(caught_up());
  EXPECT_EQ(companion().info.game_count, 4u);
  EXPECT_FALSE(companion().last_error);
  EXPECT_FALSE(client.status_raised);
}

TEST_F(CompanionFollowTest, TheNextRunFindsTheCompanionFilled) {
  const std::size_t puzzles = open("puzzles");
  save_games(puzzles, {"One", "Two"});
  manager_.set_designation(puzzles, DatabaseDesignation::Puzzle);
  ASSERT_TRUE(caught_up());
  EXPECT_EQ(companion().info.game_count, 2u);

  // The next run: a worker and a follower of its own.
  client = WorkerClient::start();  // the last run's worker closes its stores first
  follower = CompanionFollower{DatabaseDesignation::Puzzle, WorkerDesignation::Puzzle};
  ASSERT_TRUE(caught_up());
  EXPECT_EQ(companion().info.game_count, 2u);
  EXPECT_FALSE(companion().last_error) << *companion().last_error;
}

}  // namespace
}  // namespace morvex::app::testing
