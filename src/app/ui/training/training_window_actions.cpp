// The training and review windows in the frame, and what their buttons do.

#include "app/ui/app.h"
#include "app/ui/training/training_windows.h"
#include "training/preparedness_analyzer.h"

namespace morvex::app {

void App::show_training_windows() {
  training_items_.clear();
  if (state.review.show_settings) {
    const ReviewSettingsPresses presses =
        show_game_review_settings(state.review.depth, state.review.preparedness_side, training_items_);
    if (presses.start)
      start_review_from_settings();
    else if (presses.cancel)
      state.review.show_settings = false;
  }
  // The Opening Review colour chooser (opened by the mode command).
  if (train_as_dialog_allowed(toolbar, state.db_manager.designated_tab(DatabaseDesignation::Openings).has_value())) {
    if (auto side = show_train_as_dialog(toolbar, training_items_))
      choose_training_side(*side, toolbar, state.training_lines(), state.mode);
  }
  const std::vector<PickerDatabase> databases = state.picker_databases();
  if (auto target = show_save_copy_picker(state.db_manager.save_copy_picker, databases, training_items_))
    state.save_copy_of_board_game(toolbar, *target);
  // The window says why the analysis cannot run, with "Analyze" disabled,
  // for as long as that holds (a designation or the lines may come meanwhile).
  if (state.preparedness_report.open) state.preparedness_report.notice = state.preparedness_notice();
  if (auto side = show_preparedness_side_picker(state.preparedness_report, training_items_)) {
    if (auto found = state.start_preparedness_analysis(toolbar, *side))
      toolbar.set_status(training::preparedness_outcome_text(*found), false);
  }
  if (auto chosen = show_bulk_import_window(toolbar.bulk_import, training_items_))
    state.tree_import = import_chosen_lines(*chosen, state.db_manager, state.game.root, toolbar);
}

// "Start Review": the preparedness analysis first (its refusal is shown),
// then the run; a run that cannot start says why in the status line.
void App::start_review_from_settings() {
  state.review.show_settings = false;
  // The review's own status follows; what the analysis found shows in the
  // move list's comments and, when the run completes, in its summary.
  (void)state.start_preparedness_analysis(toolbar, state.review.preparedness_side);
  if (auto started = state.review.start(state.game); !started) toolbar.set_status(started.error(), true);
}

}  // namespace morvex::app
