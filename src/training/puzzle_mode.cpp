#include "training/puzzle_mode.h"

#include "chess/position.h"
#include "chess/san.h"
#include "training/move_text.h"
#include "training/puzzle_files.h"
#include "util/unicode.h"

namespace morvex::training {

namespace {

std::optional<std::string> fen_tag(const game::GameRecord& record) {
  auto found = record.metadata.extra_tags.find("FEN");
  if (found == record.metadata.extra_tags.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::string comparable_move(std::string_view san) { return strip_check_marks(util::trim_white_space(san)); }

std::optional<std::string> unplayable_puzzle_reason(const game::GameRecord& record) {
  const auto fen = fen_tag(record);
  if (!fen) return "the puzzle has no FEN tag";
  auto start = chess::Position::from_fen(*fen);
  if (!start) return "the puzzle's FEN does not read: " + *fen;
  if (record.moves.empty()) return "the puzzle has no moves";
  chess::Position position = *start;
  for (std::size_t i = 0; i < record.moves.size(); ++i) {
    auto move = chess::parse_san(position, util::trim_white_space(record.moves[i]));
    if (!move) return "solution move " + std::to_string(i + 1) + " '" + record.moves[i] + "' is not legal";
    position = position.apply_move(*move);
  }
  return std::nullopt;
}

std::expected<void, std::string> PuzzleModeState::start(PuzzleWorkerLink& worker, settings::PuzzleStats& stats,
                                                       game::GameState game) {
  const auto database = worker.puzzle_database();
  if (!database) return std::unexpected(std::string(kNoPuzzleEntryText));
  saved_game = std::move(game);
  if (!session) {
    const auto file = read_puzzle_session(database->folder);
    const settings::PuzzleSessionData data = file.value_or(settings::PuzzleSessionData{});
    stats = data.stats;
    session = PuzzleSession{data.session_index, 0, data.current_streak};
  }
  worker.request_puzzle_count(database->id);
  request_current(worker, *database);
  phase = PuzzleLoading{};
  feedback_started.reset();
  message.reset();
  skipped_in_row = 0;
  skipped_entries.clear();
  return {};
}

void PuzzleModeState::request_current(PuzzleWorkerLink& worker, const PuzzleDatabaseRef& database) {
  worker.request_puzzle(database.id, session ? session->session_index : 0);
  ++requests_outstanding;
  waiting_since.reset();
}

std::string skip_reason_text(std::string_view worker_error) {
  // The worker's word for an entry without a "FEN" tag or without moves.
  if (worker_error.find("selected puzzle is invalid") != std::string_view::npos)
    return "it is no puzzle (it has no FEN tag or no moves)";
  return std::string(worker_error);
}

void PuzzleModeState::advance_session() {
  if (!session || session->puzzle_count == 0) return;
  if (session->session_index + 1 < session->puzzle_count) {
    ++session->session_index;
  } else {
    session->session_index = 0;
    message = std::string(kAllPuzzlesDoneText);
  }
}

void PuzzleModeState::save_session(const PuzzleDatabaseRef& database, const settings::PuzzleStats& stats) const {
  if (!session) return;
  settings::PuzzleSessionData data{session->session_index, stats, session->current_streak};
  static_cast<void>(save_puzzle_session(database.folder, data));  // a failed write is not worth a message
}

void PuzzleModeState::skip_puzzle(PuzzleWorkerLink& worker, const PuzzleDatabaseRef& database,
                                  const settings::PuzzleStats& stats, const std::string& reason) {
  ++skipped_in_row;
  if (skipped_in_row >= kMaxSkippedPuzzles) {
    phase = PuzzleInactive{};
    feedback_started.reset();
    // After this many round trips the count has long arrived: 0 is an empty
    // database, not an unknown count.
    if (session && session->puzzle_count == 0)
      worker.set_status(std::string(kNoPuzzlesText), true);
    else
      worker.set_status("Puzzle Mode stopped: " + std::to_string(skipped_in_row) +
                            " puzzles in a row could not be loaded (last: " + reason + ")",
                        true);
    skipped_in_row = 0;
    skipped_entries.clear();
    return;
  }
  // The user is told which entry was passed over and why, and the session
  // (on screen and in its file) moves on to the next entry.
  const std::uint64_t entry = session ? session->session_index + 1 : 1;
  skipped_entries.push_back("entry " + std::to_string(entry) + ": " + skip_reason_text(reason));
  std::string notice = "Skipped ";
  for (std::size_t i = 0; i < skipped_entries.size(); ++i) notice += (i == 0 ? "" : "; ") + skipped_entries[i];
  notice += '.';
  message.reset();
  if (session) {
    if (session->puzzle_count == 0) {
      ++session->session_index;  // the count is not known yet: the next index
    } else {
      advance_session();
    }
  }
  message = message ? notice + " " + *message : notice;
  save_session(database, stats);
  request_current(worker, database);
}

void PuzzleModeState::take_replies(PuzzleWorkerLink& worker, const PuzzleDatabaseRef& database,
                                   const settings::PuzzleStats& stats) {
  for (PuzzleReply& reply : worker.take_puzzle_replies()) {
    if (requests_outstanding > 0) --requests_outstanding;
    // An answer to a request that a later one overtook, or one that arrives
    // outside Loading, is of no use.
    if (requests_outstanding > 0 || !std::holds_alternative<PuzzleLoading>(phase)) continue;
    if (!reply) {
      skip_puzzle(worker, database, stats, reply.error());
      continue;
    }
    if (auto reason = unplayable_puzzle_reason(*reply)) {
      skip_puzzle(worker, database, stats, *reason);
      continue;
    }
    skipped_in_row = 0;
    skipped_entries.clear();
    game::GameRecord& record = *reply;
    const auto side = game::side_to_move_from_fen(*fen_tag(record)).value_or(chess::Color::White);
    orientation_request = side;
    record_to_load = record;
    current_puzzle_id = record.id;
    PuzzlePlaying playing;
    playing.solution = record.moves;
    playing.index = 0;  // the solver moves first, whichever side that is
    playing.side = side;
    playing.record = std::move(record);
    phase = std::move(playing);
  }
}

void PuzzleModeState::update(PuzzleWorkerLink& worker, const settings::PuzzleStats& stats, SteadyTime now) {
  const auto database = worker.puzzle_database();
  if (auto count = worker.take_puzzle_count(); count && session) {
    session->puzzle_count = *count;
    if (*count != 0 && session->session_index >= *count) {
      session->session_index %= *count;
      // The request for the index out of range fails; ask for the corrected
      // one at once rather than wait in Loading.
      if (std::holds_alternative<PuzzleLoading>(phase) && database) request_current(worker, *database);
    }
  }

  if (std::holds_alternative<PuzzleLoading>(phase)) {
    if (!database) {
      phase = PuzzleInactive{};
      feedback_started.reset();
      worker.set_status(std::string(kPuzzleDatabaseGoneText), true);
      return;
    }
    take_replies(worker, *database, stats);
    if (!std::holds_alternative<PuzzleLoading>(phase)) return;
    // An answer that never comes (a request lost with a worker restart)
    // must not hold the session: ask again.
    if (!waiting_since) {
      waiting_since = now;
    } else if (now - *waiting_since >= kPuzzleRequestRetry) {
      requests_outstanding = 0;
      request_current(worker, *database);
    }
    return;
  }
  // Answers that arrive in other phases are taken so that they do not pile up.
  if (database) {
    take_replies(worker, *database, stats);
  } else {
    static_cast<void>(worker.take_puzzle_replies());
  }

  const auto* feedback = std::get_if<PuzzleFeedback>(&phase);
  if (!feedback || !feedback_started) return;
  if (std::chrono::duration<double>(now - *feedback_started) < kFeedbackPause) return;
  if (session) {
    session->current_streak = stats.current_streak;
    advance_session();
  }
  if (database) save_session(*database, stats);
  feedback_started.reset();
  if (database) {
    request_current(worker, *database);
    phase = PuzzleLoading{};
  } else {
    phase = PuzzleInactive{};
  }
}

void PuzzleModeState::end_puzzle(bool success, settings::PuzzleStats& stats, SteadyTime now, json::Instant utc_now) {
  phase = PuzzleFeedback{success};
  feedback_started = now;
  record_puzzle_result(stats, success, utc_now);
}

PuzzleCheckOutcome PuzzleModeState::check_move(std::string_view san, settings::PuzzleStats& stats, SteadyTime now,
                                               json::Instant utc_now) {
  auto* playing = std::get_if<PuzzlePlaying>(&phase);
  if (!playing || playing->index >= playing->solution.size()) return CheckNotApplicable{};
  const std::size_t index = static_cast<std::size_t>(playing->index);
  const std::size_t length = playing->solution.size();
  if (comparable_move(san) != comparable_move(playing->solution[index])) {
    std::string expected = playing->solution[index];
    end_puzzle(false, stats, now, utc_now);
    return CheckIncorrect{std::move(expected)};
  }
  // The user moves at even indices; the reply follows when the user still
  // has a move after it. A reply that would end the puzzle is not played.
  if (index + 2 < length) {
    pending_reply = playing->solution[index + 1];
    playing->index += 2;
    return CheckCorrect{};
  }
  end_puzzle(true, stats, now, utc_now);
  return CheckSolved{};
}

std::optional<game::GameState> PuzzleModeState::stop() {
  phase = PuzzleInactive{};
  skipped_entries.clear();
  feedback_started.reset();
  message.reset();
  record_to_load.reset();
  pending_reply.reset();
  orientation_request.reset();
  std::optional<game::GameState> game = std::move(saved_game);
  saved_game.reset();
  return game;
}

}  // namespace morvex::training
