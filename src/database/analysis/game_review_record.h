#pragma once
// The stored result of a game review and preparedness analysis of one game.

#include <cstdint>
#include <limits>
#include <vector>

namespace morvex::database {

inline constexpr std::uint8_t kNoAnalysisSide = 255;

struct GameReviewRecord {
  std::uint64_t game_id = 0;  // 0 for a game without a stored id
  std::uint32_t total_moves = 0;
  std::uint32_t normal_moves = 0;
  std::uint32_t one_point_swings = 0;
  std::uint32_t two_point_swings = 0;
  std::uint32_t three_plus_swings = 0;
  std::vector<std::int32_t> per_move_evals;  // centipawns, side to move's view, start first
  std::uint8_t analysis_side = kNoAnalysisSide;  // 0 White, 1 Black, 255 none
  std::uint32_t total_plies_analyzed = 0;
  std::uint32_t recognized_positions = 0;
  std::uint32_t divergence_count = 0;
  double preparation_coverage = std::numeric_limits<double>::quiet_NaN();
  std::uint32_t transposition_count = 0;
  std::uint32_t in_preparation_segments = 0;
};

}  // namespace morvex::database
