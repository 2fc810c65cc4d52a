// A user's journey in the real window: plays 1.e4 e5 2.Nf3 on the board,
// analyses with Stockfish in slot A, adds a variation and a comment in the
// move list, saves the game to the database, closes the program and starts
// it again: the database is open again and holds the game with its
// variation and comment.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/fake_dialogs.h"
#include "app/ui/database/browser_view.h"
#include "app_window/engine_items.h"
#include "app_window/journey_support.h"
#include "settings/engine_config.h"
#include "support/game_lines.h"
#include "support/temp_dir.h"

// X11 (through the window driver) defines Below as a number.
#undef Below

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using engine::EngineState;
using testing::click_widget;
using testing::drag_piece;
using testing::WindowDriver;

constexpr const char* kStockfish = "/usr/games/stockfish";

class JourneyAnalyseSave : public ::testing::Test {
 protected:
  void click_engine(const std::string& key) { testing::point_at_engine_item(*driver, key, true); }
  void press(KeySym key) {
    driver->input().key_down(key);
    driver->frames(2);
    driver->input().key_up(key);
    driver->frames(2);
  }
  // Right-clicks the move rows until the context menu opens for `path`.
  bool open_context_menu(const game::NodePath& path) {
    ImGuiWindow* rows = testing::drawn_window("move_list_rows");
    if (!rows) return false;
    const ImRect area = rows->Rect();
    for (float y = area.Min.y + 8.0f; y < std::min(area.Max.y, area.Min.y + 120.0f); y += 12.0f) {
      for (float x = area.Min.x + 10.0f; x < area.Max.x; x += 24.0f) {
        driver->click(x, y, 3);
        const auto& opened = driver->app().state.move_list_edit.context_menu_path;
        if (opened == path) return true;
        if (opened) press(XK_Escape);
      }
    }
    return false;
  }

  morvex::testing::TempDir home{"morvex-journey-save"};
  std::optional<WindowDriver> driver;
};

