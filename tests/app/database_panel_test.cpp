// The Database tab drawn headless over real databases: the pointer on the
// tab strip, the tab menu, the import controls and the windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "app/database/designations.h"
#include "app/ui/database/database_panel.h"
#include "app/ui/database/database_windows.h"
#include "headless_ui.h"
#include "imgui_internal.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

// Each test drives one manager through real frames and reads back two kinds of result: the
// rectangles recorded for drawn controls, which clicks aim at, and the state the manager or the
// fixture holds afterwards. Selection, flags and the asked dialog carry over from frame to frame
// within a test.
class DatabasePanelHeadless : public ::testing::Test {
 protected:
  DatabasePanelHeadless() {
    ManagerOptions options;
    options.config_path = temp.path() / "db_manager_config.json";
    manager = DatabaseManager::load_config(std::move(options));
  }

  // Opening is asynchronous: the call only has to be accepted, and the tab appears in a later
  // poll, so polling goes on until the tab count grows by one or 60 seconds pass. A failed ASSERT
  // here leaves this helper only; the calling test goes on.
  void open(const std::string& name) {
    const std::size_t before = manager.tabs.size();
    ASSERT_TRUE(manager.open_or_create(temp.path() / name));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (manager.tabs.size() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      manager.poll_events(std::nullopt);
    }
    ASSERT_EQ(manager.tabs.size(), before + 1);
  }

  // Everything one frame shows. Clicks pass this same function to the frames they run, so a
  // control must be drawn here to be clickable.
  void body() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::Begin("Database tab");
    // An answer is stored only when there is one, so a frame without a request does not erase the
    // dialog asked for by an earlier click.
    if (auto asked = draw_database_panel(manager, dialog_pending, std::chrono::steady_clock::now(), &widgets)) {
      dialog = asked;
    }
    ImGui::End();
    show_summary_window(manager, &windows);
    show_chesscom_dialog(manager, &windows);
    show_designations_window(manager, designations, designations_open, &windows);
  }
  void draw() {
    ui.frame([&] { body(); });
  }
  // Panel controls are looked up before window controls, so a key present in both gives the
  // panel's. A missing key records a failure and yields a default position rather than ending the
  // test.
  Pos2 centre_of(const std::string& key) {
    std::optional<Rect> rect = widgets.at(key);
    if (!rect) rect = windows.at(key);
    EXPECT_TRUE(rect) << key << " not drawn";
    if (!rect) return {};
    return {(rect->min.x + rect->max.x) * 0.5f, (rect->min.y + rect->max.y) * 0.5f};
  }
  // The frame drawn first makes the rectangle match the current state, for instance after a test
  // has changed a flag. Button 1 is the secondary button.
  void click(const std::string& key, int button = 0) {
    draw();
    const Pos2 at = centre_of(key);
    ui.click(at.x, at.y, [&] { body(); }, button);
  }
  // ImGui still finds a window by name after it has stopped being drawn, so being found is not
  // enough; Active tells whether the latest frame drew it.
  bool window_shown(const char* name) const {
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window != nullptr && window->Active;
  }

  // Members are destroyed in reverse order, so the manager goes before the directory that holds
  // its databases and configuration. Keep this one above it.
  morvex::testing::TempDir temp{"morvex-panel"};
  testing::HeadlessUi ui;
  DatabaseManager manager;
  DatabasePanelWidgets widgets;
  DatabasePanelWidgets windows;
  DesignationsWindowState designations;
  bool designations_open = false;
  bool dialog_pending = false;
  std::optional<PanelDialog> dialog;
};

TEST_F(DatabasePanelHeadless, NoDatabasePromptAsksForTheFolderPicker) {
  draw();
  ASSERT_TRUE(widgets.at("open_or_create"));
  dialog_pending = true;
  click("open_or_create");
  EXPECT_FALSE(dialog) << "disabled while a dialog is open";
  dialog_pending = false;
  click("open_or_create");
  EXPECT_EQ(dialog, PanelDialog::OpenOrCreateDatabase);
  // The windows of the panel are drawn without any database too.
  manager.chesscom_dialog_open = true;
  draw();
  EXPECT_TRUE(window_shown("Import from Chess.com"));
}

