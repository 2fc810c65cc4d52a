/*
 * Checks the opening editor's text and marker limits, the swing list of a reviewed game, and the
 * cached review lookup. Swings take two steps: white_view_evaluations turns the stored numbers to
 * White's side and clamps them, then neighbouring values are compared. The lookup test keeps one
 * ReviewView across refreshes, because the view remembers which game it last asked about.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/move_list/opening_editor.h"
#include "app/move_list/review_summary.h"
#include "database/analysis/persistence.h"
#include "support/temp_dir.h"

namespace morvex::app::move_list {
namespace {

TEST(OpeningEditor, NamesAreCutOnACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t bytes;
  };
  const std::string ascii(101, 'a');
  const std::string two_byte = std::string(99, 'a') + "\u00e9";     // é straddles byte 100
  const std::string four_byte = std::string(98, 'a') + "\U0001F600";  // an emoji across 99..102
  const Case cases[] = {{ascii, 100}, {two_byte, 99}, {four_byte, 98}, {std::string(100, 'b'), 100}, {"", 0}};
  for (const Case& c : cases) {
    // The limit counts bytes, and a character that would cross it is dropped whole. With 99
    // letters and a two-byte é the text has 101 bytes; cutting at 100 would leave half a
    // character, so 99 remain.
    const std::string cut = cut_utf8(c.text, kOpeningNameBytes);
    EXPECT_EQ(cut.size(), c.bytes);
    EXPECT_EQ(cut, c.text.substr(0, c.bytes));
  }
}

TEST(OpeningEditor, MarkerRules) {
  // The first number must be at least 1 and no larger than the second.
  EXPECT_FALSE(can_set_marker(0, 40));
  EXPECT_TRUE(can_set_marker(3, 3));
  EXPECT_TRUE(can_set_marker(3, 40));  // e.g. three moves deep in a side line
  EXPECT_FALSE(can_set_marker(5, 4));
  EXPECT_FALSE(can_split(std::nullopt));
  EXPECT_FALSE(can_split(1u));
  EXPECT_TRUE(can_split(2u));
  EXPECT_EQ(marker_state_text(3u), "Marker at ply 3");
  EXPECT_EQ(marker_state_text(std::nullopt), "No marker set");
}

TEST(ReviewSummary, WhiteViewSwingsAndRows) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> evals;
    std::vector<SwingRow> rows;
  };
  const Case cases[] = {
      {"a small swing", {30, -20}, {}},
      {"a one-pawn swing after White's first move", {0, 150}, {{1, "1.       +1.50  \u00b11.50"}}},
      {"clamped mate scores", {20000, -20000}, {}},
      {"after Black's move", {0, 0, -350}, {{2, "1...     -3.50  \u00b13.50"}}},
      {"too few evaluations", {100}, {}},
  };
  for (const Case& c : cases) {
    // Odd indices change sign before the comparison. {30, -20} becomes {30, 20}, a swing of only
    // 10, and {20000, -20000} becomes 15000 twice, a swing of 0, so neither gives a row.
    const auto white = white_view_evaluations(c.evals);
    EXPECT_EQ(significant_swings(c.evals, white), c.rows) << c.name;
  }
  EXPECT_EQ(white_view_evaluations(std::vector<std::int32_t>{0, 150, 20000}),
            (std::vector<std::int32_t>{0, -150, 15000}));
  const auto white = white_view_evaluations(std::vector<std::int32_t>{0, 50, 100, -150});
  // White's view: 0, -50, 100, 150: swings 50, 150, 50.
  EXPECT_EQ(first_swing_in_category(white, 0), std::optional<std::size_t>(1));
  // A swing is reported at the later of its two entries: the step from -50 to 100 is 150, category
  // 1, and ends at index 2.
  EXPECT_EQ(first_swing_in_category(white, 1), std::optional<std::size_t>(2));
  EXPECT_EQ(first_swing_in_category(white, 2), std::nullopt);
  EXPECT_EQ(swing_category(99), 0);
  EXPECT_EQ(swing_category(100), 1);
  EXPECT_EQ(swing_category(299), 2);
  EXPECT_EQ(swing_category(300), 3);
}

TEST(ReviewSummary, PreparednessTexts) {
  EXPECT_EQ(coverage_text(0.875), "87.5%");
  EXPECT_EQ(coverage_text(std::numeric_limits<double>::quiet_NaN()), "N/A");
  EXPECT_EQ(analysis_side_text(0), "White");
  EXPECT_EQ(analysis_side_text(1), "Black");
  EXPECT_EQ(analysis_side_text(7), "Unknown");
  database::GameReviewRecord record;
  EXPECT_FALSE(has_preparedness(record));
  // Setting the side alone is enough to make the record count as having preparedness data.
  record.analysis_side = 1;
  EXPECT_TRUE(has_preparedness(record));
}

TEST(ReviewSummary, LookupRunsOncePerStoredGameFromTheReviewFile) {
  morvex::testing::TempDir dir;
  database::GameReviewRecord stored;
  stored.game_id = 42;
  stored.per_move_evals = {0, 150};
  stored.one_point_swings = 1;
  ASSERT_TRUE(database::save_game_review(dir.path(), stored).has_value());
  int lookups = 0;
  const ReviewLookup lookup = [&](std::uint64_t id) -> std::optional<database::GameReviewRecord> {
    ++lookups;
    auto loaded = database::load_game_review(dir.path(), id);
    // A failed read and a missing review both reach the view as an empty result.
    return loaded ? *loaded : std::nullopt;
  };
  game::GameState game;
  ReviewView view;
  game.source_game_id = 42;
  refresh_review_view(view, game, lookup);
  refresh_review_view(view, game, lookup);
  EXPECT_EQ(lookups, 1);
  ASSERT_TRUE(view.record);
  EXPECT_EQ(view.record->per_move_evals, (std::vector<std::int32_t>{0, 150}));
  // Another game without a review: the old record goes, the lookup runs once.
  game.source_game_id = 7;
  refresh_review_view(view, game, lookup);
  refresh_review_view(view, game, lookup);
  // An empty answer is remembered too, so game 7 is looked up once and not on each refresh.
  EXPECT_EQ(lookups, 2);
  EXPECT_FALSE(view.record);
  // No stored game: no lookup at all.
  game.source_game_id.reset();
  refresh_review_view(view, game, lookup);
  EXPECT_EQ(lookups, 2);
  EXPECT_TRUE(view.loaded);
  // A database that is not open: no lookup, nothing shown.
  game.source_game_id = 42;
  // The empty braces make an empty std::function, which throws when called, so the refresh must
  // test it first.
  refresh_review_view(view, game, {});
  EXPECT_FALSE(view.record);
}

}  // namespace
}  // namespace morvex::app::move_list
