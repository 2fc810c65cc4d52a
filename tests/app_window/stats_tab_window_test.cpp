// Opening Review's Stats tab in the real window: a repertoire line bulk
// imported into a database designated Opening Tree, the mode entered through
// the colour chooser, the line played through, the three views chosen and
// the statistics reset with real X input, a screenshot of each.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>

#include "app/model/training_dialogs.h"
#include "app/training/opening_review.h"
#include "app/fake_dialogs.h"
#include "app_window/journey_support.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

using testing::WindowDriver;

Pos2 centre(const std::optional<Rect>& rect) {
  EXPECT_TRUE(rect) << "control not drawn";
  if (!rect) return {};
  return {(rect->min.x + rect->max.x) / 2, (rect->min.y + rect->max.y) / 2};
}

TEST(StatsTabWindow, ViewsAndResetWithRealInput) {
  morvex::testing::TempDir home("morvex-stats-tab");
  auto dialogs = std::make_shared<testing::FakeDialogs>();
  WindowDriver driver(std::nullopt, [&](AppContext& context) { context.file_dialogs = dialogs; });
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  AppState& s = app.state;

  // A repertoire of one line for White, 1. e4 e5 2. Nf3 Nc6 3. Bb5, put
  // into a new database designated Opening Tree with Bulk Import to
  // Openings.
  ASSERT_TRUE(testing::choose_menu(driver, {"File", "Create Database"}));
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->choose({home / "openings"});
  ASSERT_TRUE(driver.frames_until([&] { return !s.db_manager.tabs.empty(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(testing::click_text(driver, "openings", "Database", 3));
  ASSERT_TRUE(testing::hover_text(driver, "Designation"));
  ASSERT_TRUE(testing::click_text(driver, "Opening Tree"));
  for (auto [from, to] : {std::pair{"e2", "e4"}, {"e7", "e5"}, {"g1", "f3"}, {"b8", "c6"}, {"f1", "b5"}})
    testing::drag_piece(driver, from, to);
  ASSERT_TRUE(testing::choose_menu(driver, {"Automation", "Bulk Import to Openings"}));
  ASSERT_TRUE(testing::click_text(driver, "Import", "Bulk Import to Openings"));
  ASSERT_TRUE(driver.frames_until([&] { return app.toolbar.status.value_or("") == "Imported 1 lines successfully"; },
                                  std::chrono::seconds(30)))
      << app.toolbar.status.value_or("");
  ASSERT_TRUE(driver.frames_until([&] { return s.db_manager.repertoire_lines.size() == 1; }, std::chrono::seconds(30)));
  // The board emptied, then White chosen in the Opening Review colour chooser.
  testing::press_ctrl(driver, XK_n);
  ASSERT_TRUE(testing::click_text(driver, "Confirm", "New Game"));
  ASSERT_TRUE(testing::choose_menu(driver, {"Mode", "Opening Review"}));
  ASSERT_TRUE(testing::click_text(driver, "\xE2\x99\x94 White", "Select Color"));
  ASSERT_TRUE(driver.frames_until([&] { return app.applied_mode == AppMode::OpeningReview; }));
  ASSERT_TRUE(driver.frames_until([&] { return s.opening_study.in<training::StudyStudying>(); }));

  // The user's first move, then the reply the study plays.
  testing::drag_piece(driver, "e2", "e4");
  ASSERT_TRUE(driver.frames_until([&] { return s.game.main_line_length() == 2u; }));
  driver.frames(3);
  ASSERT_TRUE(driver.screenshot("stats_tab_progress"));
  // The line played to its end: an attempt the statistics count.
  testing::drag_piece(driver, "g1", "f3");
  ASSERT_TRUE(driver.frames_until([&] { return s.game.main_line_length() == 4u; }));
  testing::drag_piece(driver, "f1", "b5");
  ASSERT_TRUE(driver.frames_until([&] { return s.active.training_stats.total_attempted > 0; }));

  const StatsTabWidgets& w = app.stats_tab_widgets;
  Pos2 p = centre(w.views[1]);
  driver.click(p.x, p.y);
  EXPECT_EQ(app.stats_view, StatsView::PerLineStatistics);
  driver.frames(2);
  EXPECT_TRUE(w.table.has_value());
  ASSERT_TRUE(driver.screenshot("stats_tab_per_line"));

  p = centre(w.views[2]);
  driver.click(p.x, p.y);
  EXPECT_EQ(app.stats_view, StatsView::OpeningStatistics);
  driver.frames(2);
  p = centre(w.reset);
  driver.click(p.x, p.y);
  EXPECT_TRUE(app.toolbar.confirm_stats_reset);
  driver.frames(2);
  ASSERT_TRUE(driver.screenshot("stats_tab_reset_question"));
  p = centre(w.confirm_reset);
  driver.click(p.x, p.y);
  EXPECT_FALSE(app.toolbar.confirm_stats_reset);
  EXPECT_EQ(s.active.training_stats.total_attempted, 0u);
  driver.frames(2);
  ASSERT_TRUE(driver.screenshot("stats_tab_after_reset"));

  // Leaving the mode gives the user's game back.
  ASSERT_TRUE(testing::choose_menu(driver, {"Mode", "Game Review"}));
  driver.frames(3);
  EXPECT_EQ(s.game.main_line_length(), 0u);
  EXPECT_TRUE(s.opening_study.is_idle());
}

}  // namespace
}  // namespace morvex::app
