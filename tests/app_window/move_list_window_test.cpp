// The move list in the real window: a long annotated game imported from a
// PGN file and opened from the database, shown in the Analysis view and
// driven with real X input.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/fake_dialogs.h"
#include "app/ui/database/browser_view.h"
#include "app_window/journey_support.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "support/annotated_pgn.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

using testing::WindowDriver;

// The screen rectangle of the ImGui window whose name contains `part`.
std::optional<ImRect> window_rect(std::string_view part) {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(window->Name).find(part) != std::string_view::npos && window->WasActive)
      return window->Rect();
  return std::nullopt;
}

TEST(MoveListWindow, LongAnnotatedGameInTheAnalysisView) {
  // The game is in a PGN file of the user's: imported into a new database
  // (File → Create Database, the tab's "Import PGN") and opened on the
  // board from its line's menu.
  morvex::testing::TempDir home("morvex-move-list-window");
  std::ofstream(home / "annotated.pgn", std::ios::binary) << morvex::testing::annotated_pgn(60);
  auto dialogs = std::make_shared<testing::FakeDialogs>();
  WindowDriver driver(std::nullopt, [&](AppContext& context) { context.file_dialogs = dialogs; });
  ASSERT_TRUE(driver.ok()) << driver.error();
  AppState& state = driver.app().state;
  ASSERT_TRUE(testing::choose_menu(driver, {"File", "Create Database"}));
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->choose({home / "games"});
  ASSERT_TRUE(driver.frames_until([&] { return state.db_manager.tabs.size() == 1; }, std::chrono::seconds(60)));
  ASSERT_TRUE(driver.frames_until([&] { return driver.app().database_widgets.at("import_pgn").has_value(); }));
  const Rect import = *driver.app().database_widgets.at("import_pgn");
  driver.click((import.min.x + import.max.x) / 2, (import.min.y + import.max.y) / 2);
  ASSERT_TRUE(dialogs->wait_shown(2));
  dialogs->choose({home / "annotated.pgn"});
  const DatabaseTab& tab = state.db_manager.tabs[0];
  ASSERT_TRUE(driver.frames_until([&] { return tab.importing; }, std::chrono::seconds(30)));
  ASSERT_TRUE(driver.frames_until([&] { return !tab.importing && !tab.index_building; }, std::chrono::seconds(120)));
  const BrowsePanel& browser = tab.browser;
  const auto control = [&](const char* key) -> std::optional<ImVec2> {
    const DrawnControl* drawn = browser.drawn(key);
    if (!drawn) return std::nullopt;
    const float x = std::string_view(key).starts_with("row:") ? drawn->min_x + 20.0f : (drawn->min_x + drawn->max_x) / 2;
    return ImVec2(x, (drawn->min_y + drawn->max_y) / 2);
  };
  if (!driver.frames_until([&] { return browser.page && browser.page->rows.size() == 1 && control("row:0"); },
                           std::chrono::seconds(5))) {
    ASSERT_TRUE(control("search"));
    driver.click(control("search")->x, control("search")->y);
    ASSERT_TRUE(driver.frames_until([&] { return browser.page && browser.page->rows.size() == 1 && control("row:0"); },
                                    std::chrono::seconds(30)));
  }
  driver.click(control("row:0")->x, control("row:0")->y, 3);
  ASSERT_TRUE(driver.frames_until([&] { return control("menu:Edit").has_value(); }));
  driver.click(control("menu:Edit")->x, control("menu:Edit")->y);
  ASSERT_TRUE(driver.frames_until([&] { return state.game.main_line_length() == 120u; }, std::chrono::seconds(30)));

  // The Analysis view, fourteen moves in: "|<", then the Right key.
  ASSERT_TRUE(testing::click_text(driver, "Analysis", "Move List"));
  ASSERT_TRUE(testing::click_text(driver, "|<", "Move List"));
  for (int ply = 0; ply < 14; ++ply) {
    driver.input().key_down(XK_Right);
    driver.frames(2);
    driver.input().key_up(XK_Right);
    driver.frames(2);
  }
  ASSERT_EQ(state.game.current_path.size(), 14u);
  driver.frames(4);
  EXPECT_TRUE(driver.screenshot("move_list_analysis"));

  // The arrow keys move through the game (each held for a few frames, as a
  // person's key press is).
  auto press = [&](KeySym key) {
    driver.input().key_down(key);
    driver.frames(2);
    driver.input().key_up(key);
    driver.frames(2);
  };
  press(XK_Left);
  EXPECT_EQ(state.game.current_path.size(), 13u);
  press(XK_Right);
  press(XK_Right);
  EXPECT_EQ(state.game.current_path, game::NodePath(15, 0));

  // A right click on the first move opens the context menu at the pointer;
  // Escape closes it.
  ASSERT_TRUE(testing::click_text(driver, "|<", "Move List"));
  driver.frames(3);
  // The second line of rows begins with Black's second move, Nc6.
  const auto top = window_rect("move_list_rows");
  ASSERT_TRUE(top);
  driver.click(top->Min.x + 10.0f, top->Min.y + 30.0f, 3);
  EXPECT_EQ(state.move_list_edit.context_menu_path, (game::NodePath{0, 0, 0, 0}));
  driver.frames(2);
  EXPECT_TRUE(driver.screenshot("move_list_context_menu"));
  press(XK_Escape);
  EXPECT_FALSE(state.move_list_edit.context_menu_path.has_value());

  // The Game view shows the main line only, forty moves in.
  ASSERT_TRUE(testing::click_text(driver, "Game", "Move List"));
  EXPECT_FALSE(state.game.analysis_mode);
  for (int ply = 0; ply < 40; ++ply) ASSERT_TRUE(testing::click_text(driver, ">", "Move List"));
  ASSERT_EQ(state.game.current_path.size(), 40u);
  driver.frames(3);
  EXPECT_TRUE(driver.screenshot("move_list_game_view"));
}

}  // namespace
}  // namespace morvex::app
