/*
 * Swaps the board between the user's game and a study, and advances the study while the mode
 * lasts. The functions hold no state of their own: the study, the shared training state and the
 * board come in from the frame. Whenever the game is replaced here, the last seen path is set with
 * it, because the frame tells a user's move by comparing paths.
 */
#include "app/training/opening_review.h"

#include <utility>

#include "training/repertoire_records.h"
#include "training/study_poll.h"

namespace morvex::app {

namespace {

game::LineSide line_side_of(training::StudySide side) {
  return side == training::StudySide::Black ? game::LineSide::Black : game::LineSide::White;
}

}  // namespace

bool start_opening_study(training::OpeningStudyState& study, ActiveState& active, StudyBoard board,
                         const RepertoireSource& source, training::StudySide side) {
  std::vector<game::GameRecord> records = source.cached_records;
  if (records.empty()) {
    records = training::active_lines_to_study_records(active.lines.line_moves, active.lines.line_sides,
                                                      line_side_of(side));
  }
  if (records.empty()) {
    active.set_status(std::string(source.openings_designated ? training::kNoLinesForColor
                                                             : kNoOpeningsDatabaseForTraining),
                      true);
    return false;
  }
  // Must precede the read of the resume index, since the statistics file can supply that index.
  if (source.openings_folder) active.continue_training_stats(*source.openings_folder);
  const std::uint64_t resume = active.training_stats.last_reviewed_line_index;
  // The index may stem from a longer list: with 5 records, 4 resumes at the last line, while 5
  // starts again at 0.
  study.last_reviewed_line_index = resume < records.size() ? resume : 0;
  if (auto started = study.start(std::move(records), side, board.game); !started) {
    active.set_status(started.error(), true);
    return false;
  }
  board.game = game::GameState();
  board.last_seen_path.clear();
  return true;
}

bool opening_review_poll(training::OpeningStudyState& study, ActiveState& active, StudyBoard board,
                         const std::optional<game::NodePath>& previous_path,
                         const std::optional<std::filesystem::path>& openings_folder) {
  // The user's move is checked first, so the study's own step below already works with its result.
  if (previous_path) {
    training::study_user_move_step(study, board.game, *previous_path, board.last_seen_path, active.training_stats);
  }
  const training::StudyFrameOutcome outcome =
      training::study_frame_step(study, board.game, board.last_seen_path, active.training_stats);
  if (outcome.save_stats && openings_folder) active.save_training_stats(*openings_folder);
  return outcome.board_replaced;
}

bool leave_opening_review(training::OpeningStudyState& study, StudyBoard board) {
  std::optional<game::GameState> saved = study.stop();
  if (!saved) return false;
  board.game = std::move(*saved);
  // Taking the restored path as seen keeps the swap from looking like a move.
  board.last_seen_path = board.game.current_path;
  return true;
}

}  // namespace morvex::app
