#pragma once
// What the "Stats" tab of Opening Review shows, as plain data: the per-line
// table's rows and cells, the two summaries, relative times, and the progress
// view of the running study. The tab only draws these; they are rebuilt from
// the statistics in memory every frame it is shown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/instant.h"
#include "training/opening_study.h"
#include "training/training_stats.h"

namespace morvex::training {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

inline constexpr Rgba kStatsGreen{80, 200, 80, 255};
inline constexpr Rgba kStatsAmber{200, 180, 60, 255};
inline constexpr Rgba kStatsRed{220, 80, 80, 255};
inline constexpr Rgba kStatsGrey{160, 160, 160, 255};

inline constexpr std::string_view kNoPerLineStats = "No per-line statistics available yet.";

// One row of the per-line table.
struct LineStatsRow {
  std::string line_id;  // the label the attempts were recorded under
  std::string label;
  std::uint64_t attempts = 0;
  std::uint64_t successes = 0;
  double success_pct = 0;   // successes / attempts * 100; 0 without attempts
  double accuracy_pct = 0;  // the label's moves correct / moves answered * 100; 0 without
  std::optional<json::Instant> last_reviewed;
  std::optional<json::Instant> last_perfect;
  bool operator==(const LineStatsRow&) const = default;
};

// One row per line id that attempts name (attempts without one are left out),
// lowest success first; equal rows keep the order in which their lines first
// appear among the attempts.
std::vector<LineStatsRow> index_line_stats_by_key(const TrainingStats& stats);

// The distance from `time` to `now`: "just now" below a minute (and for the
// future), then "{}m ago", "{}h ago", "{}d ago", "{}mo ago" (30 days),
// "{}y ago" (365 days), each a whole count rounded down.
std::string format_relative_time(json::Instant time, json::Instant now);

// `value` with one decimal (a half to the even digit) and "%": "66.7%".
std::string format_percent_one_decimal(double value);
// `value` rounded to a whole number (a half to the even one) and "%": "50%".
std::string format_percent_whole(double value);

// A label shorter than 25 bytes whole; a longer one cut to its first 23 bytes,
// moved back to a character boundary, followed by "…".
std::string table_line_label(std::string_view label);

Rgba success_colour(double pct);   // green from 80, amber from 50, red below
Rgba accuracy_colour(double pct);  // as success from 50, red above 0, grey at 0

// One line of a two-column summary grid.
struct SummaryRow {
  std::string label;
  std::string value;
  std::optional<Rgba> colour;  // none: the default text colour
  bool operator==(const SummaryRow&) const = default;
};

// "Lines attempted:", "Lines correct:" (green), "Success rate:".
std::vector<SummaryRow> line_summary_rows(const TrainingStats& stats);
// "Moves recalled:", "Move accuracy:".
std::vector<SummaryRow> move_summary_rows(const TrainingStats& stats);

// The cells of one table row in column order: Line, Attempts, Success %,
// Accuracy %, Last Review, Last Perfect ("—" for a missing time).
struct LineStatsCells {
  std::string line, attempts, success, accuracy, last_review, last_perfect;
  Rgba success_colour;
  Rgba accuracy_colour;
  bool operator==(const LineStatsCells&) const = default;
};
LineStatsCells line_stats_cells(const LineStatsRow& row, json::Instant now);

// The Progress view of the running study, line by line.
struct ProgressText {
  ProgressText(std::string text_in, std::optional<Rgba> colour_in = std::nullopt, bool weak_in = false)
      : text(std::move(text_in)), colour(colour_in), weak(weak_in) {}
  std::string text;
  std::optional<Rgba> colour;
  bool weak = false;   // small, dimmed text
  bool operator==(const ProgressText&) const = default;
};
struct MoveResultRow {
  std::string number;  // "1."
  std::string mark;    // "✓", "✗" or "—"
  Rgba mark_colour;
  std::string move_text;  // or "not attempted"
  bool attempted = true;
  bool operator==(const MoveResultRow&) const = default;
};
struct ProgressView {
  std::string heading;  // "Line {}/{}"
  float fraction = 0;   // of the progress bar
  std::vector<ProgressText> texts;
  bool show_move_results = false;  // the "Move Results:" heading and rows follow
  std::vector<MoveResultRow> move_results;
  bool show_return_button = false;  // "Return to Game Review"
  bool operator==(const ProgressView&) const = default;
};
ProgressView progress_view(const OpeningStudyState& study);

}  // namespace morvex::training
