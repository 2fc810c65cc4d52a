// The tactic scan in the application's frame: the request and the engine it
// loads (from the settings' profile, the picker, or a refusal), a start that
// waits for the handshake and what a failed load does, the start's checks,
// the picker window, the outcome shown once, and a whole run with the real
// Stockfish whose puzzles land in a real database designated Puzzle.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_frames.h"
#include "app/ui/app.h"
#include "app/ui/training/tactics_frame.h"
#include "engine/engine_test_support.h"
#include "settings/engine_config.h"
#include "support/game_lines.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

using engine::EngineState;
namespace fs = std::filesystem;

constexpr const char* kStockfish = "/usr/games/stockfish";

settings::EngineProfile profile(std::string name, std::string path) {
  settings::EngineProfile p;
  p.name = std::move(name);
  p.engine_path = std::move(path);
  return p;
}

class TacticsFrameTest : public testing::AppFrameTest {
 protected:
  // The engines the application runs are ended before their scripts go.
  ~TacticsFrameTest() override { app_.reset(); }

  // The settings file the application starts with.
  void write_settings(const std::vector<settings::EngineProfile>& profiles,
                      std::optional<std::string> slot_a = std::nullopt) {
    fs::create_directories(settings_dir());
    settings::EngineConfig config;
    config.profiles = profiles;
    config.slot_a_profile = std::move(slot_a);
    ASSERT_TRUE(settings::save_engine_config(config, settings_dir() / settings::kEngineConfigFileName, std::cerr));
  }

  void play(std::initializer_list<std::string_view> moves) {
    for (std::string_view san : moves) ASSERT_TRUE(game::play_san_move(app_->state.game, san).has_value()) << san;
  }

  void request() { app_->toolbar.tactics_requested = true; }

  engine::testing::FakeEngines engines_;
};

TEST_F(TacticsFrameTest, NoProfileAtAllIsRefused) {
  App& app = start_app();
  app.state.profiles.clear();
  request();
  frame();
  EXPECT_FALSE(app.toolbar.tactics_requested);
  EXPECT_EQ(app.toolbar.status, std::string(training::kNoProfilesText));
  EXPECT_TRUE(app.toolbar.status_is_error);
  EXPECT_EQ(app.state.engine_a.state(), EngineState::Idle);
}

TEST_F(TacticsFrameTest, SettingsProfileIsLoadedAndTheRunStartsOnceReady) {
  write_settings({profile("fake", engines_.path("good"))}, "fake");
  App& app = start_app();
  open_puzzle_database();
  play({"e4", "e5"});
  app.toolbar.tactics_message = "an earlier outcome";
  request();
  frame();
  EXPECT_FALSE(app.toolbar.tactics_message) << "a new request clears the last outcome";
  EXPECT_TRUE(app.state.tactics_start_pending);
  EXPECT_EQ(app.state.engine_a.profile_name(), "fake");
  EXPECT_EQ(app.toolbar.status, std::string(training::kLoadingEngineText));
  EXPECT_FALSE(app.toolbar.status_is_error);
  ASSERT_TRUE(frames_until([&] { return app.state.tactics.has_value(); }));
  EXPECT_FALSE(app.state.tactics_start_pending);
  EXPECT_EQ(app.state.tactics->positions.size(), 3u);
}

TEST_F(TacticsFrameTest, UnknownProfileNameOpensThePickerWithEveryProfile) {
  write_settings({profile("one", "/bin/true"), profile("two", "/bin/true")});
  App& app = start_app();
  app.state.engine_a.set_profile_name("gone");
  request();
  frame();
  EXPECT_TRUE(app.tactics_window_open);
  EXPECT_EQ(app.tactics_window_items.size(), 2u);
  EXPECT_EQ(app.state.engine_a.state(), EngineState::Idle);
}

