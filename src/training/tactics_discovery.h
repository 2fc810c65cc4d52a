#pragma once
// The tactic scan ("Zerivad Edezadaro"): every main-line position of a game is
// searched at a shallow depth by engine slot A; a move after which the
// evaluation swings by at least 3 pawns against its player makes the next
// position a candidate; each candidate is searched again, with the position
// before it, at a deep depth; the candidates that still show the swing become
// puzzle records, which go to the database designated Puzzle.
//
// The run is a state machine advanced once per frame on the user-interface
// thread (SendScan -> CollectScan -> ... -> SendVerify -> CollectVerify ...
// -> Done); at most one search is in flight. It works on a snapshot of the
// game taken at the start, so what happens on the board meanwhile does not
// matter. Cancel is honoured in every step; a search that ends without a best
// move, or is not over after kSearchTimeLimit, leaves its position without an
// evaluation and the run goes on.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_session.h"
#include "game/game_record.h"
#include "game/game_state.h"
#include "training/main_line_snapshot.h"
#include "training/search_slot.h"

namespace morvex::training {

using SteadyTime = std::chrono::steady_clock::time_point;

enum class TacticsStep : std::uint8_t { SendScan = 0, CollectScan = 1, SendVerify = 2, CollectVerify = 3, Done = 4 };

inline constexpr std::uint32_t kScanDepth = 10;
inline constexpr std::uint32_t kVerifyDepth = 30;
inline constexpr std::uint32_t kSwingThreshold = 300;  // centipawns
// A mate, from White's point of view.
inline constexpr std::int32_t kMateScore = 10000;
// A search still running after this long counts as "no evaluation".
inline constexpr std::chrono::seconds kSearchTimeLimit{120};
// A send step that finds no engine in the slot for this long ends the run.
inline constexpr std::chrono::seconds kNoEngineLimit{120};
// After a search is stopped, the engine's answer to it is awaited this long
// before the next search is sent, so its late output is not taken for the
// next position's.
inline constexpr std::chrono::seconds kStopAnswerWait{2};

inline constexpr std::string_view kNoGameText = "No game loaded. Load a game before running Zerivad Edezadaro.";
inline constexpr std::string_view kNoPuzzleDatabaseText =
    "No Puzzle database designated. Assign one in Options → Database Designations.";
inline constexpr std::string_view kNoProfilesText =
    "No engine profiles configured. Create a profile in the Engine Panel before running Zerivad Edezadaro.";
inline constexpr std::string_view kLoadingEngineText = "Loading engine for Zerivad Edezadaro…";

// Scores are centipawns from White's point of view; a mate is +-kMateScore.
struct PositionEval {
  std::uint32_t has_eval = 0;
  std::int32_t score = 0;
  bool operator==(const PositionEval&) const = default;
};

// The deep search of one candidate: the position before it (`before`) and the
// candidate itself (`after`), and the candidate's best move.
struct VerifyResult {
  std::uint32_t has_before = 0;
  std::int32_t before = 0;
  std::uint32_t has_after = 0;
  std::int32_t after = 0;
  bool visited = false;                   // at least one half was searched
  std::optional<std::string> best_move;  // SAN of the candidate's best move
  bool operator==(const VerifyResult&) const = default;
};

struct TacticsDiscoveryState {
  MainLineSnapshot line;
  // FEN of every main-line position with a legal move, the start first; index
  // i is the position after i plies (only the last node can lack a move).
  std::vector<std::string> positions;
  std::vector<std::size_t> scan_order;  // n-1, n-2, ..., 0
  std::vector<PositionEval> scan_evals;
  std::vector<std::size_t> candidates;  // in the order found, each once
  std::vector<std::size_t> verify_queue;  // candidates, highest first
  std::vector<VerifyResult> verify_results;
  std::vector<std::optional<engine::PvLine>> verify_lines;
  std::vector<game::GameRecord> puzzles;
  std::optional<std::string> abort_message;
  std::size_t scan_cursor = 0;
  std::size_t verify_cursor = 0;
  std::uint32_t scan_depth = kScanDepth;
  std::uint32_t verify_depth = kVerifyDepth;
  std::uint32_t swing_threshold = kSwingThreshold;
  std::uint8_t max_solution_plies = 6;
  bool cancel_requested = false;
  bool saved = false;  // the puzzles were handed to the Puzzle database
  TacticsStep step = TacticsStep::SendScan;
  bool verify_after_half = false;

