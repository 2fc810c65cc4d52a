#include "training/study_poll.h"

namespace morvex::training {

namespace {

void replace_with_new_game(game::GameState& game, game::NodePath& last_seen_path) {
  game = game::GameState();
  last_seen_path.clear();
}

void play_for_program(game::GameState& game, game::NodePath& last_seen_path, const std::string& san) {
  // A move that does not play leaves the board as it was; nothing to report.
  (void)game::play_san_move(game, san);
  last_seen_path = game.current_path;
}

}  // namespace

void study_user_move_step(OpeningStudyState& study, game::GameState& game, const game::NodePath& previous_path,
                          game::NodePath& last_seen_path, TrainingStats& stats) {
  if (game.current_path.size() <= previous_path.size() || study.is_idle()) return;
  if (const auto* studying = std::get_if<StudyStudying>(&study.phase)) {
    if (studying->move_index % 2 != studying->user_side) {
      // The user made the opponent's move; it is not compared.
      if (studying->move_index < studying->moves.size()) study.advance_after_correct_move(stats);
      return;
    }
  } else if (!study.in<StudyDrillUserTurn>()) {
    return;
  }
  const game::GameNode& node = game.current_node();
  if (!node.san) return;
  const game::GameNode* before = game::node_at(game.root, previous_path);
  const CheckOutcome outcome =
      study.check_user_move(*node.san, before != nullptr ? &before->position : nullptr, stats);
  switch (outcome.kind) {
    case CheckKind::Continue:
      // A drill's reply comes from its own step later in the frame.
      if (!study.drill) study.play_opponent_move(game, last_seen_path, stats);
      break;
    case CheckKind::Wrong:
      game.set_current_path(previous_path);
      last_seen_path = game.current_path;
      break;
    default:
      break;
  }
}

StudyFrameOutcome study_frame_step(OpeningStudyState& study, game::GameState& game, game::NodePath& last_seen_path,
                                   TrainingStats& stats) {
  StudyFrameOutcome outcome;
  const bool was_complete = study.in<StudyLineComplete>();
  study.receive_random_line();
  study.tick();
  if (was_complete) {
    if (study.in<StudyStudying>()) {
      replace_with_new_game(game, last_seen_path);
      outcome.board_replaced = true;
    }
    stats.last_reviewed_line_index = study.last_reviewed_line_index;
  }
  if (study.stats_save_due) {
    study.stats_save_due = false;
    outcome.save_stats = true;
  }

  if (const auto* studying = std::get_if<StudyStudying>(&study.phase);
      studying != nullptr && game.current_path.empty() && !studying->moves.empty() &&
      (studying->move_index != 0 || studying->user_side == 1)) {
    const bool opening_move_is_next = studying->move_index == 0;
    play_for_program(game, last_seen_path, studying->moves.front());
    // Training Black on a line of White's move alone: that move was the
    // opponent's, so the line is done (otherwise it would wait forever for a
    // move nobody is to make).
    if (opening_move_is_next) study.advance_after_correct_move(stats);
  }

  if (study.drill) {
    const DrillStep step = study.advance_line(stats);
    if (step.kind == DrillStepKind::NewLine) {
      replace_with_new_game(game, last_seen_path);
      outcome.board_replaced = true;
    }
    if (step.kind != DrillStepKind::None) play_for_program(game, last_seen_path, step.san);
  }
  if (study.stats_save_due) {
    study.stats_save_due = false;
    outcome.save_stats = true;
  }
  return outcome;
}

}  // namespace morvex::training