TEST_F(TacticsFrameTest, FailedLoadOpensThePickerOrReportsTheFailure) {
  // The settings file lists profiles: the picker is offered again.
  write_settings({profile("dies", engines_.path("exit_at_once"))}, "dies");
  App& app = start_app();
  request();
  frame();
  ASSERT_TRUE(frames_until([&] { return !app.state.tactics_start_pending; }));
  EXPECT_TRUE(app.tactics_window_open);
  EXPECT_EQ(app.tactics_window_items.size(), 1u);

  // No profile in the file any more: the slot's error is reported.
  app.tactics_window_open = false;
  write_settings({}, std::nullopt);
  app.state.engine_a.unload();
  app.state.engine_a.set_profile_name("dies");
  request();
  frame();
  ASSERT_TRUE(frames_until([&] { return !app.state.tactics_start_pending; }));
  EXPECT_FALSE(app.tactics_window_open);
  ASSERT_TRUE(app.toolbar.status);
  EXPECT_EQ(*app.toolbar.status, "Engine load failed: " + std::string(engine::kNotUciEngineText));
  EXPECT_TRUE(app.toolbar.status_is_error);
}

TEST_F(TacticsFrameTest, StartChecksWithALoadedEngine) {
  App& app = start_app();
  app.state.engine_a.load(engines_.path("good"));
  ASSERT_TRUE(frames_until([&] { return app.state.engine_a.state() == EngineState::Ready; }));
  request();
  frame();
  EXPECT_EQ(app.toolbar.status, std::string(training::kNoGameText));
  play({"d4"});
  request();
  frame();
  EXPECT_EQ(app.toolbar.status, std::string(training::kNoPuzzleDatabaseText));
  EXPECT_FALSE(app.state.tactics.has_value());
  open_puzzle_database();
  request();
  frame();
  EXPECT_TRUE(app.state.tactics.has_value());
}

