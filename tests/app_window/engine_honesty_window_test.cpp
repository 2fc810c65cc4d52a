// The Engine tab as a new user meets it in the default layout at 1400 × 900,
// driven by X input events in the real window: an engine loaded from a
// profile shows its buttons and three lines inside the pane; the engine
// killed from outside leaves its error once and no lines, bar or arrows;
// files that are no engine say why; the tab's text keeps its size when a
// database opens beside it. Screenshots of each step go to the build folder.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/board/board_tab.h"
#include "app/fake_dialogs.h"
#include "app/ui/engine/engine_panel_logic.h"
#include "app_window/engine_items.h"
#include "app_window/journey_support.h"
#include "app_window/window_driver.h"
#include "settings/engine_config.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::EngineState;
using testing::FakeDialogs;
using testing::WindowDriver;

constexpr const char* kStockfish = "/usr/games/stockfish";

class EngineHonestyWindow : public ::testing::Test {
 protected:
  void start(bool with_profile) {
    if (with_profile) {
      settings::EngineConfig config;
      config.profiles = {settings::EngineProfile{"Stockfish", kStockfish, {{"Hash", "16"}, {"Threads", "1"}}, 3}};
      ASSERT_TRUE(settings::save_engine_config(config, settings_dir / settings::kEngineConfigFileName, std::cerr));
    }
    driver.emplace(settings_dir.path(), [this](AppContext& context) {
      context.file_dialogs = std::shared_ptr<platform::FileDialogBackend>(&dialogs, [](auto*) {});
    });
    ASSERT_TRUE(driver->ok()) << driver->error();
    driver->frames(3);
  }
  const DrawnEngineItem* item(const std::string& key) { return testing::drawn_engine_item(*driver, key); }
  void click(const std::string& key) { testing::point_at_engine_item(*driver, key, true); }
  // The body of the pane that shows the Engine tab in the last frame.
  std::optional<Rect> engine_pane() {
    const DockView& dock = driver->app().dock_view();
    for (const auto& tab : dock.drawn_tabs()) {
      if (tab.tab != Tab::Engine) continue;
      for (const auto& leaf : dock.drawn_leaves())
        if (leaf.surface == tab.location.surface && leaf.node == tab.location.node) return leaf.body;
    }
    return std::nullopt;
  }
  // Loads `path` into slot A through its "Load Engine" button and the file
  // dialog; true once the slot shows `error`.
  bool load_into_a(const fs::path& path, std::string_view error) {
    click(item("A:Load Engine") ? "A:Load Engine" : "Load Engine (Slot A)");
    dialogs.choose({path});
    return driver->frames_until([&] { return driver->app().state.engine_a.state_error() == error; }, 60s);
  }
  // What the Board tab shows of the engines in the last frame.
  BoardTabValues board_values() {
    const AppState& state = driver->app().state;
    const chess::Position board = state.game.current_position();
    return board_tab_values(slot_analysis(state.engine_a, board), slot_analysis(state.engine_b, board), false);
  }

  morvex::testing::TempDir settings_dir{"morvex-engine-honesty"};
  FakeDialogs dialogs;
  std::optional<WindowDriver> driver;
};

