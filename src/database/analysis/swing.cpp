/*
 * Turns a game's engine evaluations into counts of how strongly each move shifted the balance.
 * Values are first brought to White's view, then neighbours are compared and sorted into four
 * classes.
 */
#include "database/analysis/swing.h"

#include <algorithm>
#include <cstdlib>

namespace morvex::database {

std::int32_t normalize_evaluation(std::int32_t evaluation, std::size_t index) {
  std::int32_t clamped = std::clamp(evaluation, -kEvaluationBound, kEvaluationBound);
  // Raw values 30 and 80 at indices 0 and 1 become 30 and -80, a swing of 110 and so a one-point
  // swing.
  return index % 2 == 1 ? -clamped : clamped;
}

std::expected<GameReviewRecord, std::string> analyze_swings(std::uint64_t game_id,
                                                            std::span<const std::int32_t> evaluations) {
  if (evaluations.size() < 2) return std::unexpected(std::string("Need at least 2 evaluations"));

  GameReviewRecord record;
  record.game_id = game_id;
  // N positions are joined by N - 1 moves; the four counters add up to this number.
  record.total_moves = static_cast<std::uint32_t>(evaluations.size() - 1);
  // The raw values are stored, neither clamped nor negated.
  record.per_move_evals.assign(evaluations.begin(), evaluations.end());

  std::int32_t previous = normalize_evaluation(evaluations[0], 0);
  for (std::size_t i = 1; i < evaluations.size(); ++i) {
    std::int32_t current = normalize_evaluation(evaluations[i], i);
    // Both values lie within the bound, so the difference fits in 32 bits;
    // whole centipawns make the class borders exact (100 is one pawn).
    std::int32_t swing = std::abs(current - previous);
    if (swing >= 300) {
      ++record.three_plus_swings;
    } else if (swing >= 200) {
      ++record.two_point_swings;
    } else if (swing >= 100) {
      ++record.one_point_swings;
    } else {
      ++record.normal_moves;
    }
    previous = current;
  }
  return record;
}

}  // namespace morvex::database
