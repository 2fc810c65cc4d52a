#pragma once
// Puzzle Mode: the puzzles of the puzzle database solved one after another on
// the board. A puzzle is a stored game whose "FEN" tag is the start position
// and whose main line is the solution. The user always plays the side to move
// of that position (solution moves 0, 2, 4 ...), the program plays the
// replies (1, 3 ...); the board faces the side to move. Two seconds after a
// puzzle ends the next one is requested; after the last one the session
// starts again from the first.
//
// Runs on the user-interface thread, driven once per frame; the puzzles come
// from the database worker through a PuzzleWorkerLink. Puzzle Mode never
// sticks in Loading: a count that corrects the index asks again for the
// corrected puzzle, and a puzzle that cannot be played is skipped (at most
// kMaxSkippedPuzzles in a row; then the mode stops with a message).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chess/types.h"
#include "game/game_record.h"
#include "game/game_state.h"
#include "json/instant.h"
#include "settings/puzzle_records.h"

namespace morvex::training {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::duration<double> kFeedbackPause{2.0};
inline constexpr std::size_t kMaxSkippedPuzzles = 10;
// A puzzle request still unanswered after this long is sent again.
inline constexpr std::chrono::seconds kPuzzleRequestRetry{10};

inline constexpr std::string_view kNoPuzzleEntryText =
    "No Puzzle database is designated. Please assign a Puzzle designation in the Designations Dialog.";
inline constexpr std::string_view kPuzzleDatabaseGoneText =
    "Puzzle database became unavailable during Puzzle Mode. Mode deactivated.";
inline constexpr std::string_view kNoPuzzlesText = "Puzzle Mode stopped: the Puzzle database holds no puzzles.";
inline constexpr std::string_view kAllPuzzlesDoneText = "All puzzles completed! Starting from the beginning.";

// The database worker's puzzle database as Puzzle Mode sees it.
struct PuzzleDatabaseRef {
  std::uint64_t id = 0;            // the worker's id of the database
  std::filesystem::path folder;    // where "puzzle_stats.json" lies
  bool operator==(const PuzzleDatabaseRef&) const = default;
};

// One answer of the worker to a puzzle request: the record, or the worker's
// error text. Answers come in the order the requests were sent.
using PuzzleReply = std::expected<game::GameRecord, std::string>;

// What Puzzle Mode needs of the database-worker client. The application
// passes its client; tests pass a scripted one.
class PuzzleWorkerLink {
 public:
  virtual ~PuzzleWorkerLink() = default;
  // The first database of the worker's list designated Puzzle.
  virtual std::optional<PuzzleDatabaseRef> puzzle_database() const = 0;
  virtual void request_puzzle_count(std::uint64_t database) = 0;
  virtual void request_puzzle(std::uint64_t database, std::uint64_t index) = 0;
  // The last count reported, taken once.
  virtual std::optional<std::uint64_t> take_puzzle_count() = 0;
  // Every puzzle answer that arrived since the last call, in order.
  virtual std::vector<PuzzleReply> take_puzzle_replies() = 0;
  // The client's status message.
  virtual void set_status(std::string text, bool is_error) = 0;
};

struct PuzzleSession {
  std::uint64_t session_index = 0;  // the current puzzle in the database's list
  std::uint64_t puzzle_count = 0;   // as last reported; 0 until then
  std::uint32_t current_streak = 0;
  bool operator==(const PuzzleSession&) const = default;
};

struct PuzzleInactive {
  bool operator==(const PuzzleInactive&) const = default;
};
struct PuzzleLoading {
  bool operator==(const PuzzleLoading&) const = default;
};
struct PuzzlePlaying {
  game::GameRecord record;
  std::vector<std::string> solution;  // the record's moves
  std::uint64_t index = 0;            // the next solution move to be played
  chess::Color side = chess::Color::White;  // to move in the start position: the solver's side
  bool operator==(const PuzzlePlaying&) const = default;
};
struct PuzzleFeedback {
  bool success = false;
  bool operator==(const PuzzleFeedback&) const = default;
};
using PuzzlePhase = std::variant<PuzzleInactive, PuzzleLoading, PuzzlePlaying, PuzzleFeedback>;

struct CheckCorrect {
  bool operator==(const CheckCorrect&) const = default;
};
struct CheckSolved {
  bool operator==(const CheckSolved&) const = default;
};
struct CheckIncorrect {
  std::string expected;  // the solution move as stored
  bool operator==(const CheckIncorrect&) const = default;
};
struct CheckNotApplicable {
  bool operator==(const CheckNotApplicable&) const = default;
};
using PuzzleCheckOutcome = std::variant<CheckCorrect, CheckSolved, CheckIncorrect, CheckNotApplicable>;

struct PuzzleModeState {
  std::optional<PuzzleSession> session;  // from the first start on, for the rest of the run
  std::optional<std::uint64_t> current_puzzle_id;
  std::optional<game::GameState> saved_game;  // the user's game, handed back by stop
  std::optional<std::string> message;         // shown at the bottom of the window
  // One-shot requests to the application, taken in the frame they are set.
  std::optional<game::GameRecord> record_to_load;
  std::optional<std::string> pending_reply;
  std::optional<chess::Color> orientation_request;
  PuzzlePhase phase = PuzzleInactive{};
  std::optional<SteadyTime> feedback_started;