// Glyph vertices are the ones that sample the font atlas away from its white
// pixel (backgrounds and frames sample the white pixel).
struct DrawnGlyphs {
  // With no glyphs the limits stay at their extremes and would pass both edge checks, so only the
  // count can reveal an empty window.
  int count = 0;
  float min_x = FLT_MAX;
  float max_x = -FLT_MAX;
};

DrawnGlyphs glyphs_of(const ImGuiWindow& window) {
  DrawnGlyphs glyphs;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  int vertices = 0;
  for (const ImDrawVert& vertex : window.DrawList->VtxBuffer) {
    if (vertex.uv.x == white.x && vertex.uv.y == white.y) continue;
    ++vertices;
    glyphs.min_x = std::min(glyphs.min_x, vertex.pos.x);
    glyphs.max_x = std::max(glyphs.max_x, vertex.pos.x);
  }
  // Each glyph is a quad of four vertices: the 14 letters of "No Database Open" give 56 vertices,
  // and 56 / 4 = 14.
  glyphs.count = vertices / 4;
  return glyphs;
}

// Spaces are left out because ImGui emits no vertices for them. Bytes are counted, so the text
// must be plain ASCII to match the glyph count.
int visible_characters(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; }));
}

TEST_F(DatabasePanelHeadless, NoDatabasePromptWrapsInsideANarrowPanel) {
  ImGui::GetStyle().AntiAliasedLinesUseTex = false;  // frame lines sample the white pixel too
  const int expected = visible_characters("No Database Open") +
                       visible_characters("Open an existing database or create a new one to get started.") +
                       visible_characters("Open or Create Database");
  // Wrapping moves letters to other lines but does not change their number, so one expected count
  // serves all the widths.
  for (const float width : {1000.0f, 420.0f, 260.0f, 190.0f}) {
    SCOPED_TRACE(width);
    ui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 400));
      // A title bar would draw its text into the same draw list and add its letters to the count.
      ImGui::Begin("Narrow database tab", nullptr, ImGuiWindowFlags_NoTitleBar);
      draw_database_panel(manager, false, std::chrono::steady_clock::now(), &widgets);
      ImGui::End();
    });
    const ImGuiWindow* window = ImGui::FindWindowByName("Narrow database tab");
    ASSERT_NE(window, nullptr);
    const DrawnGlyphs glyphs = glyphs_of(*window);
    EXPECT_EQ(glyphs.count, expected) << "every letter of the prompt is drawn";
    EXPECT_GE(glyphs.min_x, window->WorkRect.Min.x - 1.0f);
    EXPECT_LE(glyphs.max_x, window->WorkRect.Max.x + 1.0f) << "no letter past the panel's right edge";
  }
}

TEST_F(DatabasePanelHeadless, TabClicksSelectCloseAndOpenTheMenu) {
  open("first");
  open("second");
  open("third");
  // Set explicitly, so the test does not depend on which tab opening leaves selected.
  manager.selected = 0;
  draw();
  ASSERT_TRUE(widgets.at("tab/2"));

  // A click on a tab selects it.
  click("tab/1");
  EXPECT_EQ(manager.selected, 1u);
  // A secondary click opens its menu without selecting it.
  click("tab/2", 1);
  EXPECT_EQ(manager.selected, 1u);
  draw();
  ASSERT_TRUE(widgets.at("menu/Close")) << "the menu is open";
  // Close from the menu of tab 2 closes tab 2, not the selected one.
  click("menu/Close");
  ASSERT_EQ(manager.tabs.size(), 2u);
  EXPECT_EQ(manager.tabs[1].name, "second");
  EXPECT_EQ(manager.selected, 1u);
  // The "×" of tab 0 closes it and does not select it.
  click("tab_close/0");
  ASSERT_EQ(manager.tabs.size(), 1u);
  EXPECT_EQ(manager.tabs[0].name, "second");
  // The selected database is still "second"; its index drops from 1 to 0 because the tab before it
  // is gone.
  EXPECT_EQ(manager.selected, 0u);
  // "(+)" asks for the folder picker.
  click("add_database");
  EXPECT_EQ(dialog, PanelDialog::OpenOrCreateDatabase);
}

