#pragma once
// The Game Review view's figures from a stored review: evaluations from
// White's point of view, swing categories, the significant-swing list and
// the preparedness texts; and the once-per-game lookup of the stored review.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/move_list/move_list_state.h"
#include "database/analysis/game_review_record.h"
#include "game/game_state.h"

namespace morvex::app::move_list {

// Clamped to +-15000 and negated at odd indices: positive favours White.
std::vector<std::int32_t> white_view_evaluations(std::span<const std::int32_t> evaluations);

// 0 Normal (below a pawn), 1, 2, 3 (three pawns or more) for a swing in centipawns.
int swing_category(std::int64_t swing_centipawns);

// The first index from 1 whose swing falls in `category`, or none.
std::optional<std::size_t> first_swing_in_category(std::span<const std::int32_t> white_view, int category);

struct SwingRow {
  std::size_t index = 0;  // ply of the position after the swing
  std::string text;       // "12.    +1.50  ±2.00" in monospace columns
  bool operator==(const SwingRow&) const = default;
};

// One row per index from 1 whose swing is a pawn or more.
std::vector<SwingRow> significant_swings(std::span<const std::int32_t> stored,
                                         std::span<const std::int32_t> white_view);

// "White", "Black", "Unknown".
std::string analysis_side_text(std::uint8_t side);
// "87.5%", or "N/A" for a coverage that is not a number.
std::string coverage_text(double coverage);
bool has_preparedness(const database::GameReviewRecord& record);

// Looks up the stored review of a database game (folder, game id), or none.
using ReviewLookup = std::function<std::optional<database::GameReviewRecord>(std::uint64_t game_id)>;

// Brings the view up to date with the board game: another stored game (or
// none) drops the old record; the lookup runs at most once per game id and
// only when `lookup` is given (the game's database is open).
void refresh_review_view(ReviewView& view, const game::GameState& game, const ReviewLookup& lookup);

}  // namespace morvex::app::move_list
