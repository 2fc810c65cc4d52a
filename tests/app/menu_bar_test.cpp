// The menu bar, the accelerators, the toolbar row and the About window,
// drawn headless and clicked as a user would.

#include <gtest/gtest.h>

#include "app/fake_databases.h"
#include "app/fake_dialogs.h"
#include "app/headless_ui.h"
#include "app/no_window.h"
#include "app/model/dock_layout.h"
#include "app/ui/shell/about_window.h"
#include "app/ui/app.h"
#include "app/ui/shell/toolbar_row.h"
#include "imgui_internal.h"  // FindWindowByName
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

using K = MenuActionKind;
using testing::HeadlessUi;

using testing::NoWindow;

Pos2 centre(const Rect& r) { return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f}; }

// Builds a complete App with fake dialogs and a scratch settings folder, then drives it by frames
// and clicks. Positions come from the layout the app recorded in its latest frame, so a frame must
// be drawn before something can be clicked.
class MenuBarTest : public ::testing::Test {
 protected:
  MenuBarTest() {
    AppContext context;
    context.settings_dir = dir.path();
    context.file_dialogs = std::make_shared<testing::FakeDialogs>();
    // No real window stands behind this handle; the fixture passes the address of dir. With a
    // handle the native menu attaches, which the accelerator tests depend on.
    context.native_window = {NativeWindowHandle::Kind::Glfw, &dir};
    // Records the link instead of opening a browser, and fails for links containing "fail" so that
    // the error path can be tested.
    context.open_link = [this](const std::string& url) -> std::expected<void, std::string> {
      links.push_back(url);
      if (url.find("fail") != std::string::npos) return std::unexpected(std::string("no browser"));
      return {};
    };
    app.emplace(App::create(std::move(context)));
    draw = [this] { app->update(window); };
    ui.no_pointer();
    // The first frame fills menu_bar_layout(); without it choose() would find no menus.
    ui.frame(draw);
  }
  void click_at(Pos2 p) { ui.click(p.x, p.y, draw); }
  // Opens a top-level menu and clicks one of its entries.
  void choose(const char* menu, K entry) {
    // An entry has a position only while its menu is open, so the menu is clicked first and the
    // layout read again afterwards. A failed ASSERT leaves choose() alone; the calling test
    // carries on.
    const auto m = app->menu_bar_layout().find_menu(menu);
    ASSERT_TRUE(m.has_value()) << menu;
    click_at(centre(*m));
    const auto e = app->menu_bar_layout().find_entry(entry);
    ASSERT_TRUE(e.has_value()) << menu << " entry " << static_cast<int>(entry);
    click_at(centre(*e));
    // One more frame lets the menu close and the request take effect before the caller looks at
    // the state.
    ui.frame(draw);
  }

  // Members are destroyed in reverse order, so app goes before the window, the interface and the
  // folder it uses.
  morvex::testing::TempDir dir{"morvex-menu-bar"};
  HeadlessUi ui;
  NoWindow window;
  std::optional<App> app;
  std::function<void()> draw;
  std::vector<std::string> links;
};

TEST_F(MenuBarTest, TheBarShowsSixMenusAndEachClickGivesOneAction) {
  std::vector<std::string> names;
  for (const auto& [name, rect] : app->menu_bar_layout().menus) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"File", "Options", "View", "Mode", "Automation", "Help"}));

  // Flip Board clicked once flips once (twice would flip back).
  const bool flipped = app->state.board_flipped;
  choose("Options", K::ToggleFlipBoard);
  EXPECT_NE(app->state.board_flipped, flipped);
  EXPECT_TRUE(app->menu_bar_layout().entries.empty()) << "the menu closed after the click";
  choose("Options", K::ToggleFlipBoard);
  EXPECT_EQ(app->state.board_flipped, flipped);

  choose("Help", K::About);
  EXPECT_TRUE(app->toolbar.about_open);
  // The frame takes the request at once: with no engine profile it is
  // refused with the reason.
  app->state.profiles.clear();
  choose("Automation", K::TacticsDiscovery);
  EXPECT_FALSE(app->toolbar.tactics_requested);
  EXPECT_EQ(app->toolbar.status, std::string(training::kNoProfilesText));
}

