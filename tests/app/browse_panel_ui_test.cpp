// The game browser drawn headless over real stores and their workers: pages
// and the pager, the detail with its delete confirmation, sort titles, the
// row and background menus with copy and paste, the deletion of several
// games, and the date field's calendar.

#include "app/ui/database/browser_view.h"

#include <gtest/gtest.h>

#include "app_database/manager_fixture.h"
#include "headless_ui.h"
#include "imgui_internal.h"

namespace morvex::app {
namespace {

class BrowseHeadless : public testing::ManagerTest {
 protected:
  // One frame of the application as far as the browser goes: the manager's
  // intake, the row action of the last frame, the paste, then the drawing.
  void body() {
    manager_.apply_browser_action();
    manager_.poll_events(std::nullopt);
    manager_.poll_paste();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 860));
    ImGui::Begin("Database", nullptr, ImGuiWindowFlags_NoSavedSettings);
    show_browse_panel(manager_);
    ImGui::End();
  }
  void draw() {
    ui.frame([&] { body(); });
  }
  BrowsePanel& panel() { return manager_.selected_tab()->browser; }
  bool draw_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      draw();
    }
    return true;
  }
  bool page_holds(std::size_t rows) { return panel().page && panel().page->rows.size() == rows && !panel().searching; }
  void click(const std::string& key, int button = 0) {
    draw();
    const DrawnControl* control = panel().drawn(key);
    ASSERT_NE(control, nullptr) << key;
    // A game line is taken near its left end, on the first cell's text: its
    // middle may be a column border, which resizes.
    const float x = key.starts_with("row:") ? control->min_x + 30.0f : (control->min_x + control->max_x) * 0.5f;
    ui.click(x, (control->min_y + control->max_y) * 0.5f, [&] { body(); }, button);
  }
  // A browser of 60 games in database `name`, selected and listed.
  std::size_t listed_database(const std::string& name, int games) {
    const std::size_t index = open(name);
    std::vector<std::string> whites;
    for (int i = 0; i < games; ++i) whites.push_back(name + " player " + std::to_string(100 + i));
    save_games(index, whites);
    manager_.selected = index;
    EXPECT_TRUE(draw_until([&] { return page_holds(std::min(games, 50)); }));
    return index;
  }

  testing::HeadlessUi ui{1200.0f, 860.0f};
};

TEST_F(BrowseHeadless, PagesThroughGamesAndDeletesTheDetailGame) {
  listed_database("main", 60);
  EXPECT_EQ(panel().page->total_count, 60u);
  draw();
  ASSERT_NE(panel().drawn("row:49"), nullptr);
  EXPECT_NE(panel().drawn("sort:Date"), nullptr);
  click("next");
  ASSERT_TRUE(draw_until([&] { return page_holds(10); }));
  EXPECT_EQ(panel().page_index, 1u);

  // The page's lines hold every header the table draws, not the moves.
  const database::GameRow& line = panel().page->rows[0];
  EXPECT_TRUE(line.white.starts_with("main player ")) << line.white;
  EXPECT_EQ(line.black, "Opponent");
  EXPECT_EQ(line.result, "1-0");
  EXPECT_EQ(line.event, "Club");
  EXPECT_EQ(line.moves, "");

  click("row:0");
  const std::uint64_t clicked = panel().page->rows[0].game_id;
  EXPECT_EQ(panel().selected_game_id, clicked);
  ASSERT_TRUE(draw_until([&] { return panel().detail_game.has_value(); }));
  EXPECT_EQ(panel().detail_game->game_id, clicked);
  EXPECT_EQ(panel().detail_game->moves, "e4 e5 Nf3");
  // A game taken from the list onto the board comes whole.
  manager_.request_game_load(*manager_.selected, clicked);
  std::optional<LoadedGame> loaded;
  ASSERT_TRUE(draw_until([&] { return (loaded = manager_.take_loaded_game()).has_value(); }));
  EXPECT_EQ(loaded->row.game_id, clicked);
  EXPECT_EQ(loaded->row.moves, "e4 e5 Nf3");
  EXPECT_EQ(loaded->row.white, line.white);

  click("detail:Delete");
  EXPECT_TRUE(panel().confirm_delete_open);
  click("confirm:Cancel");
  EXPECT_FALSE(panel().confirm_delete_open);
  EXPECT_TRUE(panel().detail_game.has_value());
  click("detail:Delete");
  click("confirm:Delete");
  EXPECT_FALSE(panel().detail_game.has_value());
  // The store confirms, the browser searches again: one game fewer.
  ASSERT_TRUE(draw_until([&] { return panel().page && !panel().searching && panel().page->total_count == 59; }));
}

