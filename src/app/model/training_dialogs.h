#pragma once

// The decisions behind the small training windows, without ImGui: the side
// chosen in the Opening Review colour chooser and the refusals the chooser
// shows. User-interface thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app_mode.h"
#include "app/model/toolbar_state.h"
#include "game/game_state.h"

namespace morvex::app {

// "No database is designated as \"Openings\". ..." shown when the chooser is
// opened without a database designated Openings.
extern const char* const kNoOpeningsDatabaseText;

// The refusal when lines exist but none for `side` (White or Black).
std::string no_lines_for_side_text(game::LineSide side);

// The repertoire lines the chooser looks at: one move list per line and one
// side per line, in list order.
struct TrainingLines {
  std::vector<std::vector<std::string>> moves;
  std::vector<game::LineSide> sides;
};

// Applies a colour chosen in the chooser (White or Black). Lines of that side
// or of Both count; a side entry without a move list beside it is skipped.
// With such a line, or with no line at all (the study start then looks for
// lines itself), the mode becomes OpeningReview, `pending_review_side`
// takes the side and the chooser closes. With lines for the other colour
// only, the refusal goes to the status line as an error, the chooser closes
// and the mode stays.
void choose_training_side(game::LineSide side, ToolbarState& toolbar, const TrainingLines& lines, AppMode& mode);

// The chooser's frame without a database designated Openings: nothing is
// drawn, the chooser closes and the refusal goes to the status line. True
// when the chooser may be drawn.
bool train_as_dialog_allowed(ToolbarState& toolbar, bool openings_designated);

// The "Opening Preparedness Analysis" window: the side to analyse for, and a
// notice that disables "Analyze" while it is shown.
struct PreparednessSidePicker {
  bool open = false;
  std::uint8_t side = 0;  // 0 White, 1 Black
  std::optional<std::string> notice;

  // "Cancel" and the close button: closed, notice cleared.
  void close() {
    open = false;
    notice.reset();
  }
};

}  // namespace morvex::app
