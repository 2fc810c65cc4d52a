// The training and review windows drawn headless, clicked with the
// simulated pointer, and the frame's handling of what they report.

#include "app/ui/training/training_windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/fake_window.h"
#include "app/headless_ui.h"
#include "app/ui/app.h"
#include "imgui_internal.h"

namespace morvex::app {
namespace {

using testing::FakeWindow;
using testing::HeadlessUi;

// ImGui keeps a window's record after the window stops being drawn, so finding it by name is not
// enough. Active tells whether it was begun in the latest frame.
bool window_shown(const char* name) {
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  return window != nullptr && window->Active;
}

// A missing item fails the test through EXPECT, since ASSERT cannot be used in a function that
// returns a value. The origin is then returned and the caller goes on, so a later failure may just
// follow from this one.
Pos2 centre_of(const DrawnItems& items, const std::string& key) {
  const DrawnItem* item = find_drawn_item(items, key);
  EXPECT_NE(item, nullptr) << key;
  if (item == nullptr) return {};
  return Pos2{(item->rect.min.x + item->rect.max.x) * 0.5f, (item->rect.min.y + item->rect.max.y) * 0.5f};
}

// One window drawn on its own, as the frame draws it.
class WindowBody : public ::testing::Test {
 protected:
  // The derived class supplies body(), which draws its window once and refills the list of drawn
  // items. Clicks and drags take the same body, so the window is drawn anew in each frame of the
  // gesture.
  void draw() {
    ui.frame([&] { body(); });
  }
  // Two frames first: a window that auto-fits takes its place in its second.
  void click(const std::string& key) {
    draw();
    draw();
    const Pos2 at = centre_of(drawn, key);
    ui.click(at.x, at.y, [&] { body(); });
  }
  virtual void body() = 0;

