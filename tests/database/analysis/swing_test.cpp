/*
 * Feeds short lists of centipawn scores to analyze_swings and checks how each step between
 * neighbours is sorted into four size classes. Scores at odd positions are negated first, so both
 * numbers of a step are seen from one side before their distance is taken. A parameterised table
 * covers the class borders and clamping, and the plain tests below it cover refusal of short
 * input, untouched default fields and the normalising helper by itself.
 */
#include "database/analysis/swing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morvex::database {
namespace {

struct SwingCase {
  std::vector<std::int32_t> evals;
  std::uint32_t normal, one, two, three;
};

class SwingClasses : public ::testing::TestWithParam<SwingCase> {};

// N evaluations give N - 1 steps, and the four classes must add up to that number, so a step that
// is dropped or counted twice shows even when a table row is wrong.
TEST_P(SwingClasses, CountsEachStepInOneClass) {
  const auto& c = GetParam();
  auto record = analyze_swings(42, c.evals);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->game_id, 42u);
  EXPECT_EQ(record->total_moves, c.evals.size() - 1);
  EXPECT_EQ(record->normal_moves, c.normal);
  EXPECT_EQ(record->one_point_swings, c.one);
  EXPECT_EQ(record->two_point_swings, c.two);
  EXPECT_EQ(record->three_plus_swings, c.three);
  EXPECT_EQ(record->normal_moves + record->one_point_swings + record->two_point_swings +
                record->three_plus_swings,
            record->total_moves);
  EXPECT_EQ(record->per_move_evals, c.evals);  // unchanged: not clamped, not re-oriented
}

// The last row normalises to 10, 150, 400, 0, 50, 260, 10. Its steps are 140, 250, 400, 50, 210
// and 250, which makes one normal, one single, three double and one triple.
INSTANTIATE_TEST_SUITE_P(
    Table, SwingClasses,
    ::testing::Values(
        SwingCase{{0, 100}, 0, 1, 0, 0},            // second negated to -100: exactly one pawn
        SwingCase{{30, -30}, 1, 0, 0, 0},           // same advantage seen from both sides
        SwingCase{{0, 99}, 1, 0, 0, 0},             // just below the first border
        SwingCase{{0, -199}, 0, 1, 0, 0},
        SwingCase{{0, -200}, 0, 0, 1, 0},           // exactly two pawns
        SwingCase{{0, -299}, 0, 0, 1, 0},
        SwingCase{{0, -300}, 0, 0, 0, 1},           // exactly three pawns
        SwingCase{{100000, -100000}, 1, 0, 0, 0},   // mate scores clamp to the same value
        SwingCase{{20000, 0}, 0, 0, 0, 1},          // clamped to 15000: 150 pawns
        SwingCase{{15000, 15000}, 0, 0, 0, 1},      // largest possible swing, 30000 cp
        SwingCase{{0, 0, 0, 0, 0}, 4, 0, 0, 0},
        SwingCase{{10, -150, 400, 0, 50, -260, 10}, 1, 1, 3, 1}));

TEST(Swing, FewerThanTwoEvaluationsAreRefused) {
  for (const std::vector<std::int32_t>& evals : {std::vector<std::int32_t>{}, std::vector<std::int32_t>{5}}) {
    auto record = analyze_swings(1, evals);
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error(), "Need at least 2 evaluations");
  }
}

TEST(Swing, RecordDefaultsForPreparednessFields) {
  auto record = analyze_swings(0, std::vector<std::int32_t>{0, 0});
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->analysis_side, 255);
  // NaN never compares equal, not even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(record->preparation_coverage));
  EXPECT_EQ(record->total_plies_analyzed + record->recognized_positions + record->divergence_count +
                record->transposition_count + record->in_preparation_segments,
            0u);
}

// Clamping to 15000 either way goes with the sign flip: -20000 at index 3 becomes -15000 and then
// 15000, while 20000 at the even index 2 stays positive.
TEST(Swing, NormalizeEvaluation) {
  struct Row { std::int32_t eval; std::size_t index; std::int32_t expected; };
  for (const Row& row : {Row{-20000, 3, 15000}, Row{42, 0, 42}, Row{42, 1, -42}, Row{-15001, 0, -15000},
                         Row{0, 7, 0}, Row{20000, 2, 15000}}) {
    EXPECT_EQ(normalize_evaluation(row.eval, row.index), row.expected) << row.eval << " at " << row.index;
  }
}

}  // namespace
}  // namespace morvex::database
