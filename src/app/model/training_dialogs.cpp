/*
 * Decides whether the side chooser may be drawn and what a chosen side leads to. Both refusals
 * close the chooser and reach the user through the toolbar's status line.
 */
#include "app/model/training_dialogs.h"

namespace morvex::app {

const char* const kNoOpeningsDatabaseText =
    "No database is designated as \"Openings\". Please assign an Openings designation to a database in the "
    "Database Manager before training can begin.";

std::string no_lines_for_side_text(game::LineSide side) {
  return "No opening lines available for training as " + std::string(game::line_side_text(side)) +
         ". Try the other color or add lines with the appropriate designation.";
}

void choose_training_side(game::LineSide side, ToolbarState& toolbar, const TrainingLines& lines, AppMode& mode) {
  bool found = false;
  for (std::size_t i = 0; i < lines.sides.size() && i < lines.moves.size() && !found; ++i)
    found = lines.sides[i] == side || lines.sides[i] == game::LineSide::Both;
  // Cleared before the check, so the refusal closes the chooser too.
  toolbar.train_as_open = false;
  if (!found && !lines.moves.empty()) {
    toolbar.set_status(no_lines_for_side_text(side), true);
    return;
  }
  mode = AppMode::OpeningReview;
  // These fields hold 0 for White and 1 for Black, so the cast needs LineSide to number them
  // alike.
  toolbar.pending_review_side = static_cast<std::uint8_t>(side);
  // The frame starts the study for this side once the mode is in place.
  toolbar.study_side_request = static_cast<std::uint8_t>(side);
}

bool train_as_dialog_allowed(ToolbarState& toolbar, bool openings_designated) {
  // Because a refusal clears this flag, later frames stop here and do not write the status line
  // again.
  if (!toolbar.train_as_open) return false;
  if (openings_designated) return true;
  toolbar.train_as_open = false;
  toolbar.set_status(kNoOpeningsDatabaseText, true);
  return false;
}

}  // namespace morvex::app