  // Puzzle requests whose answers have not arrived; only the answer to the
  // last one counts (earlier ones were overtaken by a corrected index).
  std::uint64_t requests_outstanding = 0;
  // Puzzles skipped one after another because they could not be played.
  std::size_t skipped_in_row = 0;
  // The entries skipped since the last puzzle was put on the board, each as
  // "entry N: why", for the notice that says which were skipped and why.
  std::vector<std::string> skipped_entries;
  // When the frames began to wait for the last request's answer.
  std::optional<SteadyTime> waiting_since;

  // Begins a session; `game` becomes saved_game. At the first start of the
  // run the session file replaces `stats`. Error kNoPuzzleEntryText (nothing
  // changed, `game` dropped) without a Puzzle database.
  [[nodiscard]] std::expected<void, std::string> start(PuzzleWorkerLink& worker, settings::PuzzleStats& stats,
                                                       game::GameState game);
  // One step per frame; `now` is the frame's monotonic time. `stats` are
  // written into the session file when the session moves on.
  void update(PuzzleWorkerLink& worker, const settings::PuzzleStats& stats, SteadyTime now);
  // Checks the move just made on the board and counts an ended puzzle in
  // `stats`. `now` for the feedback pause, `utc_now` for the attempt record.
  PuzzleCheckOutcome check_move(std::string_view san, settings::PuzzleStats& stats, SteadyTime now,
                                json::Instant utc_now);
  // Ends the session; hands back the saved game (none after a second stop).
  std::optional<game::GameState> stop();

  bool is_inactive() const { return std::holds_alternative<PuzzleInactive>(phase); }
  // Loading or Playing: the solution must not be shown.
  bool hides_moves() const {
    return std::holds_alternative<PuzzleLoading>(phase) || std::holds_alternative<PuzzlePlaying>(phase);
  }

 private:
  void request_current(PuzzleWorkerLink& worker, const PuzzleDatabaseRef& database);
  void skip_puzzle(PuzzleWorkerLink& worker, const PuzzleDatabaseRef& database, const settings::PuzzleStats& stats,
                   const std::string& reason);
  void take_replies(PuzzleWorkerLink& worker, const PuzzleDatabaseRef& database, const settings::PuzzleStats& stats);
  // Moves the session to the next entry (after the last: the first, with the
  // notice that says so).
  void advance_session();
  // Writes the session file, so the index on disk is the one on screen.
  void save_session(const PuzzleDatabaseRef& database, const settings::PuzzleStats& stats) const;
  void end_puzzle(bool success, settings::PuzzleStats& stats, SteadyTime now, json::Instant utc_now);
};

// Why a delivered puzzle cannot be played, or none when it can: its "FEN" tag
// must read as a position and every solution move must be legal in turn.
std::optional<std::string> unplayable_puzzle_reason(const game::GameRecord& record);

// Why a worker's refusal of an entry means it is no puzzle, in words a user
// reads in the skip notice; other refusals are given as they are.
std::string skip_reason_text(std::string_view worker_error);

// Move texts as the check compares them: Unicode white space trimmed, "+" and
// "#" removed (annotation marks such as "!" stay).
std::string comparable_move(std::string_view san);

}  // namespace morvex::training