TEST_F(JourneyAnalyseSave, PlayAnalyseAnnotateSaveAndFindItAfterARestart) {
  if (!fs::exists(kStockfish)) GTEST_SKIP() << "no " << kStockfish;
  const fs::path settings_dir = home / "settings";
  const fs::path games = home / "games";
  fs::create_directories(settings_dir);
  settings::EngineConfig config;
  config.profiles = {settings::EngineProfile{"Stockfish", kStockfish, {{"Hash", "16"}, {"Threads", "1"}}, 1}};
  config.default_profile = "Stockfish";
  ASSERT_TRUE(settings::save_engine_config(config, settings_dir / settings::kEngineConfigFileName, std::cerr));

  auto dialogs = std::make_shared<testing::FakeDialogs>();
  driver.emplace(settings_dir, [&](AppContext& context) { context.file_dialogs = dialogs; });
  ASSERT_TRUE(driver->ok()) << driver->error();
  App& app = driver->app();
  AppState& state = app.state;
  // The database the game goes to: File → Create Database, its folder typed
  // into the dialog.
  ASSERT_TRUE(testing::choose_menu(*driver, {"File", "Create Database"}));
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->choose({games});
  ASSERT_TRUE(driver->frames_until([&] { return state.db_manager.tabs.size() == 1; }, 60s));

  // 1.e4 e5 2.Nf3 with the mouse.
  drag_piece(*driver, "e2", "e4");
  drag_piece(*driver, "e7", "e5");
  drag_piece(*driver, "g1", "f3");
  ASSERT_EQ(morvex::testing::main_line_sans(state.game), (std::vector<std::string>{"e4", "e5", "Nf3"}));

  // Stockfish in slot A from the Engine tab, analysing the board.
  click_engine("Profiles");
  click_engine("profile 0:Activate");
  click_engine("profiles:Close");
  ASSERT_TRUE(driver->frames_until([&] { return state.engine_a.state() == EngineState::Ready; }, 60s));
  click_engine("A:Start");
  ASSERT_TRUE(driver->frames_until([&] { return !state.engine_a.lines().empty(); }, 60s));
  EXPECT_EQ(state.engine_a.state(), EngineState::Analyzing);

  // The Analysis view keeps side lines: back one move, 2.Nc3 instead.
  // "Mode:" Game, Analysis at the top of the Move List tab.
  ASSERT_TRUE(click_widget(*driver, "Move List", "Analysis", ImVec4(0.0f, 0.0f, 1.0f, 0.25f),
                           {.area = {}, .step_x = 10.0f, .step_y = 8.0f}));
  ASSERT_TRUE(state.game.analysis_mode);
  // The navigation buttons |< < > >| sit above the save row.
  ASSERT_TRUE(click_widget(*driver, "Move List", "<", ImVec4(0.0f, 0.5f, 0.6f, 1.0f),
                           {.area = {}, .step_x = 8.0f, .step_y = 6.0f, .from_bottom = true}));
  ASSERT_EQ(state.game.current_path.size(), 2u);
  drag_piece(*driver, "b1", "c3");
  const game::NodePath side_line{0, 0, 1};
  ASSERT_EQ(state.game.current_path, side_line);
  ASSERT_EQ(state.game.root.children[0].children[0].children.size(), 2u);
  // Slot A follows the board to the new position.
  ASSERT_TRUE(driver->frames_until([&] {
    return !state.engine_a.lines().empty() && state.engine_a.state() == EngineState::Analyzing;
  }));

  // A comment on 2.Nc3 through the move's context menu.
  ASSERT_TRUE(open_context_menu(side_line));
  // "Comment" is the menu's first entry.
  ImGuiWindow* menu = testing::drawn_window("annotation_context_menu");
  ASSERT_NE(menu, nullptr);
  driver->frames(1);
  EXPECT_TRUE(driver->screenshot("journey_context_menu"));
  const ImGuiStyle& style = ImGui::GetStyle();
  driver->click(menu->Pos.x + style.WindowPadding.x + 12.0f,
                menu->Pos.y + style.WindowPadding.y + ImGui::GetTextLineHeight() * 0.5f);
  ASSERT_TRUE(state.move_list_edit.comment_editor_open);
  EXPECT_EQ(state.move_list_edit.comment_edit_path, side_line);
  driver->type("Quieter");
  driver->input().key_down(XK_Control_L);
  press(XK_Return);
  driver->input().key_up(XK_Control_L);
  // The typed keys and the confirming chord arrive over some frames, more of
  // them on a busy machine.
  const auto& comments = state.game.root.children[0].children[0].children[1].comments;
  EXPECT_TRUE(driver->frames_until([&] { return !state.move_list_edit.comment_editor_open; }, 60s));
  ASSERT_EQ(comments, (std::vector<std::string>{"Quieter"}));
  EXPECT_TRUE(driver->screenshot("journey_analysed_annotated"));

  // Saved to the database: the store confirms, the game is linked to it.
  ASSERT_TRUE(click_widget(*driver, "Move List", "\U0001F4BE Save to Database", ImVec4(0.0f, 0.5f, 0.25f, 1.0f),
                           {.area = {}, .step_x = 12.0f, .step_y = 6.0f, .from_bottom = true}));
  ASSERT_TRUE(driver->frames_until([&] { return state.game.source_game_id.has_value(); }, 60s));
  const std::uint64_t stored_id = *state.game.source_game_id;
  EXPECT_TRUE(driver->screenshot("journey_saved"));

  // Close the program and start it again over the same settings. The
  // virtual X server resets when its last client goes: a connection of the
  // test's own keeps it up in between.
  Display* keep_server = XOpenDisplay(nullptr);
  app.on_exit();
  driver.reset();
  driver.emplace(settings_dir);
  if (keep_server) XCloseDisplay(keep_server);
  ASSERT_TRUE(driver->ok()) << driver->error();
  AppState& again = driver->app().state;
  // The database opens beside the first frames and appears when it is open.
  ASSERT_TRUE(driver->frames_until([&] { return !again.db_manager.open_pending(); }, 60s));
  ASSERT_EQ(again.db_manager.tabs.size(), 1u);
  EXPECT_EQ(fs::canonical(again.db_manager.tabs[0].path), fs::canonical(games));
  // The game chosen in the database's browser comes onto the board: its
  // one game line, "Edit" of the line's menu.
  BrowsePanel& browser = again.db_manager.tabs[0].browser;
  ASSERT_TRUE(driver->frames_until([&] { return browser.page && browser.page->rows.size() == 1 && !browser.searching; },
                                   60s));
  // The index of a database opened again may still be built: its end
  // moves the browser's lines.
  ASSERT_TRUE(driver->frames_until([&] { return !again.db_manager.tabs[0].index_building; }, 120s));
  testing::BrowserControls controls(*driver, browser);
  ASSERT_TRUE(controls.choose_from_menu("row:0", "menu:Edit"));
  ASSERT_TRUE(driver->frames_until([&] { return again.game.source_game_id == stored_id; }, 60s));
  EXPECT_EQ(morvex::testing::main_line_sans(again.game), (std::vector<std::string>{"e4", "e5", "Nf3"}));
  const game::GameNode& after_e5 = again.game.root.children[0].children[0];
  ASSERT_EQ(after_e5.children.size(), 2u);
  EXPECT_EQ(after_e5.children[1].san, "Nc3");
  EXPECT_EQ(after_e5.children[1].comments, (std::vector<std::string>{"Quieter"}));
  ASSERT_TRUE(testing::click_text(*driver, "Analysis", "Move List"));
  EXPECT_TRUE(again.game.analysis_mode);
  driver->frames(3);
  EXPECT_TRUE(driver->screenshot("journey_reopened"));
}

}  // namespace
}  // namespace morvex::app
