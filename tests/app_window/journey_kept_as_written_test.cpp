// A user's journey in the real window with a study: a set-up position with
// Black to move at move 30, a date of which only the year is known, and a
// comment before a side line's first move. The database is created and the
// file imported through the menus and dialogs, the game opened from the
// browser, its header shown, and "Update in Database" pressed: the move list
// numbers the moves from move 30 ("30... Kd8"), shows the comment in front
// of the side line, the header keeps "1993.??.??", and so does the store.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/database/game_conversion.h"
#include "app/fake_dialogs.h"
#include "app/move_list/header_fields.h"
#include "app/move_list/move_rows.h"
#include "app_window/journey_support.h"
#include "database/columns/annotation_json.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserControls;
using testing::choose_menu_entry;
using testing::click_widget;
using testing::centre_of;
using testing::WindowDriver;
using K = MenuActionKind;

const char* const kStudy =
    "[Event \"Study\"]\n[Site \"?\"]\n[Date \"1993.??.??\"]\n[Round \"?\"]\n[White \"Composer\"]\n"
    "[Black \"Solver\"]\n[Result \"*\"]\n[SetUp \"1\"]\n[FEN \"4k3/8/4K3/8/8/8/8/7R b - - 0 30\"]\n\n"
    "30... Kd8 31. Rh8+ ({Also possible is} 31. Kd6 Kc8 32. Rh8+ Kb7) 31... Kc7 32. Rh7+ Kb6 *\n";

// The rows of the Analysis view, written compactly as the move list reads.
std::vector<std::string> row_texts(const game::GameState& game) {
  std::vector<std::string> out;
  for (const auto& row : move_list::build_move_rows(game.root, true, game.current_path, {})) {
    if (const auto* n = row.get_if<move_list::MoveListRow::MoveNumber>()) out.push_back(move_list::move_number_text(*n));
    if (const auto* m = row.get_if<move_list::MoveListRow::Move>()) out.push_back(m->san);
    if (const auto* c = row.get_if<move_list::MoveListRow::Comment>()) out.push_back("{" + c->text + "}");
    if (row.is<move_list::MoveListRow::VariationStart>()) out.push_back("(");
    if (row.is<move_list::MoveListRow::VariationEnd>()) out.push_back(")");
  }
  return out;
}

TEST(JourneyKeptAsWritten, ASetUpStudyKeepsItsNumbersCommentAndDate) {
  morvex::testing::TempDir home("morvex-journey-kept");
  const fs::path pgn = home / "study.pgn";
  morvex::testing::write_file(pgn, kStudy);
  auto dialogs = std::make_shared<testing::FakeDialogs>();
  WindowDriver driver(home / "settings", [&](AppContext& context) { context.file_dialogs = dialogs; });
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  DatabaseManager& manager = app.state.db_manager;

  // File → Create Database, then "Import PGN" of the Database tab.
  ASSERT_TRUE(create_database_and_start_import(driver, *dialogs, home / "studies", pgn));
  ASSERT_TRUE(driver.frames_until([&] { return !manager.tabs[0].importing && !manager.tabs[0].index_building; },
                                  120s));

  // The game, chosen in the browser and opened with Edit of its line's menu.
  BrowsePanel& browser = manager.tabs[0].browser;
  BrowserControls controls(driver, browser);
  // Search, as the user does after an import, lists the game.
  ASSERT_TRUE(driver.frames_until([&] { return !browser.searching && browser.page.has_value(); }, 60s));
  controls.click("search");
  ASSERT_TRUE(driver.frames_until([&] { return !browser.searching && browser.page && !browser.page->rows.empty(); },
                                  60s));
  controls.click("row:0");
  ASSERT_TRUE(driver.frames_until([&] { return browser.detail_game.has_value(); }, 60s));
  ASSERT_TRUE(controls.choose_from_menu("row:0", "menu:Edit"));
  ASSERT_TRUE(driver.frames_until([&] { return app.state.game.source_game_id.has_value(); }, 60s));
  driver.frames(5);

  // Numbered from the position's move 30, the comment before the side line.
  EXPECT_EQ(row_texts(app.state.game),
            (std::vector<std::string>{"30...", "Kd8", "31.", "Rh8+", "(", "{Also possible is}", "31.", "Kd6", "Kc8",
                                      "32.", "Rh8+", "Kb7", ")", "31...", "Kc7", "32.", "Rh7+", "Kb6"}));
  EXPECT_TRUE(driver.screenshot("journey_kept_as_written_moves"));

  // The header, opened with a click on its title: the date as written.
  ASSERT_TRUE(click_widget(driver, "Move List", "###move_list_metadata_header", ImVec4(0.0f, 0.0f, 1.0f, 0.3f)));
  driver.frames(5);
  EXPECT_EQ(move_list::date_text(app.state.game.metadata), "1993.??.??");
  EXPECT_TRUE(driver.screenshot("journey_kept_as_written_header"));

  // "Update in Database": the store keeps the date, the numbers' start and
  // the comment in front of the side line.
  ASSERT_TRUE(click_widget(driver, "Move List", "\U0001F4BE Update in Database", ImVec4(0.0f, 0.5f, 0.25f, 1.0f),
                           {.area = {}, .step_x = 12.0f, .step_y = 6.0f, .from_bottom = true}));
  ASSERT_TRUE(driver.frames_until([&] { return !app.state.move_list_save.pending; }, 60s));
  EXPECT_EQ(app.state.game.save_error, std::nullopt);
  const std::vector<game::GameRow> rows = testing::stored_games(driver, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].date, "1993.??.??");
  EXPECT_EQ(rows[0].moves, "Kd8 Rh8+ Kc7 Rh7+ Kb6");
  const auto variations = database::deserialize_variations_json(rows[0].variations);
  ASSERT_EQ(variations.size(), 1u);
  EXPECT_EQ(variations[0].comments, (std::vector<game::Comment>{{0, "Also possible is"}}));
  EXPECT_TRUE(driver.screenshot("journey_kept_as_written_updated"));
}

}  // namespace
}  // namespace morvex::app