TEST_F(TacticsFrameTest, PickerCancelAndCloseChooseNothingAndAChoiceLoads) {
  App& app = start_app();
  app.tactics_window_items = {profile("first", engines_.path("good")), profile("second", "/bin/true")};
  app.tactics_window_open = true;
  frame();
  frame();
  const DrawnTacticsRow drawn = drawn_tactics_row();
  ASSERT_EQ(drawn.picker_profiles.size(), 2u);
  ASSERT_TRUE(drawn.picker_cancel);
  const auto centre = [](const PointRect& r) { return Point{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; };
  Point p = centre(*drawn.picker_cancel);
  ui_.click(p.x, p.y, [&] { app.update(window_); });
  EXPECT_FALSE(app.tactics_window_open);
  EXPECT_EQ(app.state.engine_a.state(), EngineState::Idle);

  app.tactics_window_open = true;
  frame();
  frame();
  p = centre(drawn_tactics_row().picker_profiles.at(0));
  ui_.click(p.x, p.y, [&] { app.update(window_); });
  EXPECT_FALSE(app.tactics_window_open);
  EXPECT_EQ(app.state.engine_a.profile_name(), "first");
  EXPECT_NE(app.state.engine_a.state(), EngineState::Idle);
  EXPECT_TRUE(app.state.tactics_start_pending);
}

// 1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qf3: Black allows mate on f7 and White
// misses it.
TEST_F(TacticsFrameTest, StockfishRunStoresItsPuzzlesAndReportsThemOnce) {
  if (!fs::exists(kStockfish)) GTEST_SKIP() << "no Stockfish at " << kStockfish;
  write_settings({profile("sf", kStockfish)}, "sf");
  App& app = start_app();
  open_puzzle_database();
  play({"e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6", "Qf3"});
  request();
  ASSERT_TRUE(frames_until([&] { return app.state.tactics.has_value(); }));
  // Depths that keep the test short; the rule is the same at any depth.
  app.state.tactics->scan_depth = 8;
  app.state.tactics->verify_depth = 10;
  // The board moves on meanwhile: the run works on its snapshot, and the
  // live analysis does not take slot A from it.
  app.state.game.go_to_ply(2);
  ASSERT_TRUE(frames_until([&] { return app.toolbar.tactics_message.has_value(); }));
  const training::TacticsDiscoveryState& run = *app.state.tactics;
  ASSERT_FALSE(run.abort_message) << *run.abort_message;
  EXPECT_NE(std::find(run.candidates.begin(), run.candidates.end(), 6u), run.candidates.end())
      << "the position after 3... Nf6 follows a blunder";
  ASSERT_FALSE(run.puzzles.empty());
  EXPECT_EQ(*app.toolbar.tactics_message,
            "Zerivad Edezadaro complete: " + std::to_string(run.candidates.size()) + " candidate" +
                (run.candidates.size() == 1 ? "" : "s") + " found, " + std::to_string(run.stored) + " puzzle" +
                (run.stored == 1 ? "" : "s") + " added");
  EXPECT_EQ(run.stored, run.puzzles.size());
  EXPECT_EQ(app.state.engine_a.state(), EngineState::Ready);

  // The mate on f7 is stored with its start position.
  const std::string mate_fen = [&] {
    game::GameState g;
    for (auto san : {"e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6"}) EXPECT_TRUE(game::play_san_move(g, san));
    return g.current_position().to_fen();
  }();
  // Each stored puzzle loaded onto the board, as a browser loads a game.
  bool found = false;
  for (std::uint64_t id = 1; id <= run.stored; ++id) {
    app.state.db_manager.request_game_load(0, id);
    ASSERT_TRUE(frames_until([&] { return app.state.game.source_game_id == id; }));
    const game::GameState& board = app.state.game;
    if (board.root.position.to_fen() == mate_fen) {
      found = true;
      EXPECT_EQ(morvex::testing::main_line_sans(board), (std::vector<std::string>{"Qxf7#"}));
      EXPECT_EQ(board.metadata.white, "Puzzle");
    }
  }
  EXPECT_TRUE(found);

  // "✕" clears the outcome, and it does not come back.
  app.toolbar.tactics_message.reset();
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FALSE(app.toolbar.tactics_message.has_value());
  app.state.engine_a.unload();

  // Puzzle Mode plays what the scan stored: the first puzzle comes up on the
  // board at its start position and is solved by playing the solver's moves
  // there, the program answering in between.
  app.state.mode = AppMode::Puzzles;
  frame();
  ASSERT_EQ(app.applied_mode, AppMode::Puzzles) << app.toolbar.status.value_or("");
  ASSERT_TRUE(frames_until([&] { return std::holds_alternative<training::PuzzlePlaying>(app.state.puzzle.phase); }))
      << app.toolbar.status.value_or("");
  const auto playing = std::get<training::PuzzlePlaying>(app.state.puzzle.phase);
  EXPECT_EQ(app.state.game.current_position().to_fen(), playing.record.metadata.extra_tags.at("FEN"));
  EXPECT_EQ(app.state.board_flipped, playing.side == chess::Color::Black);
  ASSERT_EQ(playing.solution.size() % 2, 1u);
  for (std::size_t i = 0; i < playing.solution.size(); i += 2) {
    ASSERT_TRUE(game::play_san_move(app.state.game, playing.solution[i]).has_value()) << playing.solution[i];
    frame();
    if (i + 1 < playing.solution.size()) {
      EXPECT_EQ(app.state.game.current_node().san, playing.solution[i + 1]) << "the reply is on the board";
    }
  }
  EXPECT_EQ(app.state.puzzle.phase, training::PuzzlePhase(training::PuzzleFeedback{true}));
  EXPECT_EQ(app.state.puzzle_stats.total_correct, 1u);
  EXPECT_TRUE(fs::exists(dir_.path() / "tactics.stats.json")) << "the attempt log beside the Puzzle database";
}

}  // namespace
}  // namespace morvex::app
