// The Stats tab drawn in a headless ImGui context: the view selector, the
// reset confirmation (its own flag, kept while another view is shown), the
// way back to Game Review.

#include "app/ui/training/stats_tab.h"

#include <gtest/gtest.h>

#include "app/headless_ui.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

// Draws the Stats tab into a fixed window and clicks its widgets by the rectangles recorded in the
// last draw. The members stand in for the application's state: a click changes them through the
// view built in draw(), and the tests read them back. A widget that appears only after a state
// change needs another frame() before it can be clicked.
struct Tab {
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 500));
    ImGui::Begin("Stats", nullptr, ImGuiWindowFlags_NoSavedSettings);
    StatsTabView tab{view, position, relayout, settings_dir, study, stats, confirm, mode, json::Instant{}};
    show_stats_tab(tab, &widgets);
    ImGui::End();
  }
  void frame() {
    ui.frame([this] { draw(); });
  }
  void click(const std::optional<Rect>& r) {
    ASSERT_TRUE(r.has_value());
    // Clicks the centre: edges at 10 and 50 give 30. The draw callback is passed along so the tab
    // is drawn while the click is played.
    ui.click((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2, [this] { draw(); });
  }

  testing::HeadlessUi ui;
  morvex::testing::TempDir dir;
  StatsView view = StatsView::Progress;
  PanelPosition position = PanelPosition::Right;
  bool relayout = false;
  // Initialised from `dir`, which therefore has to be declared above it.
  std::optional<std::filesystem::path> settings_dir = dir.path();
  training::OpeningStudyState study;
  training::TrainingStats stats;
  bool confirm = false;
  AppMode mode = AppMode::OpeningReview;
  StatsTabWidgets widgets;
};

TEST(StatsTab, ViewSelectorSwitchesViews) {
  Tab t;
  t.frame();
  EXPECT_FALSE(t.widgets.reset.has_value());
  t.click(t.widgets.views[2]);
  EXPECT_EQ(t.view, StatsView::OpeningStatistics);
  // Draws the newly chosen view, so that `widgets` describes it and not the Progress view, which
  // has no reset button.
  t.frame();
  EXPECT_TRUE(t.widgets.reset.has_value());
  t.click(t.widgets.views[1]);
  EXPECT_EQ(t.view, StatsView::PerLineStatistics);
  EXPECT_FALSE(t.widgets.table.has_value()) << "no table without attempts that name a line";
  t.stats.record_attempt(true, "Italian", json::Instant{});
  t.frame();
  EXPECT_TRUE(t.widgets.table.has_value());
}

TEST(StatsTab, ResetAsksFirstAndKeepsTheLineIndex) {
  Tab t;
  t.view = StatsView::OpeningStatistics;
  t.stats.record_attempt(true, "Italian", json::Instant{});
  t.stats.total_moves_correct = 5;
  // The reset must clear the attempt and the 5 correct moves but keep this index.
  t.stats.last_reviewed_line_index = 2;
  t.frame();
  t.click(t.widgets.reset);
  EXPECT_TRUE(t.confirm);
  EXPECT_EQ(t.stats.total_attempted, 1u) << "nothing reset before the confirmation";

  // Another view and back: the question is still open.
  t.click(t.widgets.views[0]);
  t.click(t.widgets.views[2]);
  // The confirm and cancel rectangles exist only once the open question has been drawn.
  t.frame();
  ASSERT_TRUE(t.widgets.confirm_reset.has_value());
  t.click(t.widgets.cancel_reset);
  EXPECT_FALSE(t.confirm);
  EXPECT_EQ(t.stats.total_attempted, 1u);

  t.click(t.widgets.reset);
  t.frame();
  t.click(t.widgets.confirm_reset);
  EXPECT_FALSE(t.confirm);
  // Comparing with a default object that differs only in the index checks the other compared
  // fields too.
  training::TrainingStats expected;
  expected.last_reviewed_line_index = 2;
  EXPECT_EQ(t.stats, expected);
}

TEST(StatsTab, FinishedStudyReturnsToGameReview) {
  Tab t;
  // The phase is set directly, without playing a study; the mode starts as OpeningReview, so the
  // switch is visible.
  t.study.phase = training::StudyFinished{};
  t.frame();
  t.click(t.widgets.return_to_review);
  EXPECT_EQ(t.mode, AppMode::GameReview);
}

}  // namespace
}  // namespace morvex::app
