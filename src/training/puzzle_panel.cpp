/*
 * Turns the puzzle state and the statistics into finished texts and colours, so the window has
 * only to draw them, and carries out the statistics reset. The view is built anew on each call and
 * changes nothing: the phase decides which group of fields is filled, the others keep their
 * defaults. Statistics, streak and message are filled in every phase. The reset changes memory
 * first and then writes the session file, if a database is given.
 */
#include "training/puzzle_panel.h"

#include <cstdio>

#include "training/puzzle_files.h"

namespace morvex::training {

std::string success_rate_text(std::uint64_t correct, std::uint64_t attempted) {
  // Without the zero case 0/0 would give NaN and be printed as such. 2 of 3 gives 66.66..., shown
  // as "66.7%".
  const double rate = attempted == 0 ? 0.0 : static_cast<double>(correct) / static_cast<double>(attempted) * 100.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", rate);
  return text;
}

PuzzlePanelView puzzle_panel_view(const PuzzleModeState& puzzle, const settings::PuzzleStats& stats) {
  PuzzlePanelView view;
  if (std::holds_alternative<PuzzleLoading>(puzzle.phase)) {
    view.lines = PuzzlePanelView::Lines::Loading;
  } else if (const auto* playing = std::get_if<PuzzlePlaying>(&puzzle.phase)) {
    view.lines = PuzzlePanelView::Lines::Playing;
    const bool white = playing->side == chess::Color::White;
    view.king_glyph = white ? "♔" : "♚";
    view.playing_as = white ? "Playing as White" : "Playing as Black";
    // The index is 0-based and counts the program's replies too: index 2 of 5 solution moves reads
    // "Move 3 of 5".
    if (!playing->solution.empty())
      view.move_line = "Move " + std::to_string(playing->index + 1) + " of " + std::to_string(playing->solution.size());
    const auto& tags = playing->record.metadata.extra_tags;
    if (auto actual = tags.find("ActualMove"); actual != tags.end() && !actual->second.empty())
      view.blunder_line = "Blunder played: " + actual->second;
  } else if (const auto* feedback = std::get_if<PuzzleFeedback>(&puzzle.phase)) {
    view.lines = PuzzlePanelView::Lines::Feedback;
    view.feedback_text = feedback->success ? "✅ Correct!" : "❌ Incorrect";
    view.feedback_color = feedback->success ? kCorrectColor : kIncorrectColor;
  }
  // A count of 0 means none was reported yet, so no "1/0" appears.
  if (puzzle.session && puzzle.session->puzzle_count != 0)
    view.session_line = "Session: " + std::to_string(puzzle.session->session_index + 1) + "/" +
                        std::to_string(puzzle.session->puzzle_count);
  view.attempted = std::to_string(stats.total_attempted);
  view.success_rate = success_rate_text(stats.total_correct, stats.total_attempted);
  view.streak = "🔥 " + std::to_string(stats.current_streak);
  view.streak_color = stats.current_streak > 0 ? kStreakOnColor : kStreakOffColor;
  view.message = puzzle.message;
  return view;
}

void confirm_puzzle_reset(PuzzleModeState& puzzle, settings::PuzzleStats& stats,
                          const std::optional<PuzzleDatabaseRef>& database) {
  stats = settings::PuzzleStats{};
  // The session keeps a streak of its own beside the one in the statistics; both must be cleared
  // together.
  if (puzzle.session) puzzle.session->current_streak = 0;
  if (!database) return;
  settings::PuzzleSessionData data{puzzle.session ? puzzle.session->session_index : 0, stats, 0};
  static_cast<void>(save_puzzle_session(database->folder, data));  // a failed write is not worth a message
}

}  // namespace morvex::training
