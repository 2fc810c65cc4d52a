#pragma once
// The Game Review run: every main-line position of the board game evaluated
// by engine slot A at a fixed depth, one position after the other, and the
// evaluations turned into a swing summary.
//
// The run is a state machine advanced once per frame by game_review_step on
// the user-interface thread: Idle -> Starting -> Analyzing (position `ply` of
// `total`) -> Summarizing -> Complete, or Failed with the text the status
// line shows. One search is in flight at a time and each step sends at most
// one engine command. The views (the Engine tab's progress, the settings
// window) only read this state.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "database/analysis/game_review_record.h"
#include "engine/engine_session.h"
#include "game/game_state.h"
#include "settings/engine_config.h"
#include "training/main_line_snapshot.h"
#include "training/preparedness_analyzer.h"
#include "training/search_slot.h"

namespace morvex::training {

struct ReviewIdle {};
// Waiting for slot A to hold a ready engine.
struct ReviewStarting {};
// Searching position `ply` (from 0) of `total` (at least 1).
struct ReviewAnalyzing {
  std::size_t ply = 0;
  std::size_t total = 1;
};
// Every position evaluated; the summary follows in the next step.
struct ReviewSummarizing {};
struct ReviewComplete {
  database::GameReviewRecord summary;
};
struct ReviewFailed {
  std::string message;
};
using GameReviewStatus =
    std::variant<ReviewIdle, ReviewStarting, ReviewAnalyzing, ReviewSummarizing, ReviewComplete, ReviewFailed>;

inline constexpr std::uint32_t kDefaultReviewDepth = 20;
inline constexpr std::uint32_t kMinReviewDepth = 8;
inline constexpr std::uint32_t kMaxReviewDepth = 30;
// A search that has run for more than 119 whole seconds ends the run; the
// message names the limit as 120 seconds.
inline constexpr std::int64_t kReviewSearchLimitSeconds = 120;
// Mate scores enter the evaluations as these values.
inline constexpr std::int32_t kMateEvaluation = 100000;

inline constexpr std::string_view kNoReviewProfileText = "Set a default engine profile before running Game Review";
inline constexpr std::string_view kNoMoveToReviewText = "Load a game with at least one move";

struct GameReviewState {
  using Clock = std::chrono::steady_clock;

  // The board game's source_game_id when the run started.
  std::optional<std::uint64_t> source_game_id;
  // The reviewed game when the run started: its main line and where it came
  // from (the database manager's id of its open database). The review is
  // saved there wherever the board has gone since; the preparedness part of
  // the completion classifies this line, and its comments go into the board
  // game only while the board still holds it.
  MainLineSnapshot reviewed_line;
  // FEN of every main-line position with a legal move, the start first.
  std::vector<std::string> positions;
  // One score per evaluated position, side to move's view; a mate is
  // +-kMateEvaluation.
  std::vector<std::int32_t> evaluations;
  // "Failed to save review: ..." for the status line, taken once.
  std::optional<std::string> save_error;
  GameReviewStatus status = ReviewIdle{};
  // When the search of the current position was requested.
  std::optional<Clock::time_point> ply_started_at;
  std::uint32_t depth = kDefaultReviewDepth;
  // The "Game Review Settings" window is open.
  bool show_settings = false;
  // Side of the preparedness part: 0 White, 1 Black.
  std::uint8_t preparedness_side = 0;

  // Prepares a review of the game's main line: Starting, or Failed with
  // kNoMoveToReviewText (also returned) when the game has no move. Drops a
  // previous summary or failure; keeps save_error, depth and the side.
  [[nodiscard]] std::expected<void, std::string> start(const game::GameState& game);
  // Back to Idle without positions, evaluations, sources, timer or save error;
  // depth, show_settings and the side stay.
  void reset();
};

// Starting, Analyzing and Summarizing: a run is under way.
bool review_in_progress(const GameReviewStatus& status);

// Whether `game` is still the game a run started on: same source and the same
// main line from the same start.
bool is_reviewed_game(const GameReviewState& review, const game::GameState& game);

// The evaluation of a finished search: the line with MultiPV index 1, else
// the first line; centipawns unchanged, a mate +-kMateEvaluation by its sign;
// 0 without any line.
std::int32_t review_evaluation(const std::vector<engine::PvLine>& lines);

// Advances the run by at most one step (see the state machine above); `now`
// is the monotonic time of the frame.
void game_review_step(GameReviewState& review, SearchSlot& slot, GameReviewState::Clock::time_point now);

// The profile to load into an idle slot A for a run: the settings'
// slot_a_profile, else their default_profile, else the slot's own profile
// name; only a profile of exactly that name is taken. None: the run fails
// with kNoReviewProfileText.
std::optional<settings::EngineProfile> review_profile(const settings::EngineConfig& settings,
                                                      const std::optional<std::string>& slot_profile_name,
                                                      const std::vector<settings::EngineProfile>& profiles);

}  // namespace morvex::training