TEST_F(MenuBarTest, ViewEntriesCloseAndBringBackEveryPanel) {
  // The entries are toggles: the first round closes the three panels and leaves Board alone, and
  // the second brings them back.
  for (K k : {K::ViewEngine, K::ViewMoveList, K::ViewDatabase}) choose("View", k);
  EXPECT_EQ(app->layouts.dock.all_tabs(), std::vector<Tab>{Tab::Board});
  EXPECT_FALSE(app->menu_state().engine_tab_open);
  for (K k : {K::ViewEngine, K::ViewMoveList, K::ViewDatabase}) choose("View", k);
  for (Tab t : {Tab::Engine, Tab::MoveList, Tab::Database}) EXPECT_TRUE(layout_holds(app->layouts.dock, t));
  EXPECT_TRUE(app->menu_state().engine_tab_open);
  // The native menu's marks follow at the end of the same frame.
  EXPECT_TRUE(app->native_menu.item("view_engine")->checked);
}

TEST_F(MenuBarTest, RadioEntriesFollowTheMode) {
  // The request is refused, so the mode stays at game review, the toolbar shows an error, and the
  // radio mark must not move to the entry that was clicked.
  choose("Mode", K::ModePuzzles);  // no Puzzle database
  EXPECT_EQ(app->state.mode, AppMode::GameReview);
  ASSERT_TRUE(app->toolbar.status.has_value());
  EXPECT_TRUE(app->toolbar.status_is_error);
  EXPECT_TRUE(app->native_menu.item("mode_game_review")->checked);
  EXPECT_FALSE(app->native_menu.item("mode_puzzles")->checked);
}

