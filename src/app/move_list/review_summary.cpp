/*
 * Turns the evaluations of a stored review into swings and display texts, and keeps the view's
 * record in step with the board game. The swing functions expect the output of
 * white_view_evaluations, since neighbouring values can only be subtracted once both are seen from
 * the same side. Everything but refresh_review_view works on its arguments alone.
 */
#include "app/move_list/review_summary.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "database/analysis/swing.h"

namespace morvex::app::move_list {

std::vector<std::int32_t> white_view_evaluations(std::span<const std::int32_t> evaluations) {
  std::vector<std::int32_t> out;
  out.reserve(evaluations.size());
  for (std::size_t i = 0; i < evaluations.size(); ++i) out.push_back(database::normalize_evaluation(evaluations[i], i));
  return out;
}

int swing_category(std::int64_t swing_centipawns) {
  if (swing_centipawns < 100) return 0;
  if (swing_centipawns < 200) return 1;
  if (swing_centipawns < 300) return 2;
  return 3;
}

namespace {

std::int64_t swing_at(std::span<const std::int32_t> white_view, std::size_t i) {
  // Widened to 64 bits before subtracting, so two extreme 32-bit values cannot overflow. Index i
  // must be at least 1.
  return std::llabs(static_cast<std::int64_t>(white_view[i]) - white_view[i - 1]);
}

}  // namespace

std::optional<std::size_t> first_swing_in_category(std::span<const std::int32_t> white_view, int category) {
  for (std::size_t i = 1; i < white_view.size(); ++i)
    if (swing_category(swing_at(white_view, i)) == category) return i;
  return std::nullopt;
}

std::vector<SwingRow> significant_swings(std::span<const std::int32_t> stored,
                                         std::span<const std::int32_t> white_view) {
  std::vector<SwingRow> rows;
  const std::size_t count = std::min(stored.size(), white_view.size());
  for (std::size_t i = 1; i < count; ++i) {
    const std::int64_t swing = swing_at(white_view, i);
    if (swing < 100) continue;
    // Two plies share a move number: i = 3 gives "2." for White's move and i = 4 gives "2..." for
    // Black's.
    const std::size_t number = (i + 1) / 2;
    const std::string label = std::to_string(number) + (i % 2 == 1 ? "." : "...");
    char eval[32];
    // The evaluation shown is the stored one, not White's view. A negative number brings its own
    // minus sign.
    std::snprintf(eval, sizeof eval, stored[i] >= 0 ? "+%.2f" : "%.2f", stored[i] / 100.0);
    char line[96];
    std::snprintf(line, sizeof line, "%-6s %7s  \u00b1%.2f", label.c_str(), eval, static_cast<double>(swing) / 100.0);
    rows.push_back({i, line});
  }
  return rows;
}

std::string analysis_side_text(std::uint8_t side) {
  if (side == 0) return "White";
  if (side == 1) return "Black";
  return "Unknown";
}

std::string coverage_text(double coverage) {
  if (std::isnan(coverage)) return "N/A";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", coverage * 100.0);
  return text;
}

bool has_preparedness(const database::GameReviewRecord& record) {
  return record.analysis_side != database::kNoAnalysisSide;
}

void refresh_review_view(ReviewView& view, const game::GameState& game, const ReviewLookup& lookup) {
  // Two absent ids also compare equal, so a board without a stored game settles after one pass.
  if (game.source_game_id == view.game_id) {
    if (view.loaded) return;
  } else {
    view.record.reset();
    view.loaded = false;
    view.game_id = game.source_game_id;
  }
  if (view.game_id && lookup) view.record = lookup(*view.game_id);
  // Set even when no record was found, so later calls for the same game return early.
  view.loaded = true;
}

}  // namespace morvex::app::move_list