  // The search in flight: when it was sent and the slot's "bestmove" count
  // then.
  std::optional<SteadyTime> search_sent_at;
  std::uint64_t best_moves_at_send = 0;
  // The last search the run sent has ended (the slot may still say Analyzing).
  bool own_search_ended = false;
  // A search was stopped; its answer is awaited before the next one is sent.
  std::optional<SteadyTime> stop_sent_at;
  std::uint64_t best_moves_at_stop = 0;
  // Since when a send step has found no engine in the slot.
  std::optional<SteadyTime> no_engine_since;

  // Saving: the database the records went to (its lasting id), the store's
  // request ids still awaiting their replies, and how many records the store
  // confirmed.
  std::optional<std::uint64_t> target_database;
  std::vector<std::uint64_t> pending_saves;
  std::size_t stored = 0;
  bool summary_reported = false;

  // A run over `line`: SendScan, or Done (nothing to analyse, no summary) when
  // fewer than two positions have a legal move.
  static TacticsDiscoveryState create(MainLineSnapshot line);
};

// The start's checks, in order: a move on the main line, a database
// designated Puzzle.
[[nodiscard]] std::expected<void, std::string> check_tactics_start(const game::GameState& game,
                                                                   bool has_puzzle_database);

// A run exists and is not Done.
bool tactics_running(const std::optional<TacticsDiscoveryState>& run);

// Advances the run by at most one step; `now` is the frame's monotonic time.
void tactics_discovery_step(TacticsDiscoveryState& run, SearchSlot& slot, SteadyTime now);

// The FEN of the position being searched (CollectScan, CollectVerify): the
// board the slot converts its moves against. None in other steps.
std::optional<std::string> tactics_search_fen(const TacticsDiscoveryState& run);

// The evaluation of the search of `fen` as the slot's lines give it: the line
// of MultiPV 1, else the first; none without a line or a side to move.
PositionEval read_evaluation(const std::vector<engine::PvLine>& lines, std::string_view fen);

// Whether the move from position a (score `before`, `white_to_move`) to a+1
// (score `after`) threw away at least `threshold` against its player.
bool is_swing_against_mover(std::int32_t before, std::int32_t after, bool white_to_move, std::uint32_t threshold);

// The candidates sorted, without repeats, highest first.
std::vector<std::size_t> build_verify_queue(std::vector<std::size_t> candidates);

// Where the puzzle records go: the first open database designated Puzzle, and
// the store's writes, each confirmed or refused by a later reply. Databases
// are named by an id that stays theirs while they are open.
class TacticPuzzleStore {
 public:
  virtual ~TacticPuzzleStore() = default;
  virtual std::optional<std::uint64_t> puzzle_database() const = 0;
  // The request id whose reply take_reply gives, or the refusal text.
  [[nodiscard]] virtual std::expected<std::uint64_t, std::string> save_game(std::uint64_t database,
                                                                           const game::GameRecord& record) = 0;
  // The store's answer to `request_id` once it has arrived (taken once): the
  // stored game's id or the failure text.
  virtual std::optional<std::expected<std::uint64_t, std::string>> take_reply(std::uint64_t request_id) = 0;
};

// Once the run is Done: hands every record to the Puzzle database. Without one
// nothing is stored and `saved` stays clear (no summary follows).
void save_tactic_puzzles(TacticsDiscoveryState& run, TacticPuzzleStore& store);
// Counts the store's confirmations; when the target database has gone, the
// writes still awaited are given up.
void poll_tactic_saves(TacticsDiscoveryState& run, TacticPuzzleStore& store);

// The outcome line, once per run: when the run is Done, its records were
// handed over and every reply is in. Counts the puzzles the store confirmed.
std::optional<std::string> take_tactics_summary(TacticsDiscoveryState& run);
// The summary text itself (for a finished run).
std::string tactics_summary_text(const TacticsDiscoveryState& run);

// The toolbar's progress bar while a run is not Done.
struct TacticsProgress {
  std::string label;  // "Shallow Scan" or "Deep Scan"
  std::size_t done = 0;
  std::size_t total = 0;
  float fraction() const { return total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total); }
  // "{label} {done}/{total}"
  std::string text() const;
};
std::optional<TacticsProgress> tactics_progress(const TacticsDiscoveryState& run);

}  // namespace morvex::training
