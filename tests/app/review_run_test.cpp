// The Game Review run in the application's poll with real engine processes:
// the profile an idle slot A is given, and a whole review by Stockfish at a
// small depth with the board following the position under evaluation.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "app/ui/app.h"
#include "engine/engine_test_support.h"
#include "settings/engine_config.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

using namespace std::chrono_literals;
using engine::EngineState;
namespace fs = std::filesystem;

constexpr const char* kStockfish = "/usr/games/stockfish";

class ReviewRunInTheApp : public ::testing::Test {
 protected:
  void write_settings(const settings::EngineConfig& config) {
    ASSERT_TRUE(settings::save_engine_config(config, settings_dir.path() / settings::kEngineConfigFileName, std::cerr));
    state.profiles = config.profiles;
  }
  void play(std::initializer_list<const char*> moves) {
    for (const char* san : moves) ASSERT_TRUE(game::play_san_move(state.game, san).has_value()) << san;
    state.game.go_to_ply(0);
  }
  // The frame's engine and review steps, until `done` or the limit.
  bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      state.poll_engines();
      state.poll_game_review(std::chrono::steady_clock::now(), settings_dir.path());
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  engine::testing::FakeEngines engines;
  morvex::testing::TempDir settings_dir{"morvex-review-run"};
  AppState state;
};

TEST_F(ReviewRunInTheApp, AnIdleSlotGetsTheProfileTheSettingsName) {
  settings::EngineConfig config;
  config.profiles = {{"Other", engines.path("good"), {}, 1}, {"Scripted", engines.path("good"), {}, 1}};
  config.slot_a_profile = "Scripted";
  config.default_profile = "Other";
  write_settings(config);
  play({"e4"});
  ASSERT_TRUE(state.review.start(state.game).has_value());
  state.poll_game_review(std::chrono::steady_clock::now(), settings_dir.path());
  EXPECT_EQ(state.engine_a.profile_name(), "Scripted");
  EXPECT_EQ(state.engine_a.state(), EngineState::Handshaking);
  EXPECT_TRUE(std::holds_alternative<training::ReviewStarting>(state.review.status));
  // Once the engine is ready the first position is searched and evaluated.
  ASSERT_TRUE(poll_until([&] { return state.review.evaluations.size() == 1; }, 10s));
  EXPECT_EQ(std::get<training::ReviewAnalyzing>(state.review.status).ply, 1u);
  EXPECT_EQ(state.game.current_path, game::NodePath{0});  // the board shows the position searched
}

TEST_F(ReviewRunInTheApp, NoProfileOfTheWantedName) {
  settings::EngineConfig config;
  config.profiles = {{"Other", engines.path("good"), {}, 1}};
  config.slot_a_profile = "Gone";
  write_settings(config);
  play({"e4"});
  ASSERT_TRUE(state.review.start(state.game).has_value());
  state.poll_game_review(std::chrono::steady_clock::now(), settings_dir.path());
  EXPECT_EQ(state.engine_a.state(), EngineState::Idle);
  ASSERT_TRUE(std::holds_alternative<training::ReviewFailed>(state.review.status));
  EXPECT_EQ(std::get<training::ReviewFailed>(state.review.status).message,
            "Set a default engine profile before running Game Review");
}

TEST_F(ReviewRunInTheApp, StockfishReviewsAGameWhileTheBoardFollows) {
  if (!fs::exists(kStockfish)) GTEST_SKIP() << "no " << kStockfish;
  settings::EngineConfig config;
  config.profiles = {{"Stockfish", kStockfish, {{"Threads", "1"}, {"Hash", "16"}}, 2}};
  config.default_profile = "Stockfish";
  write_settings(config);
  // Slot A is analysing the start position when the review begins.
  state.load_profile_into_slot(EngineSlot::A, config.profiles[0]);
  ASSERT_TRUE(poll_until([&] { return state.engine_a.state() == EngineState::Ready; }, 10s));
  state.engine_a.analyze_infinite(state.game.current_position().to_fen());
  ASSERT_TRUE(poll_until([&] { return !state.engine_a.lines().empty(); }, 10s));

  play({"e4", "e5", "Nf3", "Nc6", "Bb5", "a6"});
  state.review.depth = 8;
  ASSERT_TRUE(state.review.start(state.game).has_value());
  std::set<std::size_t> plies_shown;
  ASSERT_TRUE(poll_until([&] {
    if (std::holds_alternative<training::ReviewAnalyzing>(state.review.status))
      plies_shown.insert(state.game.current_path.size());
    return !training::review_in_progress(state.review.status);
  }));
  ASSERT_TRUE(std::holds_alternative<training::ReviewComplete>(state.review.status));
  const auto& summary = std::get<training::ReviewComplete>(state.review.status).summary;
  ASSERT_EQ(summary.per_move_evals.size(), 7u);
  EXPECT_EQ(summary.total_moves, 6u);
  EXPECT_EQ(summary.normal_moves + summary.one_point_swings + summary.two_point_swings + summary.three_plus_swings, 6u);
  // Quiet opening moves: every evaluation is a modest one for the side to
  // move, so none was taken from the analysis that was stopped.
  for (std::int32_t cp : summary.per_move_evals) EXPECT_LT(std::abs(cp), 150) << cp;
  EXPECT_EQ(plies_shown, (std::set<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(state.engine_a.state(), EngineState::Ready);
  ASSERT_TRUE(state.review_view.record);
  EXPECT_EQ(state.review_view.record->per_move_evals, summary.per_move_evals);
}

}  // namespace
}  // namespace morvex::app
