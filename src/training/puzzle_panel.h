#pragma once
// What the "🧩 Puzzle Mode" window shows, decided without ImGui: the lines of
// the current phase, the session line, the statistics grid with its colours
// and the notice; and what "Confirm Reset" does.

#include <cstdint>
#include <optional>
#include <string>

#include "settings/puzzle_records.h"
#include "training/puzzle_mode.h"

namespace morvex::training {

struct PanelColor {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const PanelColor&) const = default;
};

inline constexpr PanelColor kStopButtonColor{255, 0, 0, 255};
inline constexpr PanelColor kCorrectColor{80, 200, 80, 255};
inline constexpr PanelColor kIncorrectColor{220, 80, 80, 255};
inline constexpr PanelColor kStreakOnColor{255, 160, 40, 255};
inline constexpr PanelColor kStreakOffColor{160, 160, 160, 255};
inline constexpr PanelColor kNoticeColor{100, 180, 255, 255};

struct PuzzlePanelView {
  enum class Lines : std::uint8_t { None, Loading, Playing, Feedback };
  Lines lines = Lines::None;
  // Playing.
  std::string king_glyph;            // "♔" White, "♚" Black
  std::string playing_as;            // "Playing as White"
  std::optional<std::string> move_line;     // "Move 3 of 5"
  std::optional<std::string> blunder_line;  // "Blunder played: Qxd5"
  // Feedback.
  std::string feedback_text;  // "✅ Correct!" or "❌ Incorrect"
  PanelColor feedback_color;
  std::optional<std::string> session_line;  // "Session: 12/40"
  std::string attempted;                    // "3"
  std::string success_rate;                 // "66.7%"
  std::string streak;                       // "🔥 1"
  PanelColor streak_color;
  std::optional<std::string> message;
  bool operator==(const PuzzlePanelView&) const = default;
};

PuzzlePanelView puzzle_panel_view(const PuzzleModeState& puzzle, const settings::PuzzleStats& stats);

// total_correct / total_attempted x 100 with one decimal and "%"; "0.0%"
// when nothing was attempted.
std::string success_rate_text(std::uint64_t correct, std::uint64_t attempted);

// "Confirm Reset": empties the statistics and the session's streak, and
// writes the session file of the worker's puzzle database (when there is one)
// with the index kept and streak 0. The attempt log is not touched.
void confirm_puzzle_reset(PuzzleModeState& puzzle, settings::PuzzleStats& stats,
                          const std::optional<PuzzleDatabaseRef>& database);

}  // namespace morvex::training
