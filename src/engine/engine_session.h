#pragma once
// One engine slot: loads a UCI engine, runs the handshake, starts and stops
// searches and turns the engine's output into what the panels read (name,
// state, MultiPV lines in SAN, best move, last error).
//
// Only the user-interface thread touches a session. poll() never blocks;
// unload() waits at most kUnloadWait for the engine to end after "quit".
// Every engine process a session started is killed if need be and reaped
// when the session lets go of it, whatever the reason: unload, handshake
// timeout, end of output (crash, exit, unreadable output) or destruction.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>
#include <vector>

#include "chess/position.h"
#include "engine/engine_process.h"
#include "engine/uci_parser.h"

namespace morvex::engine {

enum class EngineState { Idle, Handshaking, Ready, Analyzing, Error };

const char* engine_state_name(EngineState state);

// One MultiPV line.
struct PvLine {
  std::vector<std::string> moves;  // SAN, converted against the board given to poll()
  Score score;                     // as the engine reported it
  std::uint32_t depth = 0;         // 0 when the info line carried none
  std::uint8_t multipv = 1;        // at most one line per number
  bool operator==(const PvLine&) const = default;
};

using OptionList = std::vector<std::pair<std::string, std::string>>;

// How unload() ended the engine.
enum class UnloadOutcome {
  NothingLoaded,  // no engine output was being read (idle, failed or already ended)
  Exited,         // the engine's output closed within the wait
  Killed,         // the wait ran out; the engine was killed
};

inline constexpr std::uint8_t kMinMultiPv = 1;
inline constexpr std::uint8_t kMaxMultiPv = 10;
inline constexpr std::chrono::seconds kHandshakeTimeout{5};
inline constexpr std::chrono::seconds kUnloadWait{2};

// MultiPV brought into 1..10 (0 and negatives give 1, 11 and up give 10).
std::uint8_t clamp_multi_pv(int requested);

// Command texts with CR or LF are refused before they reach the engine: a
// line break inside an option value would smuggle in further commands.
[[nodiscard]] std::expected<void, std::string> check_command_line(std::string_view line);

// The Error state's texts a user can act on.
inline constexpr std::string_view kEngineCrashedText = "engine crashed";
inline constexpr std::string_view kHandshakeTimeoutText = "handshake timeout";
inline constexpr std::string_view kNotUciEngineText = "not a UCI engine: it ended before answering 'uci'";
inline constexpr std::string_view kNotExecutableText = "not executable";

// The text of a failed engine start: "not executable" for a file the system
// will not run (no permission, not a program), else the system's own text
// ("No such file or directory").
std::string engine_start_error_text(const std::error_code& error);

// Whether two FEN texts describe the same position: placement, side to move,
// castling and en passant agree (the move counters may differ).
bool same_position(std::string_view fen_a, std::string_view fen_b);

// Marks the info lines of a batch of engine output that a later info line
// replaces whole before any other message comes: the later line has a
// score, a depth and a pv for the same MultiPV number, so applying the
// earlier one (converting its pv to SAN) would leave no trace.
std::vector<bool> replaced_infos(const std::vector<EngineMessage>& messages);

class EngineSession;
void unload_together(std::span<EngineSession* const> sessions, std::chrono::milliseconds wait);

class EngineSession {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunction = std::function<Clock::time_point()>;

  // `now` is the monotonic clock behind the handshake timeout and the unload
  // wait; tests pass one they control.
  explicit EngineSession(NowFunction now = [] { return Clock::now(); });
  EngineSession(const EngineSession&) = delete;  // owns an engine process
  EngineSession& operator=(const EngineSession&) = delete;
  EngineSession(EngineSession&&) = default;
  EngineSession& operator=(EngineSession&&) = default;
  // Unloads a running engine (with the usual wait).
  ~EngineSession();

  // Enqueues one command line for the writer; lost silently when there is no
  // engine. A line containing CR or LF is refused: nothing is sent, the
  // error is returned and kept as last_error().
  [[nodiscard]] std::expected<void, std::string> send_command(std::string_view line);

  // Starts the engine at `path` (unloading a running one first) and sends
  // "uci". On a start failure the state is Error with the system's text.
  void load(const std::string& path);

  // "quit", then waits until the engine's output closes (at most
  // kUnloadWait), then kills and reaps it. Keeps profile_name, active and
  // multi_pv; resets everything else.
  UnloadOutcome unload();
  // Unloads several sessions at once (the program's exit): "quit" to every
  // engine, one wait of at most `wait` for all of them together, then every
  // engine still running is killed and reaped.
  friend void unload_together(std::span<EngineSession* const> sessions, std::chrono::milliseconds wait);

  // Applies every message waiting now. Moves are converted against the
  // position of the search they belong to (`board` only for output before
  // any search). Also fails a handshake that has taken more than
  // kHandshakeTimeout.
  void poll(const chess::Position& board);

  // Applies one message as poll() does. Public so that transcripts can be
  // replayed without a process.
  void apply_message(const EngineMessage& message, const chess::Position& board);

  // Analyzing -> Ready after "stop"; nothing in other states.
  void stop();
  // Only in Ready: remember the position and ask "isready"; the answer starts
  // the search. Ignored in every other state.
  void analyze_infinite(std::string fen);
  void analyze_depth(std::string fen, std::uint32_t depth);

