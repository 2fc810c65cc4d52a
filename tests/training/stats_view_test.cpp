/*
 * Checks the texts, colours and rows that the training statistics and progress displays are built
 * from, without drawing anything. Small formatters for times, percentages and labels come first,
 * then the rows that combine them from recorded attempts, moves and reviews. The last test walks a
 * study session through its phases, partly by real play through the harness and partly by setting
 * the phase and its data directly.
 */
#include "training/stats_view.h"

#include <gtest/gtest.h>

#include "study_harness.h"

namespace morvex::training {
namespace {

using namespace std::chrono_literals;

// Counts from a fixed instant, so the results don't depend on when the tests run.
json::Instant at(std::chrono::seconds s) { return json::Instant{std::chrono::seconds{1'700'000'000} + s}; }

// Each unit starts exactly at its full length and rounds down: 3599 s is 59 minutes, 3600 s an
// hour. Months are 30 days and years 365, which is why the last second before a year reads "12mo
// ago". A time in the future, the -30 row, reads "just now".
TEST(RelativeTime, Boundaries) {
  struct Row {
    std::int64_t seconds_ago;
    std::string text;
  } rows[] = {
      {-30, "just now"},         {0, "just now"},         {59, "just now"},         {60, "1m ago"},
      {3599, "59m ago"},         {3600, "1h ago"},        {86399, "23h ago"},       {86400, "1d ago"},
      {2591999, "29d ago"},      {2592000, "1mo ago"},    {31535999, "12mo ago"},   {31536000, "1y ago"},
      {3 * 31536000 + 5, "3y ago"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(format_relative_time(at(0s), at(std::chrono::seconds{row.seconds_ago})), row.text) << row.seconds_ago;
  }
  // Whole seconds, truncated: 59.9 s is still "just now".
  EXPECT_EQ(format_relative_time(at(0s), at(0s) + 59900ms), "just now");
}

TEST(PercentTexts, RoundHalfToEven) {
  struct Row {
    double value;
    std::string one_decimal, whole;
  } rows[] = {
      {0, "0.0%", "0%"},          {50, "50.0%", "50%"},        {66.666, "66.7%", "67%"},
      {12.25, "12.2%", "12%"},    {12.75, "12.8%", "13%"},     {2.5, "2.5%", "2%"},
      {3.5, "3.5%", "4%"},        {100, "100.0%", "100%"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(format_percent_one_decimal(row.value), row.one_decimal) << row.value;
    EXPECT_EQ(format_percent_whole(row.value), row.whole) << row.value;
  }
}

// The limit is in bytes: up to 24 are shown whole, and longer labels keep at most 23 plus an
// ellipsis. In the last row 21 letters and the two-byte "é" fill exactly 23, so the "é" survives.
TEST(TableLineLabel, CutsAtCharacterBoundaries) {
  struct Row {
    std::string label, shown;
  } rows[] = {
      {"", ""},
      {std::string(24, 'a'), std::string(24, 'a')},
      {std::string(25, 'a'), std::string(23, 'a') + "…"},
      // "é" is two bytes at 22..23: byte 23 is its middle, so the cut comes
      // before it.
      {std::string(22, 'a') + "é" + "bbbb", std::string(22, 'a') + "…"},
      {std::string(21, 'a') + "é" + "bbbb", std::string(21, 'a') + "é" + "…"},
  };
  for (const Row& row : rows) EXPECT_EQ(table_line_label(row.label), row.shown) << row.label;
}

TEST(LineStatsRows, FromAttemptsAndPerLineFigures) {
  TrainingStats stats;
  stats.record_attempt(true, "Good", at(0s));
  stats.record_attempt(true, "Half", at(1s));
  stats.record_attempt(false, "Half", at(2s));
  // An attempt without a line id counts in the totals but makes no row, hence three rows from six
  // attempts.
  stats.record_attempt(true, std::nullopt, at(3s));
  stats.record_attempt(false, "Bad", at(4s));
  stats.record_attempt(true, "Good", at(5s));
  // Move accuracy is kept apart from attempts: 2 of 3 moves give 66.67% while the line's own
  // success stays at 1 of 2.
  stats.record_line_move("Half", true);
  stats.record_line_move("Half", true);
  stats.record_line_move("Half", false);
  stats.record_line_review("Half", true, at(10s));

  const auto rows = index_line_stats_by_key(stats);
  // The rows come out with the weakest line first: Bad at 0%, Half at 50%, Good at 100%.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].line_id, "Bad");
  EXPECT_EQ(rows[1].line_id, "Half");
  EXPECT_EQ(rows[2].line_id, "Good");
  EXPECT_EQ(rows[1].attempts, 2u);
  EXPECT_EQ(rows[1].successes, 1u);
  EXPECT_DOUBLE_EQ(rows[1].success_pct, 50.0);
  EXPECT_NEAR(rows[1].accuracy_pct, 66.6667, 1e-3);

  // The review was at 10 s, so 120 s later both time cells read "2m ago".
  const LineStatsCells half = line_stats_cells(rows[1], at(10s + 120s));
  EXPECT_EQ(half, (LineStatsCells{"Half", "2", "50%", "67%", "2m ago", "2m ago", kStatsAmber, kStatsAmber}));
  const LineStatsCells bad = line_stats_cells(rows[0], at(0s));
  // Bad was attempted but never reviewed, so both time cells hold a dash; an attempt alone doesn't
  // fill them. With no moves recorded its accuracy is 0%, shown grey, while its 0% success is red.
  EXPECT_EQ(bad, (LineStatsCells{"Bad", "1", "0%", "0%", "—", "—", kStatsRed, kStatsGrey}));
  EXPECT_EQ(line_stats_cells(rows[2], at(0s)).success_colour, kStatsGreen);
}

TEST(LineStatsRows, NoneWithoutLineIds) {
  TrainingStats stats;
  stats.record_attempt(true, std::nullopt, at(0s));
  EXPECT_TRUE(index_line_stats_by_key(stats).empty());
  EXPECT_EQ(line_summary_rows(stats)[0].value, "1");
}

// Both scales turn amber at exactly 50 and green at exactly 80. They differ only at 0, where
// accuracy is grey but success is red; 0.5 is already red on both.
TEST(StatsColours, Thresholds) {
  struct Row {
    double pct;
    Rgba success, accuracy;
  } rows[] = {{0, kStatsRed, kStatsGrey},     {0.5, kStatsRed, kStatsRed},      {49.9, kStatsRed, kStatsRed},
              {50, kStatsAmber, kStatsAmber}, {79.9, kStatsAmber, kStatsAmber}, {80, kStatsGreen, kStatsGreen}};
  for (const Row& row : rows) {
    EXPECT_EQ(success_colour(row.pct), row.success) << row.pct;
    EXPECT_EQ(accuracy_colour(row.pct), row.accuracy) << row.pct;
  }
}

TEST(SummaryRows, LinesAndMoves) {
  TrainingStats stats;
  EXPECT_EQ(line_summary_rows(stats), (std::vector<SummaryRow>{{"Lines attempted:", "0", std::nullopt},
                                                               {"Lines correct:", "0", kStatsGreen},
                                                               {"Success rate:", "0.0%", std::nullopt}}));
  EXPECT_EQ(move_summary_rows(stats), (std::vector<SummaryRow>{{"Moves recalled:", "0", std::nullopt},
                                                               {"Move accuracy:", "0.0%", std::nullopt}}));
  stats.total_attempted = 3;
  stats.total_correct = 2;
  stats.total_moves_correct = 1;
  stats.total_moves_incorrect = 7;
  EXPECT_EQ(line_summary_rows(stats)[2].value, "66.7%");
  // Recalled moves are the correct and incorrect ones together, 1 + 7 = 8, and the accuracy is 1
  // of 8, or 12.5%.
  EXPECT_EQ(move_summary_rows(stats)[0].value, "8");
  EXPECT_EQ(move_summary_rows(stats)[1].value, "12.5%");
}

TEST(ProgressView, ByPhase) {
  test::StudyHarness h;
  ProgressView idle = progress_view(h.study);
  // The line number is the zero-based index plus one, so an idle session reads "1/0". The fraction
  // must still be 0 and not a division by zero.
  EXPECT_EQ(idle.heading, "Line 1/0");
  EXPECT_EQ(idle.fraction, 0.0f);
  EXPECT_EQ(idle.texts, (std::vector<ProgressText>{{"Study mode inactive."}}));

  h.start({test::line({"e4", "e5", "Nf3", "Nc6", "Bb5", "a6"})}, StudySide::White);
  ProgressView your_turn = progress_view(h.study);
  EXPECT_EQ(your_turn.heading, "Line 1/1");
  // The bar counts the current line as reached, so a session of one line is full from the start.
  EXPECT_EQ(your_turn.fraction, 1.0f);
  EXPECT_EQ(your_turn.texts, (std::vector<ProgressText>{{"Playing as: White"},
                                                        {"Moves remaining: 6"},
                                                        {"Your turn — play the correct move!", Rgba{100, 200, 100, 255}}}));
  // The line expects e4, so d4 is a wrong try: the same move is asked for again and the first of
  // three attempts is used up.
  h.user_plays("d4");
  EXPECT_EQ(progress_view(h.study).texts.back(), (ProgressText{"Attempt 1/3 — try again!", Rgba{220, 150, 50, 255}}));

  // The opponent to move at the end of a line: only the side and 0 remaining.
  auto& studying = std::get<StudyStudying>(h.study.phase);
  // Index 7 lies past the six moves. It is odd, so in a White line it is the opponent's turn, yet
  // there is no move to name, and the remaining count stops at 0 instead of going below it.
  studying.move_index = 7;
  EXPECT_EQ(progress_view(h.study).texts,
            (std::vector<ProgressText>{{"Playing as: White"}, {"Moves remaining: 0"}}));
  // studying refers into the phase variant, so it may be used only until another phase is assigned
  // below. Index 1 is Black's first move, e5.
  studying.move_index = 1;
  EXPECT_EQ(progress_view(h.study).texts.back(),
            (ProgressText{"Opponent's move: e5 (play it on the board)", Rgba{180, 180, 220, 255}}));

  // Two results of a six-ply White line: three expected rows.
  h.study.phase = StudyLineComplete{true};
  h.study.last_move_results = std::vector<MoveResult>{{"e4", true}, {"Nf3", false}};
  ProgressView complete = progress_view(h.study);
  EXPECT_EQ(complete.texts[0], (ProgressText{"✓ Line completed correctly!", kStatsGreen}));
  EXPECT_EQ(complete.texts[1], (ProgressText{"Auto-advancing in 2s...", std::nullopt, true}));
  ASSERT_TRUE(complete.show_move_results);
  // White has plies 0, 2 and 4, hence three rows. A wrong move still counts as attempted and keeps
  // its name; the row without a result gets a grey dash.
  EXPECT_EQ(complete.move_results, (std::vector<MoveResultRow>{{"1.", "✓", kStatsGreen, "e4", true},
                                                               {"2.", "✗", kStatsRed, "Nf3", true},
                                                               {"3.", "—", kStatsGrey, "not attempted", false}}));
  // An empty result list hides the whole table instead of showing three unattempted rows.
  h.study.last_move_results = std::vector<MoveResult>{};
  EXPECT_FALSE(progress_view(h.study).show_move_results);

  h.study.phase = StudyLineComplete{false};
  EXPECT_EQ(progress_view(h.study).texts[0], (ProgressText{"✗ Incorrect — moving to next line...", kStatsRed}));
  h.study.phase = StudyFinished{};
  ProgressView finished = progress_view(h.study);
  EXPECT_EQ(finished.texts[0].text, "🎉 Session complete!");
  EXPECT_TRUE(finished.show_return_button);
  h.study.phase = StudyDrillUserTurn{};
  EXPECT_EQ(progress_view(h.study).texts[0].text, "Trie drill active — your turn!");
  h.study.phase = StudyDrillOpponentTurn{};
  EXPECT_EQ(progress_view(h.study).texts[0].text, "Opponent is playing...");
}

}  // namespace
}  // namespace morvex::training
