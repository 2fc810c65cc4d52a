// What the Puzzle Mode window shows for each phase and statistics, and what
// "Confirm Reset" does to the statistics and the session file.

#include "training/puzzle_panel.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "training/puzzle_files.h"

namespace morvex::training {
namespace {

using morvex::testing::TempDir;

// total_failed is an unsigned subtraction, so correct must not exceed attempted or it wraps to a
// huge count. stats_of(3, 2, 1) gives one failure and a streak of 1; fields not set here keep
// their defaults.
settings::PuzzleStats stats_of(std::uint64_t attempted, std::uint64_t correct, std::uint32_t streak) {
  settings::PuzzleStats s;
  s.total_attempted = attempted;
  s.total_correct = correct;
  s.total_failed = attempted - correct;
  s.current_streak = streak;
  return s;
}

// With nothing attempted the rate reads "0.0%" instead of dividing by zero, and 2 of 3 rounds up
// to "66.7%". The streak colour follows the streak and not the rate: 1 of 3 with a streak of 0
// still gets the off colour.
TEST(PuzzlePanel, StatisticsGrid) {
  struct Case {
    settings::PuzzleStats stats;
    const char* attempted;
    const char* rate;
    const char* streak;
    PanelColor color;
  };
  const Case cases[] = {
      {stats_of(0, 0, 0), "0", "0.0%", "🔥 0", kStreakOffColor},
      {stats_of(3, 2, 1), "3", "66.7%", "🔥 1", kStreakOnColor},
      {stats_of(3, 1, 0), "3", "33.3%", "🔥 0", kStreakOffColor},
      {stats_of(8, 8, 8), "8", "100.0%", "🔥 8", kStreakOnColor},
  };
  PuzzleModeState mode;
  for (const Case& c : cases) {
    const PuzzlePanelView view = puzzle_panel_view(mode, c.stats);
    EXPECT_EQ(view.attempted, c.attempted);
    EXPECT_EQ(view.success_rate, c.rate);
    EXPECT_EQ(view.streak, c.streak);
    EXPECT_EQ(view.streak_color, c.color) << c.streak;
  }
}

// Assigning playing to mode.phase copies it, so each later edit of playing has to be assigned
// again before the view can show it.
TEST(PuzzlePanel, PhaseLines) {
  PuzzleModeState mode;
  EXPECT_EQ(puzzle_panel_view(mode, {}).lines, PuzzlePanelView::Lines::None);
  mode.phase = PuzzleLoading{};
  EXPECT_EQ(puzzle_panel_view(mode, {}).lines, PuzzlePanelView::Lines::Loading);

  PuzzlePlaying playing;
  playing.solution = {"Qg5", "Nxf7", "Qxg2", "Rf1", "Qxe4+"};
  // index counts from zero while the text counts from one: index 2 in a five-move solution reads
  // "Move 3 of 5".
  playing.index = 2;
  playing.side = chess::Color::Black;
  playing.record.metadata.extra_tags["ActualMove"] = "Nf6";
  mode.phase = playing;
  PuzzlePanelView view = puzzle_panel_view(mode, {});
  EXPECT_EQ(view.lines, PuzzlePanelView::Lines::Playing);
  EXPECT_EQ(view.king_glyph, "♚");
  EXPECT_EQ(view.playing_as, "Playing as Black");
  EXPECT_EQ(view.move_line, "Move 3 of 5");
  EXPECT_EQ(view.blunder_line, "Blunder played: Nf6");

  playing.index = 0;
  playing.side = chess::Color::White;
  playing.record.metadata.extra_tags["ActualMove"] = "";
  mode.phase = playing;
  view = puzzle_panel_view(mode, {});
  EXPECT_EQ(view.king_glyph, "♔");
  EXPECT_EQ(view.playing_as, "Playing as White");
  EXPECT_EQ(view.move_line, "Move 1 of 5");
  EXPECT_FALSE(view.blunder_line.has_value()) << "an empty ActualMove shows no line";
  // Removes the tag altogether, a separate case from the empty value above; the lookup has to cope
  // with a missing key.
  playing.record.metadata.extra_tags.clear();
  mode.phase = playing;
  EXPECT_FALSE(puzzle_panel_view(mode, {}).blunder_line.has_value());

  mode.phase = PuzzleFeedback{true};
  view = puzzle_panel_view(mode, {});
  EXPECT_EQ(view.feedback_text, "✅ Correct!");
  EXPECT_EQ(view.feedback_color, kCorrectColor);
  mode.phase = PuzzleFeedback{false};
  view = puzzle_panel_view(mode, {});
  EXPECT_EQ(view.feedback_text, "❌ Incorrect");
  EXPECT_EQ(view.feedback_color, kIncorrectColor);
}

TEST(PuzzlePanel, SessionLineOnlyOnceTheCountIsKnown) {
  PuzzleModeState mode;
  EXPECT_FALSE(puzzle_panel_view(mode, {}).session_line.has_value());
  // The session now exists but its puzzle_count is 0, which stands for a count not yet known, so
  // the line stays hidden instead of reading "12/0". With 40 puzzles, index 11 gives "Session:
  // 12/40".
  mode.session = PuzzleSession{11, 0, 0};
  EXPECT_FALSE(puzzle_panel_view(mode, {}).session_line.has_value());
  mode.session->puzzle_count = 40;
  EXPECT_EQ(puzzle_panel_view(mode, {}).session_line, "Session: 12/40");
  mode.message = std::string(kAllPuzzlesDoneText);
  EXPECT_EQ(puzzle_panel_view(mode, {}).message, std::string(kAllPuzzlesDoneText));
}

TEST(PuzzlePanel, ConfirmResetWritesTheSessionWithTheIndexKept) {
  TempDir dir;
  PuzzleModeState mode;
  mode.session = PuzzleSession{6, 10, 3};
  settings::PuzzleStats stats = stats_of(5, 4, 3);
  // Goes through the ordinary recording function, so the comparison with default statistics below
  // also covers whatever it sets beyond the fields of stats_of.
  record_puzzle_result(stats, true, json::Instant{});
  confirm_puzzle_reset(mode, stats, PuzzleDatabaseRef{1, dir.path()});
  EXPECT_EQ(stats, settings::PuzzleStats{});
  // Only the last figure, 3, is cleared. The place in the session, 6, and the 10 stay, so a reset
  // doesn't send the user back to the first puzzle.
  EXPECT_EQ(mode.session, (PuzzleSession{6, 10, 0}));
  // Reads the session back from the directory to show that the reset reached the disk as well as
  // memory.
  auto file = read_puzzle_session(dir.path());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->session_index, 6u);
  EXPECT_EQ(file->current_streak, 0u);
  EXPECT_EQ(file->stats, settings::PuzzleStats{});
}

TEST(PuzzlePanel, ConfirmResetWithoutPuzzleDatabaseOnlyEmptiesMemory) {
  TempDir dir;
  PuzzleModeState mode;
  settings::PuzzleStats stats = stats_of(2, 1, 1);
  // Without a database reference there is nowhere to write: the statistics are emptied, no session
  // is created and the directory stays empty.
  confirm_puzzle_reset(mode, stats, std::nullopt);
  EXPECT_EQ(stats, settings::PuzzleStats{});
  EXPECT_FALSE(mode.session.has_value());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace morvex::training