  HeadlessUi ui;
  DrawnItems drawn;
};

// Keeps the values the window edits beside the presses it reports, so a test can look at both
// after a gesture.
class ReviewSettingsWindow : public WindowBody {
 protected:
  void body() override {
    // Emptied before drawing, so lookups find the rectangles of the latest frame and not those of
    // an earlier layout.
    drawn.clear();
    const ReviewSettingsPresses now = show_game_review_settings(depth, side, drawn);
    // A gesture can draw more frames after the one that reports the press. Combining with the
    // earlier value keeps the press from being lost, and it stays set for the rest of the test.
    presses.start = presses.start || now.start;
    presses.cancel = presses.cancel || now.cancel;
  }
  std::uint32_t depth = 20;
  std::uint8_t side = 0;
  ReviewSettingsPresses presses;
};

TEST_F(ReviewSettingsWindow, SideButtonsAndTheDepthRange) {
  draw();
  EXPECT_TRUE(window_shown("Game Review Settings"));
  click("Black");
  EXPECT_EQ(side, 1);
  click("White");
  EXPECT_EQ(side, 0);
  // A value from outside the range is brought back into it.
  for (const auto& [set, shown] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{40, 30}, {3, 8}, {12, 12}}) {
    // Drawing alone corrects the value, without any pointer input: 40 comes down to 30, 3 goes up
    // to 8, and 12 is already in range and stays.
    depth = set;
    draw();
    EXPECT_EQ(depth, shown);
  }
  // Dragging far to the right stops at 30.
  draw();
  // The loop leaves the depth at 12, so reaching 30 below must come from the drag.
  const Pos2 at = centre_of(drawn, "depth");
  ui.drag(at.x, at.y, at.x + 900.0f, at.y, [&] { body(); }, 12);
  EXPECT_EQ(depth, 30u);
  // Checked before the buttons are clicked, because the presses are never reset: neither the side
  // buttons nor the slider may count as Start or Cancel.
  EXPECT_FALSE(presses.start || presses.cancel);
  click("Cancel");
  EXPECT_TRUE(presses.cancel);
  click("Start Review");
  EXPECT_TRUE(presses.start);
}

class SaveCopyWindow : public WindowBody {
 protected:
  void body() override {
    drawn.clear();
    // Each answer is appended, so one reported in two frames would show up as two entries.
    if (auto target = show_save_copy_picker(picker, databases, drawn)) answers.push_back(*target);
  }
  SaveCopyPicker picker;
  std::vector<PickerDatabase> databases = {{OpenDatabaseId{5}, "Main"}, {OpenDatabaseId{9}, "Blitz"}, {OpenDatabaseId{14}, "Openings"}};
  std::vector<OpenDatabaseId> answers;
};

// Walks the picker from closed to answered: the source row and OK are drawn but disabled, clicks
// on them change nothing, and picking another database is what enables OK.
TEST_F(SaveCopyWindow, OkOnlyAfterAnotherDatabaseIsPicked) {
  draw();
  EXPECT_FALSE(window_shown("Save Copy to Database"));  // closed: nothing drawn
  open_save_copy_picker(picker, OpenDatabaseId{9});
  draw();
  draw();
  EXPECT_TRUE(window_shown("Save Copy to Database"));
  ASSERT_NE(find_drawn_item(drawn, "row:Blitz (source)"), nullptr);
  EXPECT_FALSE(find_drawn_item(drawn, "row:Blitz (source)")->enabled);
  EXPECT_FALSE(find_drawn_item(drawn, "OK")->enabled);
  click("row:Blitz (source)");
  EXPECT_FALSE(picker.selected);
  // With nothing picked, OK neither answers nor closes the window.
  click("OK");
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(picker.open);
  click("row:Openings");
  EXPECT_EQ(picker.selected, OpenDatabaseId{14});
  EXPECT_TRUE(find_drawn_item(drawn, "OK")->enabled);
  click("OK");
  // One answer for one click, although several frames were drawn. The picker is also cleared, so
  // the next opening starts without the old source or choice.
  EXPECT_EQ(answers, (std::vector<OpenDatabaseId>{OpenDatabaseId{14}}));
  EXPECT_FALSE(picker.open);
  EXPECT_FALSE(picker.selected);
  EXPECT_FALSE(picker.source);
}

// Both ways out are tried with a database already picked. Without that, the checks for an empty
// selection and no answer would pass even if nothing were cleared.
TEST_F(SaveCopyWindow, CancelAndTheCloseButtonClearThePicker) {
  open_save_copy_picker(picker, OpenDatabaseId{9});
  click("row:Main");
  ASSERT_EQ(picker.selected, OpenDatabaseId{5});
  click("Cancel");
  EXPECT_FALSE(picker.open);
  EXPECT_FALSE(picker.selected);
  EXPECT_TRUE(answers.empty());

  open_save_copy_picker(picker, OpenDatabaseId{9});
  click("row:Main");
  draw();
  // The title bar's close button sits at the right end of the title bar.
  const ImGuiWindow* window = ImGui::FindWindowByName("Save Copy to Database");
  ASSERT_NE(window, nullptr);
  const ImRect title = window->TitleBarRect();
  const float size = ImGui::GetFontSize();
  // The button is one font size wide and ends one frame padding from the right edge, so its centre
  // lies half a font size further in.
  ui.click(title.Max.x - ImGui::GetStyle().FramePadding.x - size * 0.5f, (title.Min.y + title.Max.y) * 0.5f,
           [&] { body(); });
  EXPECT_FALSE(picker.open);
  EXPECT_FALSE(picker.selected);
  EXPECT_FALSE(picker.source);
  EXPECT_TRUE(answers.empty());
}

class PreparednessWindow : public WindowBody {
 protected:
  void body() override {
    drawn.clear();
    if (auto side = show_preparedness_side_picker(picker, drawn)) answers.push_back(*side);
  }
  PreparednessSidePicker picker;
  std::vector<std::uint8_t> answers;
};

// The first part takes the normal way, where Black is answered as 1 and the window closes. The
// second opens it with a notice, which disables Analyze until the window is cancelled.
TEST_F(PreparednessWindow, AnalyzeReturnsTheSideAndCancelClearsTheNotice) {
  picker.open = true;
  click("Black");
  click("Analyze");
  EXPECT_EQ(answers, (std::vector<std::uint8_t>{1}));
  EXPECT_FALSE(picker.open);
  picker.open = true;
  picker.notice = "Load a game first.";
  draw();
  EXPECT_FALSE(find_drawn_item(drawn, "Analyze")->enabled);
  click("Analyze");
  // Still the one answer from the first part: the click on the disabled button added none.
  EXPECT_EQ(answers.size(), 1u);
  click("Cancel");
  EXPECT_FALSE(picker.open);
  EXPECT_FALSE(picker.notice);
}

// A window that fits its contents is still as wide as its title (and its
// close button): "Opening Review — Select Color" has narrow contents.
TEST(TrainingWindowTitles, EachWindowShowsItsWholeTitle) {
  HeadlessUi ui;
  DrawnItems drawn;
  std::uint32_t depth = 20;
  std::uint8_t side = 0;
  SaveCopyPicker picker;
  open_save_copy_picker(picker, OpenDatabaseId{1});
  const std::vector<PickerDatabase> databases = {{OpenDatabaseId{1}, "a"}, {OpenDatabaseId{2}, "b"}};
  ToolbarState toolbar = new_toolbar_state();
  toolbar.train_as_open = true;
  PreparednessSidePicker preparedness;
  preparedness.open = true;
  // Several frames are drawn because a window that fits its contents learns their size in one
  // frame and takes it in a later one.
  for (int i = 0; i < 3; ++i) {
    ui.frame([&] {
      drawn.clear();
      (void)show_game_review_settings(depth, side, drawn);
      (void)show_save_copy_picker(picker, databases, drawn);
      (void)show_train_as_dialog(toolbar, drawn);
      (void)show_preparedness_side_picker(preparedness, drawn);
    });
  }
  const struct {
    const char* title;
    bool close_button;
  } windows[] = {{"Game Review Settings", false},
                 {"Save Copy to Database", true},
                 {"Opening Review \xE2\x80\x94 Select Color", false},
                 {"Opening Preparedness Analysis", true}};
  const ImGuiStyle& style = ImGui::GetStyle();
  for (const auto& w : windows) {
    const ImGuiWindow* window = ImGui::FindWindowByName(w.title);
    ASSERT_NE(window, nullptr) << w.title;
    // The least width that shows the title whole: the text with a frame padding on each side, and
    // one more font size where there is a close button.
    float needed = ImGui::CalcTextSize(w.title).x + style.FramePadding.x * 2.0f;
    if (w.close_button) needed += ImGui::GetFontSize();
    EXPECT_GE(window->Size.x, needed) << w.title;
  }
}

// The whole frame: the menu-free paths into the windows and what the frame
// does with their buttons and with the run's messages.
class TrainingFrame : public ::testing::Test {
 protected:
  void frame() {
    ui.frame([&] { app.update(window); });
  }
  // Two frames come first so that the window has settled before its items are located. The
  // positions come from the application's own list of drawn training items.
  void click(const std::string& key) {
    frame();
    frame();
    const Pos2 at = centre_of(app.training_items(), key);
    ui.click(at.x, at.y, [&] { app.update(window); });
  }