TEST_F(MenuBarTest, AcceleratorsActUnlessATextFieldHasTheKeyboard) {
  ImGuiIO& io = ImGui::GetIO();
  const bool flipped = app->state.board_flipped;
  // Holds the keys for one frame and releases them for another, so that a later call is seen as a
  // new key press and not as a key still held.
  auto ctrl_f = [&](const std::function<void()>& frame) {
    io.KeyCtrl = true;
    io.KeysDown['F'] = true;
    ui.frame(frame);
    io.KeysDown['F'] = false;
    io.KeyCtrl = false;
    ui.frame(frame);
  };
  ctrl_f(draw);
  EXPECT_NE(app->state.board_flipped, flipped) << "Ctrl+F flips the board";

  // Now a text field has the keyboard.
  char text[32] = "";
  Rect field;
  // Draws the app and then a foreign text field in the same frame, and records where the field
  // landed so that it can be clicked.
  auto with_field = [&] {
    app->update(window);
    ImGui::SetNextWindowPos(ImVec2(500, 400));
    ImGui::Begin("field");
    ImGui::InputText("##text", text, sizeof text);
    field = Rect{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                 {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
    ImGui::End();
  };
  ui.frame(with_field);
  ui.click(centre(field).x, centre(field).y, with_field);  // the user clicks into the field
  // ImGui raises WantTextInput in the frame after a field has become active, so the click alone
  // isn't enough.
  ui.frame(with_field);
  ASSERT_TRUE(io.WantTextInput);
  const bool before = app->state.board_flipped;
  ctrl_f(with_field);
  EXPECT_EQ(app->state.board_flipped, before) << "Ctrl+F belongs to the text field";
}

TEST_F(MenuBarTest, AcceleratorsNeedTheAttachedMenuAndAttachIsTriedOnce) {
  EXPECT_TRUE(app->native_menu.attached());
  AppContext context;
  context.settings_dir = dir.path();
  // A second app in the same interface, given no window handle, so its native menu can't attach
  // and its accelerators must stay dead.
  App headless = App::create(std::move(context));  // no window handle
  auto frame = [&] { headless.update(window); };
  ::testing::internal::CaptureStderr();
  // Two frames, since a retry would show up as a second message in the second one.
  ui.frame(frame);
  ui.frame(frame);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("[menu] initialization failed: "), 0u) << err;
  // Searching from position 1 skips the message at the start, so a hit would be a repeated report.
  EXPECT_EQ(err.find("[menu]", 1), std::string::npos) << "reported once: " << err;
  EXPECT_FALSE(headless.native_menu.attached());
  ImGuiIO& io = ImGui::GetIO();
  const bool flipped = headless.state.board_flipped;
  io.KeyCtrl = true;
  io.KeysDown['F'] = true;
  ui.frame(frame);
  io.KeysDown['F'] = false;
  io.KeyCtrl = false;
  EXPECT_EQ(headless.state.board_flipped, flipped);
}

TEST_F(MenuBarTest, NativeClicksAreDrainedUpToTheFirstUnknownId) {
  // The clicks are queued and handled by the next frame. That frame flips the board, takes the
  // unknown id and stops there, leaving "about" in the queue for the frame after.
  app->native_menu.post_click("toggle_flip_board");
  app->native_menu.post_click("no_such_item");
  app->native_menu.post_click("about");
  const bool flipped = app->state.board_flipped;
  ui.frame(draw);
  EXPECT_NE(app->state.board_flipped, flipped);
  EXPECT_FALSE(app->toolbar.about_open) << "behind the unknown id: next frame";
  ui.frame(draw);
  EXPECT_TRUE(app->toolbar.about_open);
}

TEST_F(MenuBarTest, StatusLineIsShownUntilDismissedOrReplaced) {
  app->toolbar.set_status("first", true);
  // The second status replaces both the text and the error flag. An empty text is still a status:
  // what hides the line is an absent value, not an empty one.
  app->toolbar.set_status("", false);  // an empty text still gets its button
  ui.frame(draw);
  ASSERT_TRUE(app->toolbar_row().dismiss_status.has_value());
  EXPECT_EQ(app->toolbar.status, "");
  EXPECT_FALSE(app->toolbar.status_is_error);
  click_at(centre(*app->toolbar_row().dismiss_status));
  EXPECT_FALSE(app->toolbar.status.has_value());
  ui.frame(draw);
  EXPECT_FALSE(app->toolbar_row().dismiss_status.has_value());

  // The outcome message is kept apart from the status and has a dismiss button of its own.
  app->toolbar.tactics_message = "Zerivad Edezadaro complete: 0 candidates found, no puzzles";
  ui.frame(draw);
  ASSERT_TRUE(app->toolbar_row().dismiss_message.has_value());
  click_at(centre(*app->toolbar_row().dismiss_message));
  EXPECT_FALSE(app->toolbar.tactics_message.has_value());
}

TEST(ScanProgress, LabelAndFraction) {
  struct Case {
    std::uint8_t state;
    std::size_t total, cursor;
    std::string text;
    float fraction;
  };
  // The cursor counts from zero and is shown plus one, limited to the total: cursor 3 of 8 reads
  // 4/8 and gives 0.5, and cursor 100 of 40 reads 40/40. A total of zero gives 0/0 and fraction 0,
  // with no division by zero.
  const Case cases[] = {
      {0, 40, 39, "Shallow Scan 40/40", 1.0f},
      {1, 40, 0, "Shallow Scan 1/40", 0.025f},
      {0, 40, 100, "Shallow Scan 40/40", 1.0f},  // a cursor past the end
      {0, 0, 0, "Shallow Scan 0/0", 0.0f},
      {2, 8, 3, "Deep Scan 4/8", 0.5f},
      {3, 0, 5, "Deep Scan 0/0", 0.0f},
  };
  for (const auto& c : cases) {
    TacticsRunView run;
    // States 0 and 1 read the candidate fields, while 2 and 3 read the verify fields. Filling just
    // the matching pair exposes a mix-up.
    run.state = c.state;
    (c.state >= 2 ? run.verify_count : run.candidate_count) = c.total;
    (c.state >= 2 ? run.verify_cursor : run.scan_cursor) = c.cursor;
    const auto p = scan_progress(run);
    EXPECT_EQ(p.text, c.text);
    EXPECT_FLOAT_EQ(p.fraction, c.fraction) << c.text;
  }
}

TEST(ToolbarRow, ARunInProgressHidesTheMessageAndCanBeCancelled) {
  HeadlessUi ui;
  ToolbarState tb = new_toolbar_state();
  tb.tactics_message = "old";
  tb.set_status("Loading engine", false);
  TacticsRunView run;
  run.candidate_count = 10;
  run.scan_cursor = 4;
  run.puzzles_found = 2;
  ToolbarRowResult drawn;
  auto frame = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 80));
    ImGui::Begin("row");
    const auto r = show_toolbar_row(tb, run);
    // A button reports its click in a single frame, while ui.click may draw several, so the flag
    // is collected and not overwritten. The positions are simply taken from the latest frame.
    if (r.cancel) drawn.cancel = true;
    drawn.cancel_button = r.cancel_button;
    drawn.dismiss_message = r.dismiss_message;
    drawn.dismiss_status = r.dismiss_status;
    ImGui::End();
  };
  ui.frame(frame);
  EXPECT_FALSE(drawn.dismiss_message.has_value()) << "no outcome message while the run goes on";
  EXPECT_TRUE(drawn.dismiss_status.has_value()) << "the status part is drawn in every case";
  ASSERT_TRUE(drawn.cancel_button.has_value());
  const Pos2 c = centre(*drawn.cancel_button);
  ui.click(c.x, c.y, frame);
  EXPECT_TRUE(drawn.cancel);
  // The run is still passed in, but state 4 no longer counts as in progress, so the old message
  // returns.
  run.state = 4;  // done
  ui.frame(frame);
  EXPECT_TRUE(drawn.dismiss_message.has_value());
}