TEST_F(BrowseHeadless, SortTitlesAndTheSearchButton) {
  listed_database("sorted", 12);
  click("sort:White");
  ASSERT_TRUE(panel().sort.has_value());
  EXPECT_EQ(panel().sort->column, database::SortColumn::White);
  ASSERT_TRUE(draw_until([&] { return page_holds(12); }));
  EXPECT_EQ(panel().page->rows.front().white, "sorted player 100");
  click("sort:White");
  ASSERT_TRUE(draw_until([&] { return page_holds(12); }));
  EXPECT_EQ(panel().page->rows.front().white, "sorted player 111");

  panel().player_filter = "player 10[0-4]";
  click("search");
  ASSERT_TRUE(draw_until([&] { return page_holds(5); }));

  // An invalid pattern is the store's error in the panel, not a crash.
  panel().player_filter = "player (";
  click("search");
  ASSERT_TRUE(draw_until([&] { return !panel().searching; }));
  ASSERT_TRUE(panel().error_message.has_value());
  EXPECT_EQ(panel().error_message->rfind("Search failed: ", 0), 0u);
  EXPECT_EQ(panel().page->rows.size(), 5u);  // the page stays
}

TEST_F(BrowseHeadless, CopyRowsThenPasteThroughTheBackgroundMenuOfAnotherDatabase) {
  const std::size_t source = listed_database("source", 8);
  const std::size_t target = listed_database("target", 2);
  manager_.selected = source;
  draw();
  click("row:1");
  ImGui::GetIO().KeyShift = true;
  click("row:3");
  ImGui::GetIO().KeyShift = false;
  EXPECT_EQ(panel().selected_ids.size(), 3u);
  click("row:2", 1);  // inside the selection: the selection stays
  click("menu:Copy");
  draw();
  EXPECT_EQ(manager_.clipboard.items.size(), 3u);
  EXPECT_EQ(panel().row_action, BrowseRowAction::None);

  manager_.selected = target;
  draw();
  ASSERT_TRUE(draw_until([&] { return page_holds(2); }));
  // A secondary click on the panel's background, below the pager.
  ui.click(600.0f, 840.0f, [&] { body(); }, 1);
  click("bg:Paste");
  ASSERT_TRUE(draw_until([&] { return panel().page && !panel().searching && panel().page->total_count == 5; }));
  EXPECT_TRUE(manager_.clipboard.empty());
  EXPECT_EQ(whites_of(source).size(), 8u);  // a copy leaves the source as it was
}

TEST_F(BrowseHeadless, DeletingSeveralGamesAsksOnceAndReportsTheCount) {
  listed_database("many", 6);
  click("row:0");
  ImGui::GetIO().KeyShift = true;
  click("row:2");
  ImGui::GetIO().KeyShift = false;
  click("row:1", 1);
  click("menu:Delete");
  draw();
  ASSERT_TRUE(manager_.delete_job.confirm_wanted);
  EXPECT_EQ(manager_.delete_job.candidates.size(), 3u);
  click("games:Delete");
  ASSERT_TRUE(draw_until([&] { return panel().page && !panel().searching && panel().page->total_count == 3; }));
  const auto status = manager_.take_status_line();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->text, "Deleted 3 games.");
  EXPECT_FALSE(status->is_error);
}

TEST_F(BrowseHeadless, CalendarWritesThePickedDayAndClearEmptiesTheField) {
  listed_database("dates", 1);
  click("calendar:date_from");
  ASSERT_NE(panel().drawn("day:31"), nullptr);  // January 2024
  EXPECT_EQ(panel().drawn("day:32"), nullptr);
  click("month:2");
  EXPECT_NE(panel().drawn("day:29"), nullptr);  // 2024 is a leap year
  EXPECT_EQ(panel().drawn("day:30"), nullptr);
  click("day:5");
  EXPECT_EQ(panel().date_from, "2024.02.05");
  draw();
  EXPECT_EQ(panel().drawn("day:5"), nullptr);  // the popup closed

  panel().date_to = "1999.12.31";
  click("calendar:date_to");
  click("previous_year");
  click("day:5");
  EXPECT_EQ(panel().date_to, "1998.12.05");
  click("calendar:date_to");
  click("clear");
  EXPECT_TRUE(panel().date_to.empty());
  // Nothing of this searched.
  EXPECT_FALSE(panel().searching);
}

TEST_F(BrowseHeadless, DraggedWidthsOutliveTheTabAndStartNewBrowsers) {
  listed_database("widths", 3);
  draw();
  const DrawnControl* elo = panel().drawn("sort:Elo##white_elo");
  const DrawnControl* row = panel().drawn("row:0");
  ASSERT_NE(elo, nullptr);
  ASSERT_NE(row, nullptr);
  const float before = panel().column_widths.standard[0];
  // The border between White and its Elo, dragged 40 points to the right.
  const float border = elo->min_x - 4.0f;
  const float y = (row->min_y + row->max_y) * 0.5f;
  ui.drag(border, y, border + 40.0f, y, [&] { body(); });
  draw();
  EXPECT_NEAR(panel().column_widths.standard[0], before + 40.0f, 4.0f);
  EXPECT_EQ(manager_.column_widths.standard, panel().column_widths.standard);

  open("later");
  EXPECT_EQ(manager_.tabs.back().browser.column_widths.standard, manager_.column_widths.standard);
}

}  // namespace
}  // namespace morvex::app