  HeadlessUi ui;
  FakeWindow window;
  // Declared last, so it is destroyed before the window and the ImGui setup that its updates use.
  App app = App::create({});
};

// The request is a flag that one frame takes and turns into show_settings; the window is looked
// for after the next frame. The game has no moves, so Start closes the settings and ends in an
// error instead of a run.
TEST_F(TrainingFrame, CreateGameReviewOpensTheSettingsAndStartWithoutAMoveFails) {
  app.state.review.depth = 14;
  app.state.review_view.create_requested = true;
  frame();
  EXPECT_FALSE(app.state.review_view.create_requested);
  EXPECT_TRUE(app.state.review.show_settings);
  frame();
  EXPECT_TRUE(window_shown("Game Review Settings"));
  click("Start Review");
  EXPECT_FALSE(app.state.review.show_settings);
  EXPECT_EQ(app.toolbar.status, "Load a game with at least one move");
  EXPECT_TRUE(app.toolbar.status_is_error);
  frame();  // the failure is reported once and the run is back to Idle
  EXPECT_TRUE(std::holds_alternative<training::ReviewIdle>(app.state.review.status));
  // The depth chosen stays for the next opening.
  EXPECT_EQ(app.state.review.depth, 14u);
}

TEST_F(TrainingFrame, CancelStartsNothing) {
  // With a move on the board a start would be possible, so the idle state below is due to Cancel.
  ASSERT_TRUE(game::play_san_move(app.state.game, "e4").has_value());
  app.state.review.show_settings = true;
  click("Black");
  click("Cancel");
  EXPECT_FALSE(app.state.review.show_settings);
  EXPECT_TRUE(std::holds_alternative<training::ReviewIdle>(app.state.review.status));
  // Cancel stops the run but does not undo the side chosen in the window.
  EXPECT_EQ(app.state.review.preparedness_side, 1);
  frame();
  EXPECT_FALSE(window_shown("Game Review Settings"));
}

// One press does two things: the preparedness check fails and leaves its message in the status
// line, and the review goes on regardless.
TEST_F(TrainingFrame, StartWithAMoveRunsThePreparednessCheckThenTheReview) {
  ASSERT_TRUE(game::play_san_move(app.state.game, "e4").has_value());
  app.state.review.show_settings = true;
  click("Start Review");
  // No database designated Openings: the analysis says so; the review still starts.
  EXPECT_EQ(app.toolbar.status, "An Opening Tree database must be designated before analysis can proceed.");
  EXPECT_TRUE(training::review_in_progress(app.state.review.status));
}

TEST_F(TrainingFrame, FailuresAndSaveErrorsReachTheStatusLineOnce) {
  // The failed state is set by hand, so the test needs no engine; the frame has to report it and
  // put the run back to Idle.
  app.state.review.status = training::ReviewFailed{"Engine failed to start: handshake timeout"};
  app.state.review.depth = 11;
  frame();
  EXPECT_EQ(app.toolbar.status, "Engine failed to start: handshake timeout");
  EXPECT_TRUE(app.toolbar.status_is_error);
  EXPECT_TRUE(std::holds_alternative<training::ReviewIdle>(app.state.review.status));
  EXPECT_EQ(app.state.review.depth, 11u);

  // Replaces the first error, so the next check cannot pass on text left from before.
  app.toolbar.set_status("something else", false);
  app.state.review.save_error = "Failed to save review: I/O error: disk full";
  frame();
  EXPECT_EQ(app.toolbar.status, "Failed to save review: I/O error: disk full");
  EXPECT_FALSE(app.state.review.save_error);
  // If the save error were still held, the next frame would write it over this text.
  app.toolbar.set_status("later", false);
  frame();
  EXPECT_EQ(app.toolbar.status, "later");
}

// The flag is set directly, as if the chooser had been asked for. With no Openings database the
// frame withdraws it before the window is ever shown, and the mode does not change.
TEST_F(TrainingFrame, TheColourChooserWithoutAnOpeningsDatabase) {
  app.toolbar.train_as_open = true;
  frame();
  EXPECT_FALSE(app.toolbar.train_as_open);
  EXPECT_FALSE(window_shown("Opening Review \xE2\x80\x94 Select Color"));
  EXPECT_TRUE(app.toolbar.status_is_error);
  EXPECT_EQ(app.state.mode, AppMode::GameReview);
}

}  // namespace
}  // namespace morvex::app
