#pragma once
// Evaluation-swing statistics of a reviewed game.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "database/analysis/game_review_record.h"

namespace morvex::database {

// Evaluations are clamped to this many centipawns before comparing, so mate
// scores (+-100000) count like a decisive advantage.
inline constexpr std::int32_t kEvaluationBound = 15000;

// Clamped value, negated at odd indices: the start position (index 0) is taken
// as White to move, so the result is from White's point of view.
std::int32_t normalize_evaluation(std::int32_t evaluation, std::size_t index);

// Counts the swing of every step between consecutive positions in the classes
// below 1 pawn, [1, 2), [2, 3) and 3 or more. Needs at least two evaluations:
// fewer give the error "Need at least 2 evaluations".
[[nodiscard]] std::expected<GameReviewRecord, std::string> analyze_swings(std::uint64_t game_id,
                                                            std::span<const std::int32_t> evaluations);

}  // namespace morvex::database
