// A user's journey in the real window: a game of the second database is on
// the board, the first database's tab (before it) closes, the user changes
// the game and presses "Update in Database": the second database holds the
// change, and the first one is untouched.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <utility>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/database/game_conversion.h"
#include "app/fake_dialogs.h"
#include "app/ui/database/browser_view.h"
#include "app_window/journey_support.h"
#include "support/game_lines.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::click_widget;
using testing::drag_piece;
using testing::WindowDriver;

// Selects a database with a click on its tab.
void select_database(WindowDriver& driver, const std::string& name) {
  ASSERT_TRUE(testing::click_text(driver, name, "Database"));
  ASSERT_TRUE(driver.frames_until([&] {
    const DatabaseTab* tab = driver.app().state.db_manager.selected_tab();
    return tab && tab->name == name;
  }));
}

// A new game d4 d5 c4 with White's name typed into the header editor,
// saved into the database of that name with File → Save → Save to
// Database; the store's answer is waited for.
void store_game(WindowDriver& driver, const std::string& database, const std::string& white) {
  testing::press_ctrl(driver, XK_n);
  if (testing::find_text(driver, "Confirm", "New Game")) {
    ASSERT_TRUE(testing::click_text(driver, "Confirm", "New Game"));
  }
  for (auto [from, to] : {std::pair{"d2", "d4"}, {"d7", "d5"}, {"c2", "c4"}}) testing::drag_piece(driver, from, to);
  ASSERT_TRUE(testing::choose_menu(driver, {"File", "Edit Headers"}));
  ASSERT_TRUE(testing::type_into(driver, "##header_white", white, "Edit Headers"));
  ASSERT_TRUE(testing::type_into(driver, "##header_black", "Opponent", "Edit Headers"));
  ASSERT_TRUE(testing::click_text(driver, "Save", "Edit Headers"));
  select_database(driver, database);
  ASSERT_TRUE(testing::choose_menu(driver, {"File", "Save", "Save to Database"}));
  ASSERT_TRUE(driver.frames_until([&] { return driver.app().toolbar.status == "Game saved to database."; }, 60s));
}

// File → Create Database (or Open Database), the folder typed into the dialog.
void open_folder(WindowDriver& driver, testing::FakeDialogs& dialogs, std::size_t shown, const char* entry,
                 const fs::path& folder) {
  const std::size_t before = driver.app().state.db_manager.tabs.size();
  ASSERT_TRUE(testing::choose_menu(driver, {"File", entry}));
  ASSERT_TRUE(dialogs.wait_shown(shown));
  dialogs.choose({folder});
  ASSERT_TRUE(driver.frames_until([&] { return driver.app().state.db_manager.tabs.size() > before; }, 60s));
}

TEST(JourneyUpdateAfterClose, TheRightDatabaseTakesTheUpdate) {
  morvex::testing::TempDir home("morvex-journey-update");
  auto dialogs = std::make_shared<testing::FakeDialogs>();
  WindowDriver driver(home / "settings", [&](AppContext& context) { context.file_dialogs = dialogs; });
  ASSERT_TRUE(driver.ok()) << driver.error();
  AppState& state = driver.app().state;
  DatabaseManager& manager = state.db_manager;
  open_folder(driver, *dialogs, 1, "Create Database", home / "first");
  open_folder(driver, *dialogs, 2, "Create Database", home / "second");
  store_game(driver, "first", "First");
  store_game(driver, "second", "Second");
  const std::vector<game::GameRow> stored = testing::stored_games(driver, 1);
  ASSERT_EQ(stored.size(), 1u);

  // The second database's game comes onto the board from its browser: its
  // one line's menu, "Edit".
  select_database(driver, "second");
  BrowsePanel& browser = manager.tabs[1].browser;
  const auto line_at = [&]() -> std::optional<ImVec2> {
    const DrawnControl* line = browser.drawn("row:0");
    if (!line || !browser.page || browser.page->rows.size() != 1 || browser.searching) return std::nullopt;
    return ImVec2(line->min_x + 20.0f, (line->min_y + line->max_y) * 0.5f);
  };
  if (!driver.frames_until([&] { return line_at().has_value(); }, 5s)) {
    const DrawnControl* search = browser.drawn("search");
    ASSERT_NE(search, nullptr);
    driver.click((search->min_x + search->max_x) * 0.5f, (search->min_y + search->max_y) * 0.5f);
    ASSERT_TRUE(driver.frames_until([&] { return line_at().has_value(); }, 60s));
  }
  ASSERT_TRUE(testing::BrowserControls(driver, browser).choose_from_menu("row:0", "menu:Edit"));
  ASSERT_TRUE(driver.frames_until([&] { return state.game.source_game_id == stored[0].game_id; }, 60s));
  EXPECT_EQ(state.game.metadata.white, "Second");

  // The tab before it closes (its menu's "Close"); the game on the board
  // keeps its database.
  ASSERT_TRUE(testing::click_text(driver, "first", "Database", 3));
  ASSERT_TRUE(testing::click_text(driver, "Close", "##Popup"));
  driver.frames(2);
  ASSERT_EQ(manager.tabs.size(), 1u);

  // The user plays on (from the end of the game, ">|") and updates the stored game.
  ASSERT_TRUE(testing::click_text(driver, ">|", "Move List"));
  drag_piece(driver, "e7", "e6");  ASSERT_EQ(morvex::testing::main_line_sans(state.game), (std::vector<std::string>{"d4", "d5", "c4", "e6"}));
  // The save row is the last row of the Move List tab.
  ASSERT_TRUE(click_widget(driver, "Move List", "\U0001F4BE Update in Database", ImVec4(0.0f, 0.5f, 0.25f, 1.0f),
                           {.area = {}, .step_x = 12.0f, .step_y = 6.0f, .from_bottom = true}));
  ASSERT_TRUE(driver.frames_until([&] { return !state.move_list_save.pending; }, 60s));
  EXPECT_EQ(state.game.save_error, std::nullopt);
  EXPECT_TRUE(driver.screenshot("journey_updated_after_close"));

  const std::vector<game::GameRow> second = testing::stored_games(driver, 0);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].white, "Second");
  EXPECT_EQ(second[0].moves, "d4 d5 c4 e6");
  EXPECT_EQ(state.game.source_game_id, second[0].game_id);

  // The first database, opened again, still holds its one game unchanged.
  open_folder(driver, *dialogs, 3, "Open Database", home / "first");
  const std::vector<game::GameRow> first = testing::stored_games(driver, 1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].white, "First");
  EXPECT_EQ(first[0].moves, "d4 d5 c4");
}

}  // namespace
}  // namespace morvex::app