TEST(ToolbarRow, AStatusTooLongForTheWindowIsCutAndKeepsItsButtonsInView) {
  struct Case {
    float window_width;
    std::string text;
    bool cut;
    bool with_report = false;
  };
  const std::string long_text =
      "masters: Import cancelled: 219745 games imported, 30433 duplicates skipped, 15 games refused (first: "
      "players.pgn, game 9268: Illegal move 'a5' at ply 1: invalid SAN 'a5': no legal move matches this SAN)";
  // The cut flag is judged by the tooltip: a shortened text shows one under the pointer, and a
  // text that fits shows none.
  const Case cases[] = {
      {900.0f, "Game saved to database.", false},
      {900.0f, long_text, true},
      {300.0f, long_text, true},
      {300.0f, "", false},  // an empty status still has its button
      // The import's line with its "Report…" button: both buttons in view.
      {900.0f, long_text, true, true},
      {1400.0f, long_text, true, true},
  };
  for (const Case& c : cases) {
    // A new interface per case, so a tooltip window from an earlier row can't be found by the next
    // one.
    HeadlessUi ui;
    ToolbarState tb = new_toolbar_state();
    tb.set_status(c.text, true);
    tb.status_has_report = c.with_report;
    ToolbarRowResult drawn;
    auto frame = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(c.window_width, 80));
      ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration);
      drawn = show_toolbar_row(tb, std::nullopt);
      ImGui::End();
    };
    // The row's height isn't known yet; this first frame yields the button's position, whose
    // centre then gives the y for hovering over the text.
    ui.move(20.0f, 20.0f);
    ui.frame(frame);
    ASSERT_TRUE(drawn.dismiss_status.has_value()) << c.text;
    const float y = centre(*drawn.dismiss_status).y;
    ui.move(20.0f, y);  // the pointer on the start of the text
    ui.frame(frame);
    ui.frame(frame);
    // The button must end inside the window however long the text is, since otherwise the status
    // couldn't be dismissed.
    EXPECT_LE(drawn.dismiss_status->max.x, c.window_width) << c.window_width << " " << c.text;
    if (c.with_report) {
      ASSERT_TRUE(drawn.report_button.has_value());
      // The report button sits left of the dismiss button without overlapping it.
      EXPECT_LE(drawn.report_button->max.x, drawn.dismiss_status->min.x) << c.window_width;
    }
    // This is ImGui's internal name for the first tooltip window. A window stays findable after it
    // was last drawn, so Active has to be checked as well.
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_EQ(tooltip != nullptr && tooltip->Active, c.cut) << c.window_width << " " << c.text;
    const Pos2 dismiss = centre(*drawn.dismiss_status);
    ui.click(dismiss.x, dismiss.y, frame);
    EXPECT_FALSE(tb.status.has_value()) << c.text;
  }
}

