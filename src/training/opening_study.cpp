/*
 * Runs the study of opening lines: start chooses a line study for one record and a trie drill for
 * several. In a line study, load_line puts a copy of the record into phase, and the user's checked
 * moves and the opponent's moves push the same move_index forward. The end of a line sets
 * StudyLineComplete together with advance_timer and stats_save_due. advance_line_study waits for
 * that timer and then calls next_line, which loads another line or finishes the study.
 */
#include "training/opening_study.h"

#include <algorithm>
#include <utility>

#include "chess/san.h"
#include "training/repertoire_records.h"
#include "util/unicode.h"

namespace morvex::training {

// A text that does not parse in this position makes the result false, even when both texts are
// identical.
bool san_moves_equal(std::string_view a, std::string_view b, const chess::Position& position) {
  auto first = chess::parse_san(position, strip_check_marks(a));
  if (!first) return false;
  auto second = chess::parse_san(position, strip_check_marks(b));
  if (!second) return false;
  return first->from == second->from && first->to == second->to && first->promotion == second->promotion;
}

bool study_moves_match(std::string_view user_san, std::string_view expected, const chess::Position* before) {
  // The text comparison comes first because it needs no position and no parsing: " Nf3+" and "Nf3"
  // match here at once.
  if (strip_check_marks(util::trim_white_space(user_san)) == strip_check_marks(util::trim_white_space(expected))) {
    return true;
  }
  return before != nullptr && san_moves_equal(user_san, expected, *before);
}

OpeningStudyState::OpeningStudyState(const Clock& clock) : clock_(&clock) {}

OpeningStudyState::OpeningStudyState(const Clock& clock, const std::array<std::uint8_t, 32>& seed)
    : clock_(&clock), rng_(seed) {}

std::expected<void, std::string> OpeningStudyState::start(std::vector<game::GameRecord> records, StudySide study_side,
                                                          game::GameState snapshot) {
  if (records.empty()) return std::unexpected(std::string(kNoLinesForColor));
  // A start while a study runs must not take the training board for the
  // user's game: the first snapshot stays until stop hands it back.
  if (!saved_game) saved_game = std::move(snapshot);
  side = study_side;
  lines = std::move(records);
  advance_timer.reset();
  board_reset_pending = false;
  move_log.clear();
  last_move_results.reset();
  current_line_name.reset();
  stats_save_due = false;
  if (lines.size() > 1) {
    drill.emplace();
    drill->trie = OpeningTrie::build(lines);
    // StudySide::None is treated as White, here and in load_line.
    drill->user_side = study_side == StudySide::Black ? 1 : 0;
    current_line_index = 0;
    phase = StudyDrillUserTurn{};
    return {};
  }
  drill.reset();
  // load_line finds its record through current_line_index and sets phase itself, so the index has
  // to be in place before the call.
  current_line_index = last_reviewed_line_index;
  load_line();
  return {};
}

std::optional<game::GameState> OpeningStudyState::stop() {
  std::optional<game::GameState> game = std::move(saved_game);
  // Moving from an optional leaves it engaged. Without this reset the next start would see a saved
  // game and keep the moved-from one instead of its snapshot.
  saved_game.reset();
  phase = StudyIdle{};
  // stats_save_due is left alone, so the save due for a completed line is still pending after
  // stop.
  advance_timer.reset();
  lines.clear();
  current_line_index = 0;
  side = StudySide::None;
  drill.reset();
  board_reset_pending = false;
  return game;
}

void OpeningStudyState::load_line() {
  while (true) {
    if (current_line_index >= lines.size()) {
      phase = StudyFinished{};
      return;
    }
    const game::GameRecord& line = lines[current_line_index];
    // Records without moves are skipped, as there is nothing to ask; when no other record follows,
    // the study is finished.
    if (line.moves.empty()) {
      ++current_line_index;
      continue;
    }
    StudyStudying studying;
    studying.line = line;
    studying.moves = line.moves;
    studying.user_side = side == StudySide::Black ? 1 : 0;
    // For Black, a line of 4 moves starts at index 1, the first move of Black's parity. A line of
    // one move starts at index 0, which is the opponent's, so play_opponent_move can complete it.
    studying.move_index = side == StudySide::Black && line.moves.size() > 1 ? 1 : 0;
    current_line_name = line_label(line);
    phase = std::move(studying);
    advance_timer.reset();
    move_log.clear();
    last_move_results.reset();
    return;
  }
}

void OpeningStudyState::next_line() {
  ++current_line_index;
  if (current_line_index < lines.size()) {
    last_reviewed_line_index = current_line_index;
    load_line();
    return;
  }
  phase = StudyFinished{};
  advance_timer.reset();
  // Going past the last line returns the remembered index to 0, so a later line study begins at
  // the first line.
  last_reviewed_line_index = 0;
}

void OpeningStudyState::complete_by_opponent(std::optional<std::string> line_id, TrainingStats& stats) {
  phase = StudyLineComplete{true};
  // The monotonic clock times the pause before the next line, while the statistics get the UTC
  // time. Without the timer advance_delay_passed stays false and the study would not leave this
  // line.
  advance_timer = clock_->monotonic_now();
  stats.record_attempt(true, std::move(line_id), clock_->utc_now());
  stats_save_due = true;
}

CheckOutcome OpeningStudyState::check_user_move(std::string_view san, const chess::Position* before,
                                                TrainingStats& stats) {
  if (auto* studying = std::get_if<StudyStudying>(&phase)) return check_line_move(*studying, san, before, stats);
  if (in<StudyDrillUserTurn>()) return check_drill_move(san, before, stats);
  return {};
}

CheckOutcome OpeningStudyState::check_line_move(StudyStudying& studying, std::string_view san,
                                                const chess::Position* before, TrainingStats& stats) {
  if (studying.move_index >= studying.moves.size()) return {};
  // The move and the label are copied because studying lives inside phase: assigning
  // StudyLineComplete below destroys it, and the revealed move is still returned after that.
  const std::string expected = studying.moves[studying.move_index];
  const std::string label = line_label(studying.line);
  if (study_moves_match(san, expected, before)) {
    ++stats.total_moves_correct;
    move_log.push_back({expected, true});
    stats.record_line_move(label, true);
    // With 3 moves, a right answer at index 1 goes on to index 2; at index 2 the test 3 < 3 fails
    // and the line is complete.
    if (studying.move_index + 1 < studying.moves.size()) {
      ++studying.move_index;
      studying.tries = 0;
      return {CheckKind::Continue, 0, {}};
    }
    // Wrong tries leave no entry in move_log, so a move found at the second try still counts
    // towards a perfect line.
    const bool perfect = std::ranges::all_of(move_log, [](const MoveResult& r) { return r.correct; });
    last_move_results = move_log;
    move_log.clear();
    current_line_name.reset();
    const json::Instant now = clock_->utc_now();
    stats.record_line_review(label, perfect, now);
    stats.record_attempt(true, label, now);
    phase = StudyLineComplete{true};  // `studying` dangles from here on
    advance_timer = clock_->monotonic_now();
    stats_save_due = true;
    return {CheckKind::LineComplete, 0, {}};
  }
  ++stats.total_moves_incorrect;
  // The first two wrong moves raise tries to 1 and 2; at the third, 2 + 1 < 3 fails and the move
  // is revealed, which ends the line at once.
  if (studying.tries + 1 < kTriesPerMove) {
    ++studying.tries;
    return {CheckKind::Wrong, kTriesPerMove - studying.tries, {}};
  }
  move_log.push_back({expected, false});
  stats.record_line_move(label, false);
  last_move_results = move_log;
  move_log.clear();
  current_line_name.reset();
  const json::Instant now = clock_->utc_now();
  stats.record_line_review(label, false, now);
  stats.record_attempt(false, label, now);
  phase = StudyLineComplete{false};
  advance_timer = clock_->monotonic_now();
  stats_save_due = true;
  return {CheckKind::Reveal, 0, expected};
}

void OpeningStudyState::play_opponent_move(game::GameState& game, game::NodePath& last_seen_path,
                                           TrainingStats& stats) {
  auto* studying = std::get_if<StudyStudying>(&phase);
  // Even indices are White's moves. With user_side 1, index 2 is the opponent's and is played,
  // while index 3 returns without a change.
  if (studying == nullptr || studying->move_index >= studying->moves.size() ||
      studying->move_index % 2 == studying->user_side) {
    return;
  }
  // A move that does not play leaves the board as it was; the study goes on.
  (void)game::play_san_move(game, studying->moves[studying->move_index]);
  last_seen_path = game.current_path;
  if (studying->move_index + 1 < studying->moves.size()) {
    ++studying->move_index;
    studying->tries = 0;
    return;
  }
  complete_by_opponent(std::nullopt, stats);
}

// Whose turn it is goes unchecked here, so the caller must know that the expected move has been
// made.
void OpeningStudyState::advance_after_correct_move(TrainingStats& stats) {
  auto* studying = std::get_if<StudyStudying>(&phase);
  if (studying == nullptr) return;
  if (studying->move_index + 1 < studying->moves.size()) {
    ++studying->move_index;
    studying->tries = 0;
    return;
  }
  complete_by_opponent(std::nullopt, stats);
}

bool OpeningStudyState::advance_delay_passed() const {
  if (!advance_timer) return false;
  const auto elapsed = clock_->monotonic_now() - *advance_timer;
  // Exactly 2 seconds are enough.
  return std::chrono::duration<double>(elapsed).count() >= std::chrono::duration<double>(kLineAdvanceDelay).count();
}

// next_line always leaves StudyLineComplete, so calling receive_random_line and then tick in one
// frame advances by one line, not two.
void OpeningStudyState::advance_line_study() {
  if (drill || !in<StudyLineComplete>() || !advance_delay_passed()) return;
  next_line();
}

void OpeningStudyState::tick() { advance_line_study(); }

void OpeningStudyState::receive_random_line() { advance_line_study(); }

}  // namespace morvex::training
