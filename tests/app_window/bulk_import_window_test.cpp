// "Bulk Import to Openings" in the real window with real X input: the menu
// command opens it over a game with a variation, the Color combo is changed
// with the mouse, a variation name is typed, and "Import" stores both lines
// in the database designated Openings; a screenshot of the open window.

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <utility>

#include "app/fake_dialogs.h"
#include "app_window/journey_support.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

using testing::WindowDriver;

// Clicks the control the training windows drew under `key`.
void click_item(WindowDriver& driver, const std::string& key) {
  driver.frames(2);
  const DrawnItem* item = find_drawn_item(driver.app().training_items(), key);
  ASSERT_NE(item, nullptr) << key;
  driver.click((item->rect.min.x + item->rect.max.x) / 2, (item->rect.min.y + item->rect.max.y) / 2);
}

TEST(BulkImportWindow, TheUserImportsTheTreeWithTheMouseAndKeyboard) {
  morvex::testing::TempDir data("morvex-bulk-import");
  auto dialogs = std::make_shared<testing::FakeDialogs>();
  WindowDriver driver(std::nullopt, [&](AppContext& context) { context.file_dialogs = dialogs; });
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  DatabaseManager& manager = app.state.db_manager;
  // File → Create Database, a new folder typed into the dialog, and the
  // database designated Opening Tree from its tab's menu.
  ASSERT_TRUE(testing::choose_menu(driver, {"File", "Create Database"}));
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->choose({data.path() / "openings"});
  ASSERT_TRUE(driver.frames_until([&] { return !manager.tabs.empty(); }));
  ASSERT_TRUE(testing::click_text(driver, "openings", "Database", 3));
  ASSERT_TRUE(testing::hover_text(driver, "Designation"));
  ASSERT_TRUE(testing::click_text(driver, "Opening Tree"));
  ASSERT_EQ(manager.tabs[0].designation, DatabaseDesignation::Openings);

  // 1. e4 e5 2. Nf3 (1... c5) played in the move list's Analysis view:
  // White's repertoire.
  ASSERT_TRUE(testing::click_text(driver, "Analysis", "Move List"));
  for (auto [from, to] : {std::pair{"e2", "e4"}, {"e7", "e5"}, {"g1", "f3"}}) testing::drag_piece(driver, from, to);
  ASSERT_TRUE(testing::click_text(driver, "<", "Move List"));
  ASSERT_TRUE(testing::click_text(driver, "<", "Move List"));
  testing::drag_piece(driver, "c7", "c5");
  const game::GameState& game = app.state.game;
  ASSERT_EQ(game.root.children.size(), 1u);
  ASSERT_EQ(game.root.children[0].children.size(), 2u);

  ASSERT_TRUE(testing::choose_menu(driver, {"Automation", "Bulk Import to Openings"}));
  ASSERT_TRUE(app.toolbar.bulk_import.has_value());
  click_item(driver, "Opening name");
  driver.type("King's Pawn");
  click_item(driver, "Color");
  click_item(driver, "side:Black");
  EXPECT_EQ(app.toolbar.bulk_import->side, 1);
  click_item(driver, "Color");
  click_item(driver, "side:White");
  EXPECT_EQ(app.toolbar.bulk_import->side, 0);
  click_item(driver, "Variation");
  driver.type("Open Game");
  driver.frames(2);
  EXPECT_EQ(app.toolbar.bulk_import->variation_name, "Open Game");
  ASSERT_TRUE(driver.screenshot("bulk_import_window"));

  click_item(driver, "Import");
  EXPECT_FALSE(app.toolbar.bulk_import.has_value());
  // Said once the store has confirmed both lines.
  ASSERT_TRUE(driver.frames_until([&] { return app.toolbar.status.value_or("") == "Imported 2 lines successfully"; }));
  ASSERT_TRUE(driver.frames_until([&] { return manager.repertoire_lines.size() == 2 && !manager.repertoire_lines_dirty; }));
  std::vector<std::vector<std::string>> stored;
  for (const CachedRepertoireLine& line : manager.repertoire_lines) {
    EXPECT_EQ(line.side, game::LineSide::White);
    EXPECT_EQ(line.name, "King's Pawn");
    EXPECT_EQ(line.variation, "Open Game");
    stored.push_back(line.moves);
  }
  std::ranges::sort(stored);
  EXPECT_EQ(stored, (std::vector<std::vector<std::string>>{{"e4", "c5"}, {"e4", "e5", "Nf3"}}));
  ASSERT_TRUE(driver.screenshot("bulk_import_done"));
}

}  // namespace
}  // namespace morvex::app
