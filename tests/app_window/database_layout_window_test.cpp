// The Database panel at the window's default size, in the default dock
// layout, over a store of master games that follows the board's position:
// its content scrolls as a whole to a result table that keeps a dozen game
// lines in view, the table keeps its column widths and scrolls sideways to
// the last column, and a status text too long for the window is cut short
// with its dismiss button still in view.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/database/database_manager.h"
#include "app/fake_dialogs.h"
#include "app/ui/database/browser_view.h"
#include "app_window/corpus_slice.h"
#include "app_window/journey_support.h"
#include "app_window/window_driver.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::corpus_slice;
using testing::drawn_window;
using testing::result_table;
using testing::scroll_to_end;
using testing::WindowDriver;

constexpr int kGames = 3000;

bool inside(const DrawnControl& c, const ImRect& area) {
  return c.min_x >= area.Min.x - 0.5f && c.max_x <= area.Max.x + 0.5f && c.min_y >= area.Min.y - 0.5f &&
         c.max_y <= area.Max.y + 0.5f;
}

TEST(DatabaseLayoutWindow, ResultsStayUsableAtTheDefaultWindowSize) {
  const std::optional<std::string> slice = corpus_slice(kGames);
  if (!slice) GTEST_SKIP() << "no players corpus in data/ or in the shared corpus folder";
  morvex::testing::TempDir home("morvex-database-layout");
  const fs::path pgn = home / "players-slice.pgn";
  std::ofstream(pgn, std::ios::binary) << *slice;

  auto dialogs = std::make_shared<testing::FakeDialogs>();
  WindowDriver driver(home / "settings", [&](AppContext& context) { context.file_dialogs = dialogs; });
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  DatabaseManager& manager = app.state.db_manager;
  // File → Create Database, then the tab's "Import PGN", each dialog
  // answered with what the user types.
  ASSERT_TRUE(testing::choose_menu(driver, {"File", "Create Database"}));
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->choose({home / "masters"});
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs.size() == 1; }, 60s));
  ASSERT_TRUE(driver.frames_until([&] { return app.database_widgets.at("import_pgn").has_value(); }, 60s));
  const Rect import = *app.database_widgets.at("import_pgn");
  driver.click((import.min.x + import.max.x) / 2, (import.min.y + import.max.y) / 2);
  ASSERT_TRUE(dialogs->wait_shown(2));
  dialogs->choose({pgn});
  ASSERT_TRUE(driver.frames_until([&] { return manager.tabs[0].importing; }, 60s));
  // The games imported, the index built, and the browser following the
  // start position: its games and the moves played from it.
  BrowsePanel& panel = manager.tabs[0].browser;
  ASSERT_TRUE(driver.frames_until(
      [&] {
        const DatabaseTab& tab = manager.tabs[0];
        return !tab.importing && !tab.index_building && panel.position_mode && panel.move_stats &&
               panel.page && !panel.page->rows.empty() && !panel.searching;
      },
      240s));
  // A status text too long for the window: the game saved with Ctrl+S into
  // a file deep in folders with long names, which the status line names.
  fs::path deep = home.path();
  for (const char* part : {"tournament-games-of-the-spring-season-collected", "annotated-by-the-club-trainer-for-review",
                           "second-half-of-the-season-with-all-rounds"})
    deep /= part;
  fs::create_directories(deep);
  testing::press_ctrl(driver, XK_s);
  ASSERT_TRUE(dialogs->wait_shown(3));
  dialogs->choose({deep / "the-game-of-the-evening-with-every-variation.pgn"});
  ASSERT_TRUE(driver.frames_until([&] { return app.toolbar.status.value_or("").starts_with("PGN saved to "); }, 30s));
  driver.frames(3);
  EXPECT_TRUE(driver.screenshot("database_layout_default"));

  // The status line stops short of the window's edge; its button stays in
  // view and still dismisses it.
  const int window_width = ImGui::GetIO().DisplaySize.x > 0 ? static_cast<int>(ImGui::GetIO().DisplaySize.x) : 0;
  ASSERT_TRUE(app.toolbar_row().dismiss_status.has_value());
  EXPECT_LE(app.toolbar_row().dismiss_status->max.x, static_cast<float>(window_width));

  // The panel's content scrolls as a whole: at its end the result table
  // shows at least ten game lines, whatever stands above it.
  ImGuiWindow* dock = drawn_window("Database");
  ASSERT_NE(dock, nullptr);
  ASSERT_GT(dock->ScrollMax.y, 0.0f) << "the panel's content is taller than the dock leaves it";
  scroll_to_end(driver, dock, ImGuiAxis_Y);
  driver.frames(3);
  dock = drawn_window("Database");
  ImGuiWindow* table = result_table();
  ASSERT_NE(table, nullptr);
  for (int row = 0; row < 10; ++row) {
    const DrawnControl* line = panel.drawn("row:" + std::to_string(row));
    ASSERT_NE(line, nullptr) << row;
    // A line spans every column, so only its height is taken.
    const float top = std::max(dock->InnerClipRect.Min.y, table->InnerClipRect.Min.y);
    const float bottom = std::min(dock->InnerClipRect.Max.y, table->InnerClipRect.Max.y);
    EXPECT_TRUE(line->min_y >= top - 0.5f && line->max_y <= bottom + 0.5f) << "game line " << row << " is out of sight";
  }
  EXPECT_TRUE(driver.screenshot("database_layout_results"));

  // The columns keep their widths in the narrow column of the layout: the
  // last one, Event, is reached by scrolling the table sideways.
  ASSERT_GT(table->ScrollMax.x, 0.0f);
  const DrawnControl* event = panel.drawn("sort:Event");
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(inside(*event, table->InnerClipRect)) << "Event is beyond the panel's width before scrolling";
  EXPECT_GE(panel.drawn("sort:Elo##white_elo")->min_x - panel.drawn("sort:White")->min_x, 120.0f);
  scroll_to_end(driver, table, ImGuiAxis_X);
  driver.frames(3);
  table = result_table();
  event = panel.drawn("sort:Event");
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(inside(*event, table->InnerClipRect)) << "Event is in view at the table's right end";
  EXPECT_TRUE(driver.screenshot("database_layout_table_right_end"));

  const Rect dismiss = *app.toolbar_row().dismiss_status;
  driver.click((dismiss.min.x + dismiss.max.x) / 2, (dismiss.min.y + dismiss.max.y) / 2);
  EXPECT_FALSE(app.toolbar.status.has_value());
}

}  // namespace
}  // namespace morvex::app
