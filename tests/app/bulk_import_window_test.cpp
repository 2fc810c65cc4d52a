// "Bulk Import to Openings" in the whole application, headless, over a real
// database designated Openings: the menu command opens the window with the
// tree's line count, the proposed side and the game's names; "Import" stores
// every line of the tree with the chosen side and says so in the status
// line; "Cancel" and the close button store nothing.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_frames.h"
#include "app/ui/training/training_windows.h"
#include "imgui_internal.h"

namespace morvex::app {
namespace {

using K = MenuActionKind;
using Moves = std::vector<std::string>;

class BulkImportWindow : public testing::AppFrameTest {
 protected:
  void SetUp() override {
    start_app();
    open_designated_database("openings", DatabaseDesignation::Openings);
    // 1. e4 e5 (1... c5 2. Nf3): branches only at Black's move, so White.
    game::GameState& game = app().state.game;
    game.analysis_mode = true;  // a move from inside the line becomes a variation
    for (const char* san : {"e4", "e5"}) ASSERT_TRUE(game::play_san_move(game, san).has_value());
    game.set_current_path({0});
    for (const char* san : {"c5", "Nf3"}) ASSERT_TRUE(game::play_san_move(game, san).has_value());
    game.opening_text = "Open games";
  }

  bool window_shown() {
    const ImGuiWindow* window = ImGui::FindWindowByName("Bulk Import to Openings");
    return window != nullptr && window->Active;
  }

  // Two frames first: a window that fits its contents takes its place in its
  // second.
  void click(const std::string& key) {
    frame();
    frame();
    const DrawnItem* item = find_drawn_item(app().training_items(), key);
    ASSERT_NE(item, nullptr) << key;
    ui_.click((item->rect.min.x + item->rect.max.x) * 0.5f, (item->rect.min.y + item->rect.max.y) * 0.5f,
              [&] { app().update(window_); });
  }

  std::vector<CachedRepertoireLine> stored_lines() {
    DatabaseManager& manager = app().state.db_manager;
    EXPECT_TRUE(frames_until([&] { return !manager.repertoire_lines_dirty && !manager.pending_repertoire_query; }));
    std::vector<CachedRepertoireLine> lines = manager.repertoire_lines;
    std::ranges::sort(lines, {}, &CachedRepertoireLine::moves);
    return lines;
  }
};

TEST_F(BulkImportWindow, ImportStoresEveryLineWithTheChosenSide) {
  app().handle_menu_action(MenuAction::of(K::BulkImportToOpenings));
  ASSERT_TRUE(app().toolbar.bulk_import.has_value());
  EXPECT_EQ(app().toolbar.bulk_import->line_count, 2u);
  EXPECT_EQ(app().toolbar.bulk_import->side, 0) << "proposed White";
  EXPECT_EQ(app().toolbar.bulk_import->opening_name, "Open games");
  frame();
  EXPECT_TRUE(window_shown());
  frame();
  frame();
  const ImGuiWindow* window = ImGui::FindWindowByName("Bulk Import to Openings");
  EXPECT_FALSE(window->ScrollbarY) << "the window fits its contents: " << window->ContentSize.y << " in "
                                   << window->InnerRect.GetHeight();

  click("Color");
  click("side:Both");
  EXPECT_EQ(app().toolbar.bulk_import->side, 2);
  click("Import");
  EXPECT_FALSE(app().toolbar.bulk_import.has_value()) << "the window closes";
  EXPECT_EQ(app().toolbar.status, "Importing 2 lines to Opening Database...");
  // The count is said once the store has confirmed the lines.
  EXPECT_TRUE(frames_until([&] { return app().toolbar.status == "Imported 2 lines successfully"; }));
  EXPECT_FALSE(app().state.tree_import);
  EXPECT_FALSE(app().toolbar.status_is_error);
  frame();
  EXPECT_FALSE(window_shown());

  const std::vector<CachedRepertoireLine> lines = stored_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].moves, (Moves{"e4", "c5", "Nf3"}));
  EXPECT_EQ(lines[1].moves, (Moves{"e4", "e5"}));
  for (const CachedRepertoireLine& line : lines) {
    EXPECT_EQ(line.side, game::LineSide::Both);
    EXPECT_EQ(line.name, "Open games");
    EXPECT_FALSE(line.variation) << "an empty variation is no variation";
  }
}

TEST_F(BulkImportWindow, CancelAndTheCloseButtonStoreNothing) {
  app().toolbar.set_status("before", false);
  app().handle_menu_action(MenuAction::of(K::BulkImportToOpenings));
  click("Cancel");
  EXPECT_FALSE(app().toolbar.bulk_import.has_value());
  EXPECT_EQ(app().toolbar.status, "before");

  app().handle_menu_action(MenuAction::of(K::BulkImportToOpenings));
  frame();
  frame();
  const ImGuiWindow* window = ImGui::FindWindowByName("Bulk Import to Openings");
  ASSERT_NE(window, nullptr);
  const ImRect title = window->TitleBarRect();
  ui_.click(title.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f,
            (title.Min.y + title.Max.y) * 0.5f, [&] { app().update(window_); });
  EXPECT_FALSE(app().toolbar.bulk_import.has_value());
  EXPECT_EQ(app().toolbar.status, "before");
  EXPECT_TRUE(stored_lines().empty());
}

TEST(BulkImportStatus, EveryLineRefusedIsAnErrorAndNoDatabaseIsSaid) {
  ManagerOptions options;
  morvex::testing::TempDir dir;
  options.config_path = dir.path() / "db_manager_config.json";
  DatabaseManager manager = DatabaseManager::load_config(std::move(options));
  game::GameState game;
  ASSERT_TRUE(game::play_san_move(game, "e4").has_value());
  ToolbarState toolbar = new_toolbar_state();
  BulkImportState chosen;
  chosen.line_count = 1;
  EXPECT_FALSE(import_chosen_lines(chosen, manager, game.root, toolbar)) << "nothing waits for answers";
  EXPECT_EQ(toolbar.status, "No Opening Tree database designated");
  EXPECT_TRUE(toolbar.status_is_error);
}

}  // namespace
}  // namespace morvex::app