TEST_F(DatabasePanelHeadless, MenuCheckBoxesKeepTheMenuOpen) {
  open("menu");
  draw();
  click("tab/0", 1);
  // The check below reads the recorded controls directly, so the open menu needs a frame of its
  // own first.
  draw();
  ASSERT_TRUE(widgets.at("menu/Search Enabled"));
  click("menu/Search Enabled");
  EXPECT_FALSE(manager.tabs[0].search_enabled);
  draw();
  EXPECT_TRUE(widgets.at("menu/Summary")) << "still open after the check box";
  EXPECT_FALSE(widgets.at("menu/Export to .morvex Package")) << "only for the Openings database";
  click("menu/Summary");
  draw();
  EXPECT_FALSE(widgets.at("menu/Summary")) << "a button closes the menu";
  EXPECT_TRUE(manager.summary_open);
  // ImGui takes a window's identity from "###" onwards, so this finds the window whatever title is
  // shown before it.
  EXPECT_TRUE(window_shown("###database_summary"));
  click("summary_close");
  EXPECT_FALSE(manager.summary_open);
}

TEST_F(DatabasePanelHeadless, ImportControlsFollowThePendingDialog) {
  open("imports");
  dialog_pending = true;
  click("import_pgn");
  click("import_chesscom");
  EXPECT_FALSE(dialog);
  EXPECT_FALSE(manager.chesscom_dialog_open);
  dialog_pending = false;
  click("import_pgn");
  EXPECT_EQ(dialog, PanelDialog::ImportPgnFiles);
  click("import_chesscom");
  EXPECT_TRUE(manager.chesscom_dialog_open);
  draw();
  // "Download" with an empty name keeps the dialog open with its message.
  click("chesscom_download");
  EXPECT_TRUE(manager.chesscom_dialog_open);
  EXPECT_EQ(manager.chesscom_error, "Username is required.");
  click("chesscom_cancel");
  EXPECT_FALSE(manager.chesscom_dialog_open);
  EXPECT_FALSE(manager.chesscom_error);
}

TEST_F(DatabasePanelHeadless, ImportingViewCancelsTheImport) {
  open("running");
  DatabaseTab& tab = manager.tabs[0];
  // The flag is set by hand with no import running, so no worker progress can change the view
  // between the checks.
  tab.importing = true;
  draw();
  EXPECT_FALSE(widgets.at("import_pgn")) << "the controls give way to the import";
  EXPECT_FALSE(widgets.at("import_bar")) << "no bar before the first progress";
  pgn::ImportProgress progress;
  progress.games_imported = 10;
  tab.import_progress = progress;
  draw();
  EXPECT_TRUE(widgets.at("import_bar"));
  click("import_cancel");  // a cancel signal with nothing running is dropped by the worker
  EXPECT_TRUE(tab.importing) << "the worker's completion ends the import";
}

TEST_F(DatabasePanelHeadless, DesignationsWindowAppliesAndCancels) {
  open("one");
  open("two");
  designations_open = true;
  draw();
  EXPECT_TRUE(window_shown("Database Designations"));
  ASSERT_TRUE(windows.at("search/1"));
  click("search/1");
  // The pending choice is looked up by the tab's id, not its position, and lives in the window's
  // state until Apply.
  EXPECT_EQ(pending_search(designations, manager.tabs[1].id), false);
  EXPECT_TRUE(manager.tabs[1].search_enabled) << "nothing before Apply";
  click("designations_apply");
  EXPECT_FALSE(designations_open);
  EXPECT_FALSE(manager.tabs[1].search_enabled);

  designations_open = true;
  draw();
  // Tab 0 is still enabled, so a choice that leaked through Cancel would show as false below; tab
  // 1 was already switched off by Apply.
  click("search/0");
  click("designations_cancel");
  EXPECT_FALSE(designations_open);
  EXPECT_TRUE(manager.tabs[0].search_enabled);
}

}  // namespace
}  // namespace morvex::app
