#pragma once
// The frame's Opening Review steps: they connect the board to the study. The
// application's poll calls them once per frame while the mode is Opening
// Review, with the board's game and the path the previous frame saw.
//
// Every move the program plays for itself here (opponent replies, line starts,
// line advances) is followed by setting `last_seen_path` to the new path, so
// the next frame does not take it for the user's move.

#include "game/game_node.h"
#include "game/game_state.h"
#include "training/opening_study.h"
#include "training/training_stats.h"

namespace morvex::training {

struct StudyFrameOutcome {
  // A new game replaced the board's game: the caller drops what it keeps
  // about the old one (its move-list rows).
  bool board_replaced = false;
  // A line completed since the last save: the caller writes the training
  // statistics now (one write per completed line).
  bool save_stats = false;
};

// The user's move: called when the board's path changed and grew longer
// than `previous_path` (the path seen in the previous frame). Checks the move
// with the study, plays the opponent's reply of a line study, and takes a
// wrong move back (it stays in the tree; the board shows the position before
// it).
void study_user_move_step(OpeningStudyState& study, game::GameState& game, const game::NodePath& previous_path,
                          game::NodePath& last_seen_path, TrainingStats& stats);

// The rest of the frame: the 2-second advance, a new board for a new line,
// the line's first move, the drill's opponent moves.
StudyFrameOutcome study_frame_step(OpeningStudyState& study, game::GameState& game, game::NodePath& last_seen_path,
                                   TrainingStats& stats);

}  // namespace morvex::training
