// Opening Review's Stats tab in the real window: the mode entered through
// the colour chooser's choice, a study running on lines collected in this run, the three views
// chosen and the statistics reset with real X input, a screenshot of each.

#include <gtest/gtest.h>

#include "app/model/training_dialogs.h"
#include "app/training/opening_review.h"
#include "app_window/window_driver.h"

namespace morvex::app {
namespace {

using testing::WindowDriver;

Pos2 centre(const std::optional<Rect>& rect) {
  EXPECT_TRUE(rect) << "control not drawn";
  if (!rect) return {};
  return {(rect->min.x + rect->max.x) / 2, (rect->min.y + rect->max.y) / 2};
}

TEST(StatsTabWindow, ViewsAndResetWithRealInput) {
  WindowDriver driver;
  ASSERT_TRUE(driver.ok()) << driver.error();
  App& app = driver.app();
  AppState& s = app.state;

  // Lines added during this run, and statistics from earlier lines.
  s.active.lines.append({"e4", "e5", "Nf3", "Nc6", "Bb5"}, "Opening Repertoire", game::LineSide::White, 0);
  const json::Instant now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  s.active.training_stats.record_attempt(true, "Ruy Lopez, Morphy Defence, Closed Variation", now - std::chrono::hours(3));
  s.active.training_stats.record_attempt(false, "Italian Game", now - std::chrono::hours(50));
  s.active.training_stats.record_attempt(true, "Italian Game", now - std::chrono::minutes(5));
  s.active.training_stats.record_line_move("Italian Game", true);
  s.active.training_stats.record_line_move("Italian Game", false);
  s.active.training_stats.record_line_review("Italian Game", true, now - std::chrono::minutes(5));
  s.active.training_stats.total_moves_correct = 7;
  s.active.training_stats.total_moves_incorrect = 2;

  // White chosen in the Opening Review colour chooser.
  choose_training_side(game::LineSide::White, app.toolbar, s.training_lines(), s.mode);
  driver.frames(3);
  ASSERT_EQ(app.applied_mode, AppMode::OpeningReview);
  ASSERT_TRUE(s.opening_study.in<training::StudyStudying>());

  // The user's first move, then the reply the study plays.
  ASSERT_TRUE(game::play_san_move(s.game, "e4"));
  driver.frames(3);
  EXPECT_EQ(s.game.main_line_length(), 2u);
  ASSERT_TRUE(driver.screenshot("stats_tab_progress"));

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
  s.mode = AppMode::GameReview;
  driver.frames(3);
  EXPECT_EQ(s.game.main_line_length(), 0u);
  EXPECT_TRUE(s.opening_study.is_idle());
}

}  // namespace
}  // namespace morvex::app
