// The trie drill's steps, as members of OpeningStudyState (its phase says
// whose turn it is; the drill's own state is TrieDrillState).

#include "training/trie_drill.h"

#include <utility>

#include "training/opening_study.h"
#include "training/repertoire_records.h"
#include "util/unicode.h"

namespace morvex::training {

const TrieNode& TrieDrillState::current_node() const {
  // Paths are only ever extended by existing children, so this holds; the
  // root is the harmless answer should it not.
  const TrieNode* node = trie.node_at(path);
  return node != nullptr ? *node : trie.root;
}

// The node's first line index gives the name when several lines share the node. There is no name
// without a drill, at a node with no line indices, or for an index outside the trie's lines.
std::optional<std::string> OpeningStudyState::drill_line_name() const {
  if (!drill) return std::nullopt;
  const TrieNode& node = drill->current_node();
  if (node.line_indices.empty()) return std::nullopt;
  const std::uint64_t index = node.line_indices.front();
  if (index >= drill->trie.lines.size()) return std::nullopt;
  return line_label(drill->trie.lines[index]);
}

// Judges the user's move against the children of the current node. A match moves the drill one
// node down, and a miss leaves the path where it is and counts a try. Wrong tries before the last
// leave the node unscored, so a later right answer still counts as correct beside them.
CheckOutcome OpeningStudyState::check_drill_move(std::string_view san, const chess::Position* before,
                                                 TrainingStats& stats) {
  if (!drill) return {};
  TrieDrillState& d = *drill;
  const TrieNode& node = d.current_node();
  const std::string key = strip_check_marks(util::trim_white_space(san));
  std::optional<std::uint64_t> match;
  for (std::uint64_t i = 0; i < node.children.size() && !match; ++i) {
    if (strip_check_marks(node.children[i].move_text) == key) match = i;
  }
  // The position is needed only for moves whose text differs from the stored one; without it, the
  // text comparison alone decides.
  if (!match && before != nullptr) {
    for (std::uint64_t i = 0; i < node.children.size() && !match; ++i) {
      if (san_moves_equal(node.children[i].move_text, san, *before)) match = i;
    }
  }
  // Looked up before the path grows, because the path is the key of the node being answered.
  const bool scored = d.scored_paths.contains(d.path);
  if (match) {
    if (!scored) {
      d.scored_paths.insert(d.path);
      ++stats.total_moves_correct;
    }
    d.path.push_back(*match);
    ++d.ply;
    d.tries = 0;
    if (d.current_node().children.empty()) {
      phase = StudyLineComplete{true};
      advance_timer = clock_->monotonic_now();
      stats_save_due = true;
      return {CheckKind::LineComplete, 0, {}};
    }
    // One more ply flips the parity: with user_side 0, ply 4 is the user's and ply 5 the
    // opponent's.
    if (!d.user_to_move()) phase = StudyDrillOpponentTurn{};
    return {CheckKind::Continue, 0, {}};
  }
  ++d.tries;
  if (!scored) {
    ++stats.total_moves_incorrect;
    // Once the tries are used up the node counts as scored, so answering it rightly on a later
    // visit adds nothing.
    if (d.tries >= kTriesPerMove) d.scored_paths.insert(d.path);
  }
  if (d.tries < kTriesPerMove) return {CheckKind::Wrong, kTriesPerMove - d.tries, {}};
  // The timer started here is what lets advance_line leave this phase and take up the next branch.
  phase = StudyLineComplete{false};
  advance_timer = clock_->monotonic_now();
  stats_save_due = true;
  return {CheckKind::Reveal, 0, node.children.empty() ? std::string() : node.children.front().move_text};
}

// The caller must have checked that the index is below the child count. The move text is copied
// before the path grows, since current_node follows the path.
std::string OpeningStudyState::drill_take_child(std::uint64_t index) {
  TrieDrillState& d = *drill;
  std::string move = d.current_node().children[index].move_text;
  d.path.push_back(index);
  ++d.ply;
  d.tries = 0;
  return move;
}

// Runs after an opponent move or the last replayed one. If the opponent is still to move, the
// phase stays as it is and the next advance_line call plays on.
void OpeningStudyState::drill_finish_opponent_move(TrainingStats& stats) {
  if (drill->current_node().children.empty()) {
    board_reset_pending = false;
    complete_by_opponent(drill_line_name(), stats);
    return;
  }
  if (drill->user_to_move()) phase = StudyDrillUserTurn{};
}

// Does at most one step for each call, chosen by the phase, and returns an empty step when there
// is no move to show.
DrillStep OpeningStudyState::advance_line(TrainingStats& stats) {
  if (!drill) return {};
  TrieDrillState& d = *drill;
  if (in<StudyDrillUserTurn>()) {
    if (!d.user_to_move() && !d.current_node().children.empty()) phase = StudyDrillOpponentTurn{};
    return {};
  }
  if (in<StudyDrillOpponentTurn>() && d.replaying_plan) {
    // Past the plan's end the child count itself serves as the index, which the check below then
    // rejects.
    const std::uint64_t index = d.ply < d.plan.size() ? d.plan[d.ply] : d.current_node().children.size();
    if (index >= d.current_node().children.size()) {
      // A plan that does not fit the trie cannot come from the drill itself;
      // drop it and go on from here rather than walk off the tree.
      d.replaying_plan = false;
      d.plan.clear();
      d.plan_length = 0;
      return {};
    }
    // Replay runs in the opponent phase for both sides' moves. The first one is marked NewLine, so
    // the flag is read before it is cleared.
    DrillStep step{board_reset_pending ? DrillStepKind::NewLine : DrillStepKind::OpponentMove, drill_take_child(index)};
    board_reset_pending = false;
    if (d.ply < d.plan_length) return step;
    d.replaying_plan = false;
    d.plan.clear();
    d.plan_length = 0;
    drill_finish_opponent_move(stats);
    return step;
  }
  if (in<StudyDrillOpponentTurn>()) {
    const std::uint64_t count = d.current_node().children.size();
    if (count == 0) {
      phase = StudyDrillUserTurn{};
      return {};
    }
    std::uint64_t chosen = 0;
    if (count > 1) {
      chosen = rng_.below(count);
      // The frame records the path and ply of the branching node, so it is pushed before
      // drill_take_child changes both. With three children and 1 chosen, remaining holds 0 and 2.
      // Replayed moves push no frame, so a branch is not queued again.
      BranchFrame frame{d.path, {}, d.ply};
      for (std::uint64_t i = 0; i < count; ++i) {
        if (i != chosen) frame.remaining.push_back(i);
      }
      d.pending_branches.push_back(std::move(frame));
    }
    DrillStep step{DrillStepKind::OpponentMove, drill_take_child(chosen)};
    drill_finish_opponent_move(stats);
    return step;
  }
  // Used-up frames are dropped from the back first, so the most recent choice with alternatives
  // left is taken up before earlier ones.
  if (in<StudyLineComplete>() && advance_delay_passed()) {
    while (!d.pending_branches.empty() && d.pending_branches.back().remaining.empty()) d.pending_branches.pop_back();
    advance_timer.reset();
    if (d.pending_branches.empty()) {
      phase = StudyFinished{};
      return {};
    }
    BranchFrame& top = d.pending_branches.back();
    const std::uint64_t next = top.remaining.front();
    top.remaining.erase(top.remaining.begin());
    // The replay starts at the root and ends just after the new choice. For a frame at ply 3 the
    // plan holds the three moves leading there and the alternative, so plan_length is 4.
    d.plan = top.path;
    d.plan.push_back(next);
    d.plan_length = top.ply + 1;
    d.path.clear();
    d.ply = 0;
    d.tries = 0;
    d.replaying_plan = true;
    phase = StudyDrillOpponentTurn{};
    board_reset_pending = true;
  }
  return {};
}

}  // namespace morvex::training
