// The decisions behind the training windows: the Opening Review colour
// chooser and the Save Copy target picker.

#include "app/model/training_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/database/save_copy_picker.h"

namespace morvex::app {
namespace {

using game::LineSide;
using Id = OpenDatabaseId;

// The chooser closes whatever the outcome, but the mode changes only when the chosen side has a
// line or there are no lines at all. Each case starts with the dialog open in GameReview, so a
// switch and a refusal leave different traces.
TEST(TrainingSide, ChosenSideAgainstTheLines) {
  using Moves = std::vector<std::vector<std::string>>;
  const Moves two = {{"e4", "e5"}, {"d4", "d5"}};
  const Moves one = {{"e4", "e5"}};
  struct Case {
    const char* name;
    Moves moves;
    std::vector<LineSide> sides;
    LineSide chosen;
    bool switches;
  };
  // The last two cases have lists of unequal length. One move list beside the sides Black and
  // White makes one line, for Black, so White finds nothing. Two move lists beside the single side
  // Black also make one line, and White is refused again.
  const Case cases[] = {
      {"no lines at all, White", {}, {}, LineSide::White, true},
      {"no lines at all, Black", {}, {}, LineSide::Black, true},
      {"only Black lines, White", two, {LineSide::Black, LineSide::Black}, LineSide::White, false},
      {"only Black lines, Black", two, {LineSide::Black, LineSide::Black}, LineSide::Black, true},
      {"a Both line counts for White", two, {LineSide::Black, LineSide::Both}, LineSide::White, true},
      {"a Both line counts for Black", one, {LineSide::Both}, LineSide::Black, true},
      // A side with no move list beside it is not a line.
      {"side without moves", one, {LineSide::Black, LineSide::White}, LineSide::White, false},
      {"moves without a side", two, {LineSide::Black}, LineSide::White, false},
  };
  for (const auto& c : cases) {
    ToolbarState toolbar = new_toolbar_state();
    toolbar.train_as_open = true;
    AppMode mode = AppMode::GameReview;
    choose_training_side(c.chosen, toolbar, TrainingLines{c.moves, c.sides}, mode);
    EXPECT_FALSE(toolbar.train_as_open) << c.name;
    if (c.switches) {
      EXPECT_EQ(mode, AppMode::OpeningReview) << c.name;
      EXPECT_EQ(toolbar.pending_review_side, static_cast<std::uint8_t>(c.chosen)) << c.name;
      EXPECT_FALSE(toolbar.status) << c.name;
    } else {
      // A refusal leaves the mode as it was and explains itself as an error in the status line.
      EXPECT_EQ(mode, AppMode::GameReview) << c.name;
      EXPECT_EQ(toolbar.pending_review_side, 2) << c.name;
      EXPECT_EQ(toolbar.status, no_lines_for_side_text(c.chosen)) << c.name;
      EXPECT_TRUE(toolbar.status_is_error) << c.name;
    }
  }
  EXPECT_EQ(no_lines_for_side_text(LineSide::White),
            "No opening lines available for training as White. Try the other color or add lines with the "
            "appropriate designation.");
}

// The check does more than answer: when the dialog is open and the database is lacking, it also
// closes the dialog and writes the error. That is why the refused call comes last, after the calls
// that must leave the status empty.
TEST(TrainingSide, TheChooserNeedsAnOpeningsDatabase) {
  ToolbarState toolbar = new_toolbar_state();
  EXPECT_FALSE(train_as_dialog_allowed(toolbar, true));  // not open: nothing to draw
  toolbar.train_as_open = true;
  EXPECT_TRUE(train_as_dialog_allowed(toolbar, true));
  EXPECT_FALSE(toolbar.status);
  EXPECT_FALSE(train_as_dialog_allowed(toolbar, false));
  EXPECT_FALSE(toolbar.train_as_open);
  EXPECT_EQ(toolbar.status,
            "No database is designated as \"Openings\". Please assign an Openings designation to a database in the "
            "Database Manager before training can begin.");
  EXPECT_TRUE(toolbar.status_is_error);
}

// Rows and the OK state are worked out from the picker and the list of databases passed with each
// call, so one picker can give different answers for different lists. The source stays visible as
// a marked row that cannot be selected.
TEST(SaveCopyPicker, TheSourceRowCannotBePicked) {
  const std::vector<PickerDatabase> databases = {{Id{11}, "Main"}, {Id{12}, "Blitz"}, {Id{13}, "Openings"}};
  SaveCopyPicker picker;
  open_save_copy_picker(picker, Id{12});
  EXPECT_TRUE(picker.open);
  EXPECT_EQ(save_copy_rows(picker, databases), (std::vector<PickerRow>{{Id{11}, "Main", true, false},
                                                                      {Id{12}, "Blitz (source)", false, false},
                                                                      {Id{13}, "Openings", true, false}}));
  EXPECT_FALSE(save_copy_ok_enabled(picker, databases));
  // The pick itself refuses the source, so the rule does not rest on the row being drawn as
  // disabled.
  pick_save_copy_target(picker, Id{12});
  EXPECT_FALSE(picker.selected);
  EXPECT_FALSE(save_copy_ok_enabled(picker, databases));
  pick_save_copy_target(picker, Id{13});
  EXPECT_EQ(picker.selected, Id{13});
  EXPECT_TRUE(save_copy_ok_enabled(picker, databases));
  EXPECT_TRUE(save_copy_rows(picker, databases)[2].selected);
  // The picked database closes: it leaves the rows and OK is disabled.
  const std::vector<PickerDatabase> after_close = {{Id{11}, "Main"}, {Id{12}, "Blitz"}};
  // Nothing tells the picker about the closing. Its selection, 13, is missing from the list passed
  // here, and that is enough to disable OK.
  EXPECT_FALSE(save_copy_ok_enabled(picker, after_close));
  EXPECT_EQ(save_copy_rows(picker, after_close).size(), 2u);

  close_save_copy_picker(picker);
  EXPECT_FALSE(picker.open);
  EXPECT_FALSE(picker.source);
  EXPECT_FALSE(picker.selected);
  // Opened again, nothing is picked.
  pick_save_copy_target(picker, Id{11});
  open_save_copy_picker(picker, Id{12});
  EXPECT_FALSE(picker.selected);
  // Without a source every row can be picked.
  open_save_copy_picker(picker, std::nullopt);
  for (const PickerRow& row : save_copy_rows(picker, databases)) EXPECT_TRUE(row.selectable);
  // Blitz was refused above as the source; with no source the same id is accepted.
  pick_save_copy_target(picker, Id{12});
  EXPECT_TRUE(save_copy_ok_enabled(picker, databases));
}

}  // namespace
}  // namespace morvex::app
