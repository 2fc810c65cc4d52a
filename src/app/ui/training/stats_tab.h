#pragma once

// The body of the "Stats" tab of Opening Review: the view selector with the
// panel-position chooser, then the running study's progress, the per-line
// statistics table, or the totals with the reset command. What it shows is
// computed by training/stats_view.h; this file only draws it.

#include <array>
#include <filesystem>
#include <optional>

#include "app/model/app_mode.h"
#include "app/model/dock_state.h"
#include "app/model/opening_layout.h"
#include "json/instant.h"
#include "training/opening_study.h"
#include "training/training_stats.h"

namespace morvex::app {

// The tab's three views.
enum class StatsView : std::uint8_t { Progress = 0, PerLineStatistics = 1, OpeningStatistics = 2 };

// Everything the tab reads and writes in one frame.
struct StatsTabView {
  StatsView& view;
  PanelPosition& panel_position;
  bool& relayout;  // set when a position is chosen: the opening layout is rebuilt
  const std::optional<std::filesystem::path>& settings_dir;
  const training::OpeningStudyState& study;
  training::TrainingStats& stats;
  bool& confirm_reset;  // the opening statistics' own reset confirmation
  AppMode& mode;        // "Return to Game Review" sets GameReview
  json::Instant now;
};

// Where the tab's controls were drawn in the last frame (for tests and the
// real-window driver).
struct StatsTabWidgets {
  std::array<std::optional<Rect>, 3> views;  // Progress, Per-Line Statistics, Opening Statistics
  std::optional<Rect> reset;
  std::optional<Rect> confirm_reset;
  std::optional<Rect> cancel_reset;
  std::optional<Rect> return_to_review;
  std::optional<Rect> table;
};

void show_stats_tab(StatsTabView& tab, StatsTabWidgets* drawn = nullptr);

}  // namespace morvex::app