TEST_F(EngineHonestyWindow, DefaultLayoutShowsTheSlotThenAKilledEngineLeavesNothingBehind) {
  if (!fs::exists(kStockfish)) GTEST_SKIP() << "no " << kStockfish;
  start(true);
  AppState& state = driver->app().state;
  EXPECT_TRUE(driver->screenshot("honesty_default_layout_empty"));

  click("Profiles");
  click("profile 0:Activate");
  click("profiles:Close");
  ASSERT_TRUE(driver->frames_until([&] { return state.engine_a.state() == EngineState::Ready; }, 60s))
      << engine::engine_state_name(state.engine_a.state()) << " " << state.engine_a.state_error();
  click("A:Start");
  ASSERT_TRUE(driver->frames_until(
      [&] { return state.engine_a.lines().size() == 3 && state.engine_a.lines().back().depth >= 8; }, 60s));
  driver->frames(3);
  EXPECT_TRUE(driver->screenshot("honesty_default_layout_analysing"));

  // Buttons and three lines inside the pane, no scrolling needed.
  const auto pane = engine_pane();
  ASSERT_TRUE(pane.has_value());
  for (const char* key : {"A:Start", "A:Stop", "A:Unload", "A:Settings", "A:Profiles", "A:Active", "A:pv 0:0",
                          "A:pv 1:0", "A:pv 2:0"}) {
    const DrawnEngineItem* drawn = item(key);
    ASSERT_NE(drawn, nullptr) << key;
    EXPECT_GE(drawn->rect.min.y, pane->min.y) << key;
    EXPECT_LE(drawn->rect.max.y, pane->max.y) << key << " is below the pane's edge";
    EXPECT_LE(drawn->rect.max.x, pane->max.x) << key;
  }
  EXPECT_FALSE(board_values().engine_arrow_moves.empty());
  EXPECT_TRUE(board_values().show_eval_bar);

  // The engine is killed from outside: its error once, and no lines, bar or
  // arrows left for a position it no longer analyses.
  const auto pid = state.engine_a.engine_pid();
  ASSERT_TRUE(pid.has_value());
  ASSERT_EQ(::kill(*pid, SIGKILL), 0);
  ASSERT_TRUE(driver->frames_until([&] { return state.engine_a.state() == EngineState::Error; }, 60s));
  driver->frames(3);
  EXPECT_EQ(state.engine_a.state_error(), engine::kEngineCrashedText);
  EXPECT_EQ(slot_error_line(state.engine_a), std::nullopt) << "the error is shown once";
  EXPECT_TRUE(state.engine_a.lines().empty());
  EXPECT_TRUE(board_values().engine_arrow_moves.empty());
  EXPECT_FALSE(board_values().show_eval_bar);
  EXPECT_EQ(item("A:pv 0:0"), nullptr);
  EXPECT_TRUE(driver->screenshot("honesty_engine_killed"));

  // Files that are no engine say what is wrong with them.
  morvex::testing::TempDir files{"morvex-not-engines"};
  const fs::path text = files.path() / "notes.txt";
  std::ofstream(text) << "not an engine\n";
  EXPECT_TRUE(load_into_a(text, engine::kNotExecutableText)) << state.engine_a.state_error();
  driver->frames(2);
  EXPECT_TRUE(driver->screenshot("honesty_not_executable"));
  if (fs::exists("/bin/true")) {
    EXPECT_TRUE(load_into_a("/bin/true", engine::kNotUciEngineText)) << state.engine_a.state_error();
    driver->frames(2);
    EXPECT_TRUE(driver->screenshot("honesty_not_uci"));
  }
}

TEST_F(EngineHonestyWindow, TextKeepsItsSizeWhenADatabaseOpens) {
  start(false);
  driver->frames(2);
  const DrawnEngineItem* before = item("Load Engine (Slot A)");
  ASSERT_NE(before, nullptr);
  const Rect alone = before->rect;

  morvex::testing::TempDir data{"morvex-honesty-db"};
  ASSERT_TRUE(testing::choose_menu(*driver, {"File", "Open Database"}));
  dialogs.choose({data.path() / "games"});
  ASSERT_TRUE(driver->frames_until([&] { return !driver->app().state.db_manager.tabs.empty(); }, 60s));
  driver->frames(5);
  EXPECT_TRUE(driver->screenshot("honesty_engine_beside_database"));
  const DrawnEngineItem* after = item("Load Engine (Slot A)");
  ASSERT_NE(after, nullptr);
  EXPECT_FLOAT_EQ(after->rect.max.x - after->rect.min.x, alone.max.x - alone.min.x) << "text changed size";
  EXPECT_FLOAT_EQ(after->rect.max.y - after->rect.min.y, alone.max.y - alone.min.y) << "text changed size";
}

}  // namespace
}  // namespace morvex::app
