// "Bulk Import to Openings" in the real window with real X input: the menu
// command opens it over a game with a variation, the Color combo is changed
// with the mouse, a variation name is typed, and "Import" stores both lines
// in the database designated Openings; a screenshot of the open window.

#include <gtest/gtest.h>

#include <algorithm>

#include "app_window/window_driver.h"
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
  WindowDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  morvex::testing::TempDir data("morvex-bulk-import");
  DatabaseManager& manager = app.state.db_manager;
  ASSERT_TRUE(manager.open_or_create(data.path() / "openings").has_value());
  ASSERT_TRUE(driver.frames_until([&] { return !manager.tabs.empty(); }));
  manager.set_designation(0, DatabaseDesignation::Openings);

  // 1. e4 e5 2. Nf3 (1... c5): White's repertoire.
  game::GameState& game = app.state.game;
  game.analysis_mode = true;
  for (const char* san : {"e4", "e5", "Nf3"}) ASSERT_TRUE(game::play_san_move(game, san).has_value());
  game.set_current_path({0});
  ASSERT_TRUE(game::play_san_move(game, "c5").has_value());
  game.opening_text = "King's Pawn";

  app.handle_menu_action(MenuAction::of(MenuActionKind::BulkImportToOpenings));
  ASSERT_TRUE(app.toolbar.bulk_import.has_value());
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