TEST_F(MenuBarTest, AboutWindowListsTheComponentsOpensLinksAndCloses) {
  const auto rows = dependency_table();
  ASSERT_FALSE(rows.empty());
  for (const auto& r : rows) {
    EXPECT_FALSE(r.name.empty());
    EXPECT_FALSE(r.version.empty()) << r.name;
    EXPECT_FALSE(r.licence.empty()) << r.name;
    ASSERT_TRUE(r.link.has_value()) << r.name;
    EXPECT_TRUE(r.link->starts_with("https://") || r.link->starts_with("http://")) << r.name;
  }
  // Flag clear: no window at all.
  ui.frame(draw);
  // The lookup also finds windows that are no longer drawn, so null means the About window hasn't
  // been created so far.
  EXPECT_EQ(ImGui::FindWindowByName(kAboutTitle), nullptr);

  // Opened from the menu: the whole table, one header row more.
  choose("Help", K::About);
  // Draws the window once more before its layout is read, as the grid settles its column widths in
  // its first frame.
  ui.frame(draw);
  EXPECT_EQ(app->about_layout().grid_rows, rows.size() + 1);
  EXPECT_EQ(app->about_layout().link_buttons.size(), rows.size());
  ASSERT_TRUE(app->about_layout().close_button.has_value());
  click_at(centre(*app->about_layout().close_button));
  EXPECT_FALSE(app->toolbar.about_open);
  ui.frame(draw);
  EXPECT_FALSE(app->about_layout().close_button.has_value()) << "gone from the next frame on";

  // A body of three rows, one without a link, one whose link fails to open.
  bool open = true;
  ToolbarState tb = new_toolbar_state();
  // A small fixed table makes the counts exact: three entries and a header give four grid rows,
  // and two links give two buttons.
  const DependencyEntry three[] = {{"A", "1", "MIT", "https://a.example/"},
                                   {"B", "2", "MIT", std::nullopt},
                                   {"C", "3", "MIT", "https://fail.example/"}};
  LinkOpener opener = [this](const std::string& url) -> std::expected<void, std::string> {
    links.push_back(url);
    if (url.find("fail") != std::string::npos) return std::unexpected(std::string("no browser"));
    return {};
  };
  AboutLayout drawn;
  auto body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 400));
    ImGui::Begin("about body");
    // Calls the body directly in a window of its own, so the open flag, the opener and the toolbar
    // state can be watched without the app.
    drawn = about_window_body(open, three, opener, tb);
    ImGui::End();
  };
  ui.frame(body);
  ui.frame(body);  // the grid fits its columns to the content in its first frame
  EXPECT_EQ(drawn.grid_rows, 4u);
  ASSERT_EQ(drawn.link_buttons.size(), 2u) << "the entry without a link shows no button";
  links.clear();
  // Copied before clicking, because drawn is replaced on each frame. The buttons are numbered by
  // link and not by row, so index 1 belongs to entry C.
  const Rect first = drawn.link_buttons[0], second = drawn.link_buttons[1];
  ui.click(centre(first).x, centre(first).y, body);
  ui.click(centre(second).x, centre(second).y, body);
  EXPECT_EQ(links, (std::vector<std::string>{"https://a.example/", "https://fail.example/"}));
  // Both links reached the opener, and the failure of the second became the toolbar's error text.
  EXPECT_EQ(tb.status, "no browser");
  EXPECT_TRUE(tb.status_is_error);
  // Neither opening a link nor failing to do so closes the window; the close button does.
  EXPECT_TRUE(open);
  ui.click(centre(*drawn.close_button).x, centre(*drawn.close_button).y, body);
  EXPECT_FALSE(open);
}

}  // namespace
}  // namespace morvex::app
