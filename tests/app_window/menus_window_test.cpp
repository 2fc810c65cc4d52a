// The menus, the toolbar row, the About window, the file dialogs and the
// window frame, driven in the real window with X input events.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app_window/window_driver.h"
#include "imgui.h"
#include "platform/file_dialog.h"
#include "platform/process.h"
#include "support/png_file.h"

// X11 last: its macros (None, Status) clash with names in the headers above.
#include "app_window/x_windows.h"
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace morvex::app {
namespace {

using K = MenuActionKind;
using testing::find_window;
using testing::screenshot_screen;
using testing::WindowDriver;

Pos2 centre(const Rect& r) { return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f}; }

// Opens a top-level menu with a click and clicks one of its entries.
void choose(WindowDriver& d, const char* menu, K entry, const char* screenshot = nullptr) {
  const auto m = d.app().menu_bar_layout().find_menu(menu);
  ASSERT_TRUE(m.has_value()) << menu;
  d.click(centre(*m).x, centre(*m).y);
  if (screenshot) {
    EXPECT_TRUE(d.screenshot(screenshot));
  }
  const auto e = d.app().menu_bar_layout().find_entry(entry);
  ASSERT_TRUE(e.has_value()) << menu;
  d.click(centre(*e).x, centre(*e).y);
  d.frames(2);
}

TEST(MenusWindow, MenusOpenAndEachEntryActsOnce) {
  WindowDriver d;
  ASSERT_TRUE(d.ok()) << d.error();
  const auto file = d.app().menu_bar_layout().find_menu("File");
  ASSERT_TRUE(file.has_value());
  d.click(centre(*file).x, centre(*file).y);
  EXPECT_TRUE(d.screenshot("menus_file_open"));
  const auto save = d.app().menu_bar_layout().find_menu("Save");
  ASSERT_TRUE(save.has_value());
  d.move(centre(*save).x, centre(*save).y);
  d.frames(3);
  EXPECT_TRUE(d.screenshot("menus_file_save_submenu"));
  d.click(700.0f, 40.0f);  // a click on the empty toolbar row closes the menu

  const bool flipped = d.app().state.board_flipped;
  choose(d, "Options", K::ToggleFlipBoard, "menus_options_open");
  EXPECT_NE(d.app().state.board_flipped, flipped);
  choose(d, "Mode", K::ModePuzzles, "menus_mode_open");
  EXPECT_EQ(d.app().state.mode, AppMode::GameReview);
  ASSERT_TRUE(d.app().toolbar.status.has_value());
  EXPECT_TRUE(d.screenshot("menus_status_error"));
  // The status line's ✕ dismisses it.
  ASSERT_TRUE(d.app().toolbar_row().dismiss_status.has_value());
  const Pos2 x = centre(*d.app().toolbar_row().dismiss_status);
  d.click(x.x, x.y);
  EXPECT_FALSE(d.app().toolbar.status.has_value());
}

TEST(MenusWindow, ViewMenuClosesAndBringsBackEveryPanel) {
  WindowDriver d;
  ASSERT_TRUE(d.ok()) << d.error();
  for (K k : {K::ViewEngine, K::ViewMoveList, K::ViewDatabase}) choose(d, "View", k);
  EXPECT_EQ(d.app().layouts.dock.all_tabs(), std::vector<Tab>{Tab::Board});
  const auto view = d.app().menu_bar_layout().find_menu("View");
  d.click(centre(*view).x, centre(*view).y);
  EXPECT_TRUE(d.screenshot("menus_view_all_closed"));
  d.click(700.0f, 40.0f);
  for (K k : {K::ViewEngine, K::ViewMoveList, K::ViewDatabase}) choose(d, "View", k);
  for (Tab t : {Tab::Engine, Tab::MoveList, Tab::Database}) EXPECT_TRUE(layout_holds(d.app().layouts.dock, t));
  EXPECT_TRUE(d.screenshot("menus_view_all_back"));
}

TEST(MenusWindow, AboutWindowOpensFromHelpAndCloses) {
  WindowDriver d;
  ASSERT_TRUE(d.ok()) << d.error();
  choose(d, "Help", K::About);
  d.frames(3);
  EXPECT_TRUE(d.app().toolbar.about_open);
  EXPECT_EQ(d.app().about_layout().grid_rows, dependency_table().size() + 1);
  EXPECT_TRUE(d.screenshot("menus_about"));
  ASSERT_TRUE(d.app().about_layout().close_button.has_value());
  const Pos2 c = centre(*d.app().about_layout().close_button);
  d.click(c.x, c.y);
  EXPECT_FALSE(d.app().toolbar.about_open);
}

TEST(MenusWindow, AcceleratorsWork) {
  WindowDriver d;
  ASSERT_TRUE(d.ok()) << d.error();
  const bool flipped = d.app().state.board_flipped;
  d.input().key_down(XK_Control_L);
  d.tap(XK_f);
  d.input().key_up(XK_Control_L);
  d.frames(2);
  EXPECT_NE(d.app().state.board_flipped, flipped) << "Ctrl+F";
}

TEST(WindowFrame, MaximiseButtonAndDoubleClickToggleTheWindow) {
  WindowDriver d;
  ASSERT_TRUE(d.ok()) << d.error();
  GLFWwindow* w = d.window().handle();
  int x0 = 0, y0 = 0, w0 = 0, h0 = 0;
  glfwGetWindowPos(w, &x0, &y0);
  glfwGetWindowSize(w, &w0, &h0);
  const float row = centre(*d.app().title_strip_layout().drag_area).y;
  auto middle_button = [&] { return centre(d.app().title_strip_layout().maximize); };
  // The window system answers a maximise or a restore a few frames later,
  // later still on a busy machine: wait for the state, then check the sizes.
  auto window_is = [&](bool maximized, int want_w, int want_h) {
    return d.frames_until([&] {
      int cw = 0, ch = 0;
      glfwGetWindowSize(w, &cw, &ch);
      return d.window().control().is_maximized() == maximized && cw == want_w && ch == want_h;
    });
  };
  d.click(middle_button().x, middle_button().y);
  EXPECT_TRUE(window_is(true, 1600, 1000));
  int w1 = 0, h1 = 0;
  glfwGetWindowSize(w, &w1, &h1);
  EXPECT_TRUE(d.window().control().is_maximized());
  EXPECT_EQ(w1, 1600);
  EXPECT_EQ(h1, 1000);
  EXPECT_TRUE(d.screenshot("frame_maximised"));
  d.click(middle_button().x, middle_button().y);
  EXPECT_TRUE(window_is(false, w0, h0));
  EXPECT_TRUE(d.frames_until([&] {
    int cx = 0, cy = 0;
    glfwGetWindowPos(w, &cx, &cy);
    return cx == x0 && cy == y0;
  }));
  int w2 = 0, h2 = 0, x2 = 0, y2 = 0;
  glfwGetWindowSize(w, &w2, &h2);
  glfwGetWindowPos(w, &x2, &y2);
  EXPECT_FALSE(d.window().control().is_maximized());
  EXPECT_EQ(std::pair(w2, h2), std::pair(w0, h0));
  EXPECT_EQ(std::pair(x2, y2), std::pair(x0, y0));

  // A double click on the empty strip does the same.
  auto pause = [&] {  // the next click is a click of its own, not the third of a double click
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    d.frames(2);
  };
  pause();
  d.double_click(700.0f, row);
  EXPECT_TRUE(window_is(true, 1600, 1000));
  pause();
  d.double_click(700.0f, row);
  EXPECT_TRUE(window_is(false, w0, h0));
  glfwGetWindowSize(w, &w2, &h2);
  EXPECT_EQ(std::pair(w2, h2), std::pair(w0, h0));
}

TEST(WindowFrame, DraggingTheTitleStripMovesTheWindowAllTheWay) {
  WindowDriver d;
  ASSERT_TRUE(d.ok()) << d.error();
  GLFWwindow* w = d.window().handle();
  int x0 = 0, y0 = 0;
  glfwGetWindowPos(w, &x0, &y0);
  const float row = centre(*d.app().title_strip_layout().drag_area).y;
  // Press, move in screen coordinates, release: the window follows exactly.
  d.move(700.0f, row);
  d.input().press(1);
  d.frames(2);
  for (int i = 1; i <= 6; ++i) {
    d.input().move(x0 + 700 + 15 * i, y0 + static_cast<int>(row) + 8 * i);
    d.frames(2);
  }
  d.input().release(1);
  d.frames(3);
  int x1 = 0, y1 = 0;
  glfwGetWindowPos(w, &x1, &y1);
  EXPECT_EQ(x1 - x0, 90);
  EXPECT_EQ(y1 - y0, 48);
}

TEST(FileDialogs, TheRealZenityOpensAndClosesUnderXvfb) {
  if (!platform::find_program("zenity")) GTEST_SKIP() << "zenity is not installed";
  WindowDriver d;
  ASSERT_TRUE(d.ok()) << d.error();
  // Ctrl+S, the accelerator of "Save to File (PGN)".
  d.input().key_down(XK_Control_L);
  d.tap(XK_s);
  d.input().key_up(XK_Control_L);
  ASSERT_TRUE(d.frames_until([&] { return d.app().file_dialogs.pending(); }));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  std::optional<Window> dialog;
  ASSERT_TRUE(d.frames_until([&] {
    dialog = find_window(display, DefaultRootWindow(display), "Save PGN");
    return dialog.has_value();
  }, std::chrono::seconds(60)));  // a first GTK start on a fresh machine builds its caches
  // The main window keeps drawing while the dialog is open.
  d.frames(10);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // let it draw itself
  EXPECT_TRUE(screenshot_screen(display, "zenity_save_pgn"));
  // Cancel it as a user would: Escape in the dialog.
  XSetInputFocus(display, *dialog, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  d.tap(XK_Escape);
  EXPECT_TRUE(d.frames_until([&] { return !d.app().file_dialogs.pending(); }, std::chrono::seconds(60)));
  EXPECT_FALSE(d.app().toolbar.status.has_value()) << "a cancelled save says nothing";
  XCloseDisplay(display);
}

}  // namespace
}  // namespace morvex::app
