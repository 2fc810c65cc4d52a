#pragma once

// The Engine tab's decisions, apart from drawing: which layout the slots get,
// which review view replaces the tab, how scores and analysis lines are
// shown, and what the slot views' requests, the options form and the
// profile actions do to the application state. No ImGui here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "training/game_review.h"
#include "app/ui/engine/engine_panel_state.h"
#include "chess/position.h"
#include "engine/engine_session.h"
#include "settings/engine_profile.h"

namespace morvex::app {

struct AppState;

// ---- layout ----------------------------------------------------------------

// A slot counts as loaded in every state but Idle (Error included).
enum class EnginePanelLayout { Empty, OnlyA, OnlyB, Both };
EnginePanelLayout engine_panel_layout(engine::EngineState a, engine::EngineState b);

// What replaces the whole tab while a Game Review runs.
enum class ReviewView { None, Preparing, Progress };
ReviewView review_view_for(const training::GameReviewStatus& status);
// "🔍 Game Review in progress: position {ply + 1}/{total}".
std::string review_progress_label(std::size_t ply, std::size_t total);
// Share of positions finished: ply / total (0 for a total of 0).
float review_progress_fraction(std::size_t ply, std::size_t total);

// ---- scores and lines ------------------------------------------------------

// The score from White's point of view: with Black to move the value changes
// sign and the kind stays.
engine::Score shown_score(engine::Score score, bool black_to_move);
std::string shown_score_text(engine::Score score, bool black_to_move);

// The status line of a slot in every state but Error.
const char* slot_status_text(engine::EngineState state);

// The line under the status: the slot's last error, only when it says
// something the status line does not already say.
std::optional<std::string> slot_error_line(const engine::EngineSession& session);

// What a slot view shows of its analysis (evaluation, best move, lines).
// Lines are shown only with the position they were made for, so a score
// never stands beside another position; while a puzzle is being solved
// nothing of them is shown (they would give the solution away).
enum class SlotAnalysisShown {
  Lines,          // the board's position: evaluation, best move and lines
  None,           // nothing to show (no lines yet, or a search about to start)
  OtherPosition,  // the slot searches a position the board does not show
  PuzzleHidden,   // hidden while the puzzle is unsolved
};
SlotAnalysisShown slot_analysis_shown(const engine::EngineSession& session, const chess::Position& board,
                                      bool engine_help_hidden);
// The note a slot view shows in place of its analysis, if any.
std::optional<std::string_view> slot_analysis_note(SlotAnalysisShown shown);
inline constexpr std::string_view kOtherPositionNote = "Analysing a position the board does not show.";
inline constexpr std::string_view kPuzzleHiddenNote = "Engine lines are hidden until the puzzle is solved.";

// The count the "−" and "+" buttons ask for, or none when the button does
// nothing (at 1 and at 10).
std::optional<std::uint8_t> multipv_after_minus(std::uint8_t current);
std::optional<std::uint8_t> multipv_after_plus(std::uint8_t current);

// Most moves of a line shown in its cell.
inline constexpr std::size_t PV_PREVIEW_MOVES = 8;
struct PvCell {
  std::size_t shown = 0;  // moves shown as labels
  bool ellipsis = false;  // "..." after them
  bool operator==(const PvCell&) const = default;
};
PvCell pv_cell(std::size_t move_count);

// The position after the first n SAN moves of a line, replayed from `start`;
// none when one of them does not read in the position it is played from
// (the board moved on since the engine sent the line). n = 0 gives `start`.
std::optional<chess::Position> position_after_moves(const chess::Position& start,
                                                    const std::vector<std::string>& moves, std::size_t n);

// ---- requests and windows --------------------------------------------------

// Carries out the slot views' requests of one frame, A over B where both ask:
// a start analyses the board on every Ready, active slot; settings opens the
// options window for one slot; profiles opens the profiles window (also the
// empty state's button); save opens the save-profile row for one slot.
void apply_slot_requests(AppState& state, const SlotViewRequests& a, const SlotViewRequests& b,
                         bool empty_state_profiles_clicked = false);

// The options form's "Apply" and "Cancel": Apply sends Hash and Threads to
// the window's slot (stopping and later restarting an analysis), then both
// close the window.
void apply_engine_options(AppState& state);
void cancel_engine_options(AppState& state);
// A typed or dragged value brought into the field's range.
std::uint32_t clamp_hash_mb(std::int64_t value);
std::uint32_t clamp_threads(std::int64_t value);

// ---- profiles --------------------------------------------------------------

// The profile a slot's engine would be saved as: the trimmed name, the
// executable of the slot's loaded profile (else the slot's own executable,
// else empty), Hash and Threads from the options form, the slot's MultiPV.
settings::EngineProfile profile_from_slot(const AppState& state, EngineSlot slot, std::string_view name);

// The rename editor's commit: the action to choose, or none when the trimmed
// text is empty or names another profile (the editor then stays open).
// On an action the editor is closed.
std::optional<ProfileAction> commit_profile_rename(EnginePanelState& panel,
                                                   const std::vector<settings::EngineProfile>& profiles);

// Applies one profile action; true when the settings file must be written.
[[nodiscard]] bool apply_profile_action(AppState& state, const ProfileAction& action);

// The save-profile row's "Confirm": false (nothing changes, the row stays)
// when the trimmed name is empty or longer than kMaxProfileNameBytes;
// otherwise stores the slot's profile, names the slot after it, makes it the
// default when asked, closes the row and answers true (write the settings).
[[nodiscard]] bool save_profile_from_row(AppState& state);

}  // namespace morvex::app