  // Clamps to 1..10 and drops lines above it at once. While analysing the
  // search restarts with the new count; in Ready a search starts; in other
  // states only the value changes (it is sent at the next handshake).
  void set_multipv(int requested);

  // The options form's "Apply": stop an analysis, send Hash and Threads
  // (clamped to 1..65536 and 1..256), restart the analysis at the next
  // "readyok" if one was running, then "isready". Only in Ready or Analyzing.
  void apply_hash_and_threads(std::uint32_t hash_mb, std::uint32_t threads);

  // Options sent at the next "readyok" (the profile's options, then MultiPV).
  void set_queued_options(OptionList options) { queued_options_ = std::move(options); }
  const std::optional<OptionList>& queued_options() const { return queued_options_; }

  // Called on the engine's reader thread whenever output arrives (from the
  // next load on); the application passes its wake-up so that lines update
  // without input events while the loop sleeps.
  void set_output_notifier(OutputNotifier notifier) { output_notifier_ = std::move(notifier); }

  void set_profile_name(std::optional<std::string> name) { profile_name_ = std::move(name); }
  // The count as the settings file stored it, unclamped: it stays as stored
  // until the engine panel changes it (set_multipv clamps).
  void restore_multi_pv(std::uint8_t stored) { multi_pv_ = stored; }
  void set_active(bool active) { active_ = active; }
  // For callers that search to a fixed depth: forget the last results.
  void clear_results() {
    lines_.clear();
    best_move_.reset();
  }
  // The FEN of the search the lines and the best move belong to (none before
  // the first search and after the engine ended). Output of a search given
  // up for a newer one is dropped, so lines never mix two positions.
  const std::optional<std::string>& lines_fen() const { return lines_fen_; }
  // Whether the lines and best move are the analysis of `position`.
  bool lines_belong_to(const chess::Position& position) const;

  EngineState state() const { return state_; }
  // The text of the Error state ("handshake timeout", "engine crashed", or
  // the system's start error); empty in other states.
  const std::string& state_error() const { return state_error_; }
  const std::vector<PvLine>& lines() const { return lines_; }
  const std::optional<std::string>& engine_name() const { return engine_name_; }
  const std::optional<std::string>& engine_path() const { return engine_path_; }
  const std::optional<std::string>& profile_name() const { return profile_name_; }
  const std::optional<std::string>& best_move() const { return best_move_; }
  const std::optional<std::string>& last_error() const { return last_error_; }
  bool active() const { return active_; }
  std::uint8_t multi_pv() const { return multi_pv_; }
  bool start_pending() const { return start_pending_; }
  // Engine output lines taken in by poll() since the session was made, for
  // measuring how fast engines talk.
  std::uint64_t messages_received() const { return messages_received_; }
  // "bestmove" answers taken in since the session was made. A caller that
  // searches to a fixed depth sees its search end when this grows, also when
  // the reported move could not be converted (best_move() then stays empty).
  std::uint64_t best_moves_received() const { return best_moves_received_; }
  // While handshaking: the time left before the handshake fails (0 when it
  // has run out); none in other states.
  std::optional<std::chrono::nanoseconds> handshake_time_left(Clock::time_point now) const;
  // The running engine's process id, for diagnostics and tests.
  std::optional<int> engine_pid() const;

 private:
  // send_command for the session's own lines (handshake, options, searches).
  void post(std::string_view line);
  void fail(std::string text);
  // Lets go of the engine: stop marker, kill, reap, drop both channels.
  void end_engine();
  void apply_info(const UciInfo& info, const chess::Position& board);
  void on_ready_ok(const chess::Position& board);
  void request_start(std::string fen, std::optional<std::uint32_t> depth);
  // Waits until the engine's output closes, at most until `deadline`.
  UnloadOutcome wait_for_output_end(Clock::time_point deadline);
  // The end of an unload: the engine killed and reaped, the state reset.
  void finish_unload();
  // The engine's output has ended: no lines are left to show.
  void engine_ended(std::string_view reason);
  const chess::Position& output_position(const chess::Position& board) const {
    return search_position_ ? *search_position_ : board;
  }

  NowFunction now_;
  OutputNotifier output_notifier_;
  std::optional<platform::ChildProcess> child_;
  std::optional<CommandSender> command_tx_;
  std::optional<MessageReceiver> message_rx_;
  std::vector<PvLine> lines_;
  std::optional<std::string> engine_name_;
  std::optional<std::string> engine_path_;
  std::optional<std::string> profile_name_;
  std::optional<std::string> best_move_;
  std::optional<std::string> last_error_;
  EngineState state_ = EngineState::Idle;
  std::string state_error_;
  bool active_ = true;
  std::uint8_t multi_pv_ = 1;
  std::optional<std::string> pending_fen_;
  std::optional<std::uint32_t> pending_depth_;
  std::optional<OptionList> queued_options_;
  std::optional<Clock::time_point> handshake_started_;
  bool start_pending_ = false;
  std::uint64_t messages_received_ = 0;
  std::uint64_t best_moves_received_ = 0;
  // The running (or last) search's position, as sent and as parsed.
  std::optional<std::string> lines_fen_;
  std::optional<chess::Position> search_position_;
  // "go" commands whose "bestmove" has not arrived, and how many of those
  // answers belong to searches a newer one replaced (their output is dropped).
  std::uint32_t searches_unanswered_ = 0;
  std::uint32_t stale_answers_ = 0;
};

}  // namespace morvex::engine
