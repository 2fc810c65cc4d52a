// The Engine tab in the real window with the real Stockfish: a profile is
// activated into slot A from the tab, analyses the start position with
// three lines, a second profile goes into slot B, both are stopped and
// unloaded, and no engine process is left. Screenshots for a look by eye.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "app/model/dock_layout.h"
#include "app_window/engine_items.h"
#include "app_window/journey_support.h"
#include "app_window/window_driver.h"
#include "settings/engine_config.h"

// X11 (through the window driver) defines Below as a number.
#undef Below

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::EngineState;
using testing::WindowDriver;

constexpr const char* kStockfish = "/usr/games/stockfish";

// Processes whose parent is this test, by name (zombies included: a child
// that was never reaped still counts as left behind).
std::vector<std::string> child_processes() {
  std::vector<std::string> found;
  const std::string me = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state, ppid;
    if (!(stat >> pid >> name >> state >> ppid)) continue;
    if (ppid == me) found.push_back(name);
  }
  return found;
}

// The share of the dock's height the Engine tab's body has.
float drawn_engine_area_height(WindowDriver& driver) {
  float engine = 0.0f, all = 0.0f;
  const auto& leaves = driver.app().dock_view().drawn_leaves();
  for (const auto& leaf : leaves) {
    all += leaf.body.max.y - leaf.strip.min.y;
    if (driver.app().layouts.dock.surfaces[leaf.surface].tree.nodes[leaf.node].leaf.tabs == std::vector<Tab>{Tab::Engine})
      engine = leaf.body.max.y - leaf.strip.min.y;
  }
  return all > 0.0f ? engine / all : 0.0f;
}

class EngineTabWindow : public ::testing::Test {
 protected:
  const DrawnEngineItem* item(const std::string& key) { return testing::drawn_engine_item(*driver, key); }
  void click(const std::string& key) { testing::point_at_engine_item(*driver, key, true); }
  void hover(const std::string& key) { testing::point_at_engine_item(*driver, key, false); }
  bool wait_for(EngineSlot slot, EngineState state, std::chrono::milliseconds limit = 60s) {
    return driver->frames_until([&] { return driver->app().state.slot(slot).state() == state; }, limit);
  }

  morvex::testing::TempDir settings_dir{"morvex-engine-window"};
  std::optional<WindowDriver> driver;
};

TEST_F(EngineTabWindow, StockfishInBothSlotsFromTheEngineTab) {
  if (!fs::exists(kStockfish)) GTEST_SKIP() << "no " << kStockfish;
  settings::EngineConfig config;
  config.profiles = {
      settings::EngineProfile{"Stockfish", kStockfish, {{"Hash", "16"}, {"Threads", "1"}}, 3},
      settings::EngineProfile{"Stockfish Second", kStockfish, {{"Hash", "16"}, {"Threads", "1"}}, 2},
  };
  config.default_profile = "Stockfish";
  ASSERT_TRUE(settings::save_engine_config(config, settings_dir / settings::kEngineConfigFileName, std::cerr));

  driver.emplace(settings_dir.path());
  ASSERT_TRUE(driver->ok()) << driver->error();
  AppState& state = driver->app().state;
  // Board above, the Engine tab below with most of the height: the other
  // tabs closed from the View menu and the split dragged up.
  ASSERT_TRUE(testing::arrange_two_tabs(*driver, {"Move List", "Database"}, 0.3f));
  EXPECT_GT(drawn_engine_area_height(*driver), 0.5f);
  driver->frames(3);
  EXPECT_TRUE(driver->screenshot("engine_tab_empty"));

  // The empty state's profiles button, then the first profile onto slot A.
  click("Profiles");
  ASSERT_TRUE(state.engine_panel.engine_profiles_open);
  driver->frames(2);
  EXPECT_TRUE(driver->screenshot("engine_profiles_window"));
  click("profile 0:Activate");
  click("profiles:Close");
  EXPECT_FALSE(state.engine_panel.engine_profiles_open);
  ASSERT_TRUE(wait_for(EngineSlot::A, EngineState::Ready));
  EXPECT_EQ(state.engine_a.profile_name(), "Stockfish");
  EXPECT_EQ(state.engine_a.multi_pv(), 3);

  // Start: three lines of the start position (how fast they come is for
  // the benchmarks; a loaded machine may take long).
  click("A:Start");
  ASSERT_TRUE(driver->frames_until([&] { return state.engine_a.lines().size() == 3; }, 60s))
      << state.engine_a.lines().size() << " lines";
  EXPECT_EQ(state.engine_a.state(), EngineState::Analyzing);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(state.engine_a.lines()[i].multipv, i + 1);
  driver->frames_until([&] { return state.engine_a.lines().front().depth >= 12; }, 60s);
  EXPECT_TRUE(driver->screenshot("engine_slot_a_analysing"));

  // The board preview of the second move of the first line.
  hover("A:pv 0:1");
  driver->frames(3);
  EXPECT_TRUE(driver->screenshot("engine_line_preview"));

  // The second profile onto slot B, from slot A's profiles button.
  click("A:Profiles");
  click("profiles:Slot B");
  EXPECT_EQ(state.engine_panel.profile_slot_choice, EngineSlot::B);
  click("profile 1:Activate");
  click("profiles:Close");
  ASSERT_TRUE(wait_for(EngineSlot::B, EngineState::Ready));
  EXPECT_EQ(state.engine_b.profile_name(), "Stockfish Second");
  EXPECT_EQ(state.engine_a.state(), EngineState::Analyzing);  // A went on meanwhile
  click("B:Start");
  ASSERT_TRUE(driver->frames_until([&] { return state.engine_b.lines().size() == 2; }, 60s));
  ASSERT_TRUE(driver->frames_until([&] { return state.engine_b.lines().front().depth >= 10; }, 60s));
  EXPECT_TRUE(driver->screenshot("engine_both_slots"));

  const auto pid_a = state.engine_a.engine_pid();
  const auto pid_b = state.engine_b.engine_pid();
  ASSERT_TRUE(pid_a && pid_b);
  // Stop and unload both through their buttons.
  click("A:Stop");
  EXPECT_EQ(state.engine_a.state(), EngineState::Ready);
  click("B:Stop");
  EXPECT_EQ(state.engine_b.state(), EngineState::Ready);
  click("A:Unload");
  EXPECT_EQ(state.engine_a.state(), EngineState::Idle);
  click("B:Unload");
  EXPECT_EQ(state.engine_b.state(), EngineState::Idle);
  driver->frames(2);
  EXPECT_TRUE(driver->screenshot("engine_tab_unloaded"));
  EXPECT_NE(item("Load Engine (Slot A)"), nullptr);  // the empty state again
  EXPECT_TRUE(child_processes().empty()) << child_processes().front();
}

}  // namespace
}  // namespace morvex::app
