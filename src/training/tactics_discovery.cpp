/*
 * Drives the two-pass engine scan that turns evaluation swings into puzzle records and hands them
 * to a store. Each tactics_discovery_step call runs at most one handler: a send handler puts one
 * search into the slot and moves to its collect step, or stays put to be called again, and a
 * collect handler files the result and returns to sending. The scan pass fills scan_evals and
 * candidates, the verify pass works through a queue built from them, and the puzzles are made once
 * that queue is used up. After Done, saving, polling and taking the summary follow in that order.
 */
#include "training/tactics_discovery.h"

#include <algorithm>
#include <cstdlib>

#include "training/tactic_puzzle_record.h"

namespace morvex::training {

namespace {

using engine::EngineState;

// How the search in flight stands. BestMove and NoEvaluation both let the run go on to its next
// search; Cancelled makes the collect handlers discard the result and jump to the end of their
// list.
enum class SearchEnd { Running, BestMove, NoEvaluation, Cancelled };

void finish(TacticsDiscoveryState& run) {
  run.step = TacticsStep::Done;
  run.search_sent_at.reset();
}

// Puzzles are built only when the verify queue is used up, so a run ended here has none to store
// and its summary is the abort text.
void abort_run(TacticsDiscoveryState& run, std::string reason) {
  run.abort_message = "Engine became unavailable: " + reason;
  finish(run);
}

// Stops the search in flight and remembers that its answer is still due.
void stop_search(TacticsDiscoveryState& run, SearchSlot& slot, SteadyTime now) {
  // An answer is still due only while a search is running that is not the run's own finished one.
  // Noting a stop in other cases would make send_search wait for an answer that does not come.
  if (slot.state() == EngineState::Analyzing && !run.own_search_ended) {
    run.best_moves_at_stop = slot.best_moves_received();
    run.stop_sent_at = now;
  }
  slot.stop();
  run.search_sent_at.reset();
}

// Sends one search when the slot can take it. True when it was sent.
bool send_search(TacticsDiscoveryState& run, SearchSlot& slot, const std::string& fen, std::uint32_t depth,
                 SteadyTime now) {
  // A late "bestmove" of the stopped search would raise the count past best_moves_at_send and pass
  // for the answer to the new search. So nothing is sent until the count has risen above its value
  // at the stop, the engine has gone, or kStopAnswerWait has passed.
  if (run.stop_sent_at) {
    const bool answered = slot.best_moves_received() > run.best_moves_at_stop;
    const bool gone = slot.state() == EngineState::Idle || slot.state() == EngineState::Handshaking;
    if (!answered && !gone && now - *run.stop_sent_at < kStopAnswerWait) return false;
    run.stop_sent_at.reset();
  }
  switch (slot.state()) {
    case EngineState::Idle:
    case EngineState::Handshaking:
      // The user unloaded or reloads the engine: try again next frame, but
      // not for ever.
      if (!run.no_engine_since) {
        run.no_engine_since = now;
      } else if (now - *run.no_engine_since >= kNoEngineLimit) {
        abort_run(run, "no engine in slot A");
      }
      return false;
    case EngineState::Analyzing:
      if (!run.own_search_ended) {
        // Somebody else's search (the live analysis): stop it and let its
        // answer arrive before ours is sent.
        stop_search(run, slot, now);
        return false;
      }
      // The slot still says Analyzing although the run's own search has answered, so there is no
      // answer to wait for and the next search can go out in this same call.
      slot.stop();
      break;
    case EngineState::Ready: break;
    case EngineState::Error: return false;  // the engine check ends the run
  }
  run.no_engine_since.reset();
  slot.clear_results();
  // Taken before analyze_depth so that even an immediate answer raises the count above it. With 7
  // answers counted here, collect_search takes the eighth as the end of this search.
  run.best_moves_at_send = slot.best_moves_received();
  slot.analyze_depth(fen, depth);
  run.search_sent_at = now;
  run.own_search_ended = false;
  return true;
}

// Cancel is checked first, so an answer arriving in the same frame is dropped. The answer count is
// checked before the engine state, so a result that did arrive still counts when the engine is
// unloaded right after it.
SearchEnd collect_search(TacticsDiscoveryState& run, SearchSlot& slot, SteadyTime now) {
  if (run.cancel_requested) {
    stop_search(run, slot, now);
    return SearchEnd::Cancelled;
  }
  if (slot.best_moves_received() > run.best_moves_at_send) {
    run.own_search_ended = true;
    run.search_sent_at.reset();
    // A "bestmove" that could not be converted gives no evaluation.
    return slot.best_move() ? SearchEnd::BestMove : SearchEnd::NoEvaluation;
  }
  if (slot.state() == EngineState::Idle || slot.state() == EngineState::Handshaking) {
    // The engine was unloaded or replaced under the search: no answer comes.
    run.search_sent_at.reset();
    return SearchEnd::NoEvaluation;
  }
  if (run.search_sent_at && now - *run.search_sent_at > kSearchTimeLimit) {
    stop_search(run, slot, now);
    return SearchEnd::NoEvaluation;
  }
  return SearchEnd::Running;
}

// Tests the move played from position a to a + 1. The side to move at a is the player who made it,
// and the candidate recorded is a + 1, where the opponent can punish the mistake. Nothing happens
// while either evaluation is absent, so callers may pass a pair that is only half scanned.
void test_pair(TacticsDiscoveryState& run, std::size_t a) {
  if (a + 1 >= run.positions.size()) return;
  const PositionEval& before = run.scan_evals[a];
  const PositionEval& after = run.scan_evals[a + 1];
  if (!before.has_eval || !after.has_eval) return;
  const auto side = game::side_to_move_from_fen(run.positions[a]);
  if (!side) return;
  if (!is_swing_against_mover(before.score, after.score, *side == chess::Color::White, run.swing_threshold)) return;
  if (std::find(run.candidates.begin(), run.candidates.end(), a + 1) == run.candidates.end())
    run.candidates.push_back(a + 1);
}

void send_scan(TacticsDiscoveryState& run, SearchSlot& slot, SteadyTime now) {
  const std::size_t n = run.scan_order.size();
  if (run.cancel_requested && run.scan_cursor < n) run.scan_cursor = n;
  if (run.scan_cursor < n) {
    const std::size_t p = run.scan_order[run.scan_cursor];
    // send_search returns false both when it wants to be called again and when it has aborted the
    // run. Changing the step only on true keeps the Done that an abort has set.
    if (send_search(run, slot, run.positions[p], run.scan_depth, now)) run.step = TacticsStep::CollectScan;
    return;
  }
  if (run.candidates.empty()) {
    finish(run);
    return;
  }
  run.verify_queue = build_verify_queue(run.candidates);
  run.verify_cursor = 0;
  run.verify_after_half = false;
  // verify_results and verify_lines run parallel to verify_queue, so one index serves all three.
  run.verify_results.assign(run.verify_queue.size(), VerifyResult{});
  run.verify_lines.assign(run.verify_queue.size(), std::nullopt);
  run.step = TacticsStep::SendVerify;
}

void collect_scan(TacticsDiscoveryState& run, SearchSlot& slot, SteadyTime now) {
  const SearchEnd end = collect_search(run, slot, now);
  if (end == SearchEnd::Running) return;
  const std::size_t p = run.scan_order[run.scan_cursor];
  if (end == SearchEnd::BestMove) run.scan_evals[p] = read_evaluation(slot.lines(), run.positions[p]);
  // Position p belongs to the pairs (p - 1, p) and (p, p + 1). In the descending scan order the
  // second one becomes complete: once 5 and 4 are searched, p = 4 completes (4, 5), while (3, 4)
  // waits for position 3.
  if (end != SearchEnd::Cancelled) {
    if (p > 0) test_pair(run, p - 1);
    test_pair(run, p);
  }
  run.scan_cursor = run.cancel_requested ? run.scan_order.size() : run.scan_cursor + 1;
  run.step = TacticsStep::SendScan;
}

// The queue {7, 3} is searched as positions 6, 7, 2, 3: for each candidate c first c - 1, the
// position before the move, then c itself. The cursor must be inside the queue and c at least 1,
// or c - 1 would wrap round.
std::size_t verify_position(const TacticsDiscoveryState& run) {
  const std::size_t c = run.verify_queue[run.verify_cursor];
  return run.verify_after_half ? c : c - 1;
}

// Repeats the swing test on the deep scores and keeps only candidates that pass it again. One cut
// off by a cancel lacks a half and is skipped, while those finished earlier still become puzzles.
// Records come out in queue order, latest position first.
void build_puzzles(TacticsDiscoveryState& run) {
  for (std::size_t i = 0; i < run.verify_queue.size(); ++i) {
    const std::size_t c = run.verify_queue[i];
    const VerifyResult& r = run.verify_results[i];
    if (!r.visited || !r.has_before || !r.has_after || c == 0) continue;
    const auto side = game::side_to_move_from_fen(run.positions[c - 1]);
    if (!side) continue;
    if (!is_swing_against_mover(r.before, r.after, *side == chess::Color::White, run.swing_threshold)) continue;
    if (!run.verify_lines[i]) continue;
    if (auto record =
            build_tactic_puzzle_record(run.line, c, *run.verify_lines[i], r.best_move, run.max_solution_plies))
      run.puzzles.push_back(std::move(*record));
  }
}

void send_verify(TacticsDiscoveryState& run, SearchSlot& slot, SteadyTime now) {
  const std::size_t q = run.verify_queue.size();
  if (run.cancel_requested && run.verify_cursor < q) run.verify_cursor = q;
  if (run.verify_cursor < q) {
    if (run.verify_queue[run.verify_cursor] == 0) {  // no position before it
      ++run.verify_cursor;
      run.verify_after_half = false;
      return;
    }
    const std::size_t position = verify_position(run);
    if (send_search(run, slot, run.positions[position], run.verify_depth, now))
      run.step = TacticsStep::CollectVerify;
    return;
  }
  build_puzzles(run);
  finish(run);
}

void collect_verify(TacticsDiscoveryState& run, SearchSlot& slot, SteadyTime now) {
  const SearchEnd end = collect_search(run, slot, now);
  if (end == SearchEnd::Running) return;
  if (end != SearchEnd::Cancelled) {
    const PositionEval eval =
        end == SearchEnd::BestMove ? read_evaluation(slot.lines(), run.positions[verify_position(run)]) : PositionEval{};
    VerifyResult& r = run.verify_results[run.verify_cursor];
    r.visited = true;
    if (!run.verify_after_half) {
      r.has_before = eval.has_eval;
      r.before = eval.score;
      r.has_after = 0;
      r.best_move.reset();
    } else {
      r.has_after = eval.has_eval;
      r.after = eval.score;
      r.best_move = end == SearchEnd::BestMove ? slot.best_move() : std::nullopt;
      const engine::PvLine* line = end == SearchEnd::BestMove ? principal_line(slot.lines()) : nullptr;
      // The line is copied because the next send_search clears the slot's results, long before
      // build_puzzles reads it.
      run.verify_lines[run.verify_cursor] = line ? std::optional<engine::PvLine>(*line) : std::nullopt;
    }
  }
  if (run.cancel_requested) {
    run.verify_after_half = false;
    // Jumping to the end of the queue makes the next send step build puzzles from what is already
    // verified and finish.
    run.verify_cursor = run.verify_queue.size();
  } else if (run.verify_after_half) {
    ++run.verify_cursor;
    run.verify_after_half = false;
  } else {
    run.verify_after_half = true;
  }
  run.step = TacticsStep::SendVerify;
}

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

TacticsDiscoveryState TacticsDiscoveryState::create(MainLineSnapshot line) {
  TacticsDiscoveryState run;
  for (const chess::Position& position : line.positions) {
    // Only the last node can lack a move (mate or stalemate), so index i
    // stays the position after i plies.
    if (position.legal_moves().empty()) break;
    run.positions.push_back(position.to_fen());
  }
  run.line = std::move(line);
  const std::size_t n = run.positions.size();
  run.scan_evals.assign(n, PositionEval{});
  // Three usable positions give the order 2, 1, 0.
  for (std::size_t i = n; i > 0; --i) run.scan_order.push_back(i - 1);
  // Fewer than two positions contain no move to judge. The summary_reported flag set here also
  // keeps save_tactic_puzzles from acting on the run.
  if (n < 2) {
    run.step = TacticsStep::Done;
    run.summary_reported = true;  // nothing was analysed: nothing to report
  }
  return run;
}

std::expected<void, std::string> check_tactics_start(const game::GameState& game, bool has_puzzle_database) {
  if (game.main_line_length() == 0) return std::unexpected(std::string(kNoGameText));
  if (!has_puzzle_database) return std::unexpected(std::string(kNoPuzzleDatabaseText));
  return {};
}

bool tactics_running(const std::optional<TacticsDiscoveryState>& run) {
  return run && run->step != TacticsStep::Done;
}

// The Error state is tested ahead of the switch, so it ends the run from whichever step it is in.
// A step set by a handler is acted on in the next call, not in this one.
void tactics_discovery_step(TacticsDiscoveryState& run, SearchSlot& slot, SteadyTime now) {
  if (run.step == TacticsStep::Done) return;
  if (slot.state() == EngineState::Error) {
    abort_run(run, slot.error_text());
    return;
  }
  switch (run.step) {
    case TacticsStep::SendScan: send_scan(run, slot, now); break;
    case TacticsStep::CollectScan: collect_scan(run, slot, now); break;
    case TacticsStep::SendVerify: send_verify(run, slot, now); break;
    case TacticsStep::CollectVerify: collect_verify(run, slot, now); break;
    case TacticsStep::Done: break;
  }
  // A finished run leaves the slot Ready rather than "analysing" a search
  // that is over.
  if (run.step == TacticsStep::Done && run.own_search_ended && slot.state() == EngineState::Analyzing) slot.stop();
}

// The cursors move only when a result is collected, so throughout a search they still point at the
// position that was sent.
std::optional<std::string> tactics_search_fen(const TacticsDiscoveryState& run) {
  if (run.step == TacticsStep::CollectScan && run.scan_cursor < run.scan_order.size())
    return run.positions[run.scan_order[run.scan_cursor]];
  if (run.step == TacticsStep::CollectVerify && run.verify_cursor < run.verify_queue.size())
    return run.positions[verify_position(run)];
  return std::nullopt;
}

PositionEval read_evaluation(const std::vector<engine::PvLine>& lines, std::string_view fen) {
  const engine::PvLine* line = principal_line(lines);
  const auto side = game::side_to_move_from_fen(fen);
  if (!line || !side) return {};
  // The line's score is taken as the side to move sees it, so +150 with Black to move becomes
  // -150.
  std::int32_t s = *side == chess::Color::White ? line->score.value : -line->score.value;
  // Relies on the sign already being White's: Black to move with a mate in 3 gives -3 and so
  // -10000. The distance is dropped, so a slower mate for the same side is no swing.
  if (line->score.kind == engine::Score::Kind::Mate) s = s < 0 ? -kMateScore : kMateScore;
  return PositionEval{1, s};
}

// With threshold 300 and White to move, +50 to -280 is a change of -330 and counts; +50 to -249 is
// -299 and does not. For Black the change must be positive. The subtraction is done in 64 bits so
// that extreme scores cannot overflow.
bool is_swing_against_mover(std::int32_t before, std::int32_t after, bool white_to_move_in_a, std::uint32_t threshold) {
  const std::int64_t change = static_cast<std::int64_t>(after) - static_cast<std::int64_t>(before);
  if (std::llabs(change) < static_cast<std::int64_t>(threshold)) return false;
  return white_to_move_in_a ? change < 0 : change > 0;
}

std::vector<std::size_t> build_verify_queue(std::vector<std::size_t> candidates) {
  std::sort(candidates.begin(), candidates.end());
  // std::unique removes only neighbouring repeats, so the sort has to come first: {3, 7, 3}
  // becomes {3, 3, 7}, {3, 7} and finally {7, 3}.
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::reverse(candidates.begin(), candidates.end());
  return candidates;
}

void save_tactic_puzzles(TacticsDiscoveryState& run, TacticPuzzleStore& store) {
  if (run.step != TacticsStep::Done || run.saved || run.summary_reported) return;
  const auto database = store.puzzle_database();
  // Nothing in the run has changed yet, so a later call can still save once a database is
  // designated.
  if (!database) return;
  for (const game::GameRecord& record : run.puzzles) {
    // A refused write is reported by the store; it is simply not counted.
    if (auto request = store.save_game(*database, record)) run.pending_saves.push_back(*request);
  }
  run.target_database = database;
  // Set even when there was no puzzle or a write was refused, because take_tactics_summary waits
  // for it.
  run.saved = true;
}

void poll_tactic_saves(TacticsDiscoveryState& run, TacticPuzzleStore& store) {
  if (run.pending_saves.empty()) return;
  if (store.puzzle_database() != run.target_database) {
    // Emptying the list also releases the summary, which then counts only the confirmations
    // received so far.
    run.pending_saves.clear();  // the database closed or lost its designation
    return;
  }
  // A reply can be taken only once, so a request leaves the list with its reply, be it success or
  // failure. Keeping a failed one would hold the summary back for ever.
  std::erase_if(run.pending_saves, [&](std::uint64_t request) {
    auto reply = store.take_reply(request);
    if (!reply) return false;
    if (reply->has_value()) ++run.stored;
    return true;
  });
}

// The first number counts swings seen by the shallow scan, the second the puzzles the store
// confirmed, so they can differ: "2 candidates found, 1 puzzle added".
std::string tactics_summary_text(const TacticsDiscoveryState& run) {
  if (run.abort_message) return "Zerivad Edezadaro aborted: " + *run.abort_message;
  if (run.candidates.empty()) return "Zerivad Edezadaro complete: 0 candidates found, no puzzles";
  const std::size_t found = run.candidates.size();
  return "Zerivad Edezadaro complete: " + std::to_string(found) + " candidate" + plural(found) + " found, " +
         std::to_string(run.stored) + " puzzle" + plural(run.stored) + " added";
}

std::optional<std::string> take_tactics_summary(TacticsDiscoveryState& run) {
  if (run.step != TacticsStep::Done || !run.saved || !run.pending_saves.empty() || run.summary_reported)
    return std::nullopt;
  run.summary_reported = true;
  return tactics_summary_text(run);
}

std::string TacticsProgress::text() const {
  return label + " " + std::to_string(done) + "/" + std::to_string(total);
}

// Shows the item being worked on, counted from 1: of 40 positions, cursor 0 gives 1/40, and the
// cursor 40 left by the last collect is capped to 40/40. In the deep scan both halves of a
// candidate show the same number.
std::optional<TacticsProgress> tactics_progress(const TacticsDiscoveryState& run) {
  switch (run.step) {
    case TacticsStep::SendScan:
    case TacticsStep::CollectScan: {
      const std::size_t n = run.positions.size();
      return TacticsProgress{"Shallow Scan", std::min(run.scan_cursor + 1, n), n};
    }
    case TacticsStep::SendVerify:
    case TacticsStep::CollectVerify: {
      const std::size_t q = run.verify_queue.size();
      return TacticsProgress{"Deep Scan", std::min(run.verify_cursor + 1, q), q};
    }
    case TacticsStep::Done: break;
  }
  return std::nullopt;
}

}  // namespace morvex::training
