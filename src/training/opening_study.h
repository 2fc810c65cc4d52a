#pragma once
// Opening Review on the board: a line study (one line, played through move by
// move) or a trie drill (two or more lines merged into a trie; the opponent's
// replies chosen at random, every alternative visited later), with the
// results counted in the training statistics.
//
// One OpeningStudyState lives for the whole run on the user-interface thread;
// the frame's poll (study_poll.h) feeds it the user's moves and plays what it
// answers on the board.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chess/position.h"
#include "game/game_record.h"
#include "game/game_state.h"
#include "training/clock.h"
#include "training/study_rng.h"
#include "training/training_stats.h"
#include "training/trie_drill.h"

namespace morvex::training {

// The side being trained.
enum class StudySide : std::uint8_t { White = 0, Black = 1, None = 2 };

// The refusal of a start without lines.
inline constexpr std::string_view kNoLinesForColor = "No lines available for the selected color.";
// A finished line waits this long before the next one begins.
inline constexpr std::chrono::seconds kLineAdvanceDelay{2};
// Wrong moves at one position before the expected move is revealed.
inline constexpr std::uint64_t kTriesPerMove = 3;

struct MoveResult {
  std::string move_text;  // the expected SAN
  bool correct = false;
  bool operator==(const MoveResult&) const = default;
};

// Where the study stands.
struct StudyIdle {
  bool operator==(const StudyIdle&) const = default;
};
// Line study: the move at `move_index` is expected next; the user plays the
// moves whose index has the parity of `user_side` (0 White, 1 Black).
struct StudyStudying {
  game::GameRecord line;
  std::vector<std::string> moves;
  std::uint64_t move_index = 0;
  std::uint64_t tries = 0;
  std::uint8_t user_side = 0;
  bool operator==(const StudyStudying&) const = default;
};
struct StudyDrillUserTurn {
  bool operator==(const StudyDrillUserTurn&) const = default;
};
struct StudyDrillOpponentTurn {
  bool operator==(const StudyDrillOpponentTurn&) const = default;
};
// `success` is false when the line ended by revealing a move.
struct StudyLineComplete {
  bool success = false;
  bool operator==(const StudyLineComplete&) const = default;
};
struct StudyFinished {
  bool operator==(const StudyFinished&) const = default;
};
using StudyPhase =
    std::variant<StudyIdle, StudyStudying, StudyDrillUserTurn, StudyDrillOpponentTurn, StudyLineComplete, StudyFinished>;

// What check_user_move found.
enum class CheckKind : std::uint8_t { Continue, LineComplete, Wrong, Reveal, NotApplicable };
struct CheckOutcome {
  CheckKind kind = CheckKind::NotApplicable;
  std::uint64_t tries_left = 0;  // Wrong: 2 after the first wrong move, 1 after the second
  std::string revealed;          // Reveal: the expected move (empty when the drill had none)
  bool operator==(const CheckOutcome&) const = default;
};

// What advance_line asks the poll to play.
enum class DrillStepKind : std::uint8_t { None, OpponentMove, NewLine };
struct DrillStep {
  DrillStepKind kind = DrillStepKind::None;
  std::string san;  // OpponentMove: play on the board; NewLine: play on a new game
  bool operator==(const DrillStep&) const = default;
};

// Both texts without check marks resolve, against `position`, to the same
// from square, to square and promotion piece.
bool san_moves_equal(std::string_view a, std::string_view b, const chess::Position& position);

// The user's SAN against an expected one: their trimmed texts without check
// marks byte for byte, else, when the position before the move is known, by
// san_moves_equal.
bool study_moves_match(std::string_view user_san, std::string_view expected, const chess::Position* before);

class OpeningStudyState {
 public:
  // Idle, the generator seeded from the operating system.
  explicit OpeningStudyState(const Clock& clock = SystemClock::instance());
  // Idle, the generator seeded from `seed` (tests).
  OpeningStudyState(const Clock& clock, const std::array<std::uint8_t, 32>& seed);

  std::optional<game::GameState> saved_game;  // the user's game from before the study
  std::vector<MoveResult> move_log;           // line study: the current line's results
  std::optional<std::string> current_line_name;
  StudyPhase phase = StudyIdle{};
  std::optional<MonotonicTime> advance_timer;  // when the current line ended
  std::vector<game::GameRecord> lines;
  std::optional<std::vector<MoveResult>> last_move_results;
  std::optional<TrieDrillState> drill;  // present while a trie drill runs
  std::uint64_t current_line_index = 0;
  std::uint64_t last_reviewed_line_index = 0;
  bool board_reset_pending = false;  // drill: the next opponent move starts a new board
  StudySide side = StudySide::None;
  // Set whenever a line completes; the poll saves the statistics once and
  // clears it.
  bool stats_save_due = false;

  // Starts a study of `records` for `study_side`. The first snapshot is kept
  // until stop: a second start while a study runs keeps the user's game, not
  // the training board. Error: kNoLinesForColor, nothing changed.
  [[nodiscard]] std::expected<void, std::string> start(std::vector<game::GameRecord> records, StudySide study_side,
                                                       game::GameState snapshot);
  // Ends the study; hands back the saved game, if any.
  std::optional<game::GameState> stop();

  // Checks the user's move (`before`: the position it was played in, when
  // known) and counts it in `stats`.
  CheckOutcome check_user_move(std::string_view san, const chess::Position* before, TrainingStats& stats);

  // Line study, opponent to move: plays the expected move on `game` and
  // remembers the board's path in `last_seen_path`.
  void play_opponent_move(game::GameState& game, game::NodePath& last_seen_path, TrainingStats& stats);
  // Line study: counts the expected move as made (the user played the
  // opponent's move) without checking it.
  void advance_after_correct_move(TrainingStats& stats);
  // Line study: 2 seconds after a line ended, moves on to the next one.
  void tick();
  // The same advance as tick; the poll calls it just before tick.
  void receive_random_line();
  // Trie drill, once per frame: turns, opponent choices, the next line.
  DrillStep advance_line(TrainingStats& stats);
  // The label of the first line through the drill's current node.
  std::optional<std::string> drill_line_name() const;

  bool is_idle() const { return std::holds_alternative<StudyIdle>(phase); }
  template <typename Phase>
  bool in() const {
    return std::holds_alternative<Phase>(phase);
  }

 private:
  void load_line();
  void next_line();
  void advance_line_study();
  void complete_by_opponent(std::optional<std::string> line_id, TrainingStats& stats);
  bool advance_delay_passed() const;
  CheckOutcome check_line_move(StudyStudying& studying, std::string_view san, const chess::Position* before,
                               TrainingStats& stats);
  CheckOutcome check_drill_move(std::string_view san, const chess::Position* before, TrainingStats& stats);
  std::string drill_take_child(std::uint64_t index);
  void drill_finish_opponent_move(TrainingStats& stats);

  const Clock* clock_;
  StudyRng rng_;
};

}  // namespace morvex::training
