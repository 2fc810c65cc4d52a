// The run loop's wishes in the real window, reached by X input events: the
// layout a restart brings back with the Engine tab docked in front of the
// Database tab asks for no frames once the database has answered (it used to
// keep the window drawing for ever), and a window that a menu command opens
// is drawn by the program's own loop without further input. Screenshots go
// to the build folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/fake_dialogs.h"
#include "app/model/repaint_rule.h"
#include "app_window/journey_support.h"
#include "app_window/window_driver.h"
#include "app_window/x_windows.h"
#include "support/png_file.h"

// X11 last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeDialogs;
using testing::screenshot_screen;
using testing::WindowDriver;

TEST(CalmWindow, TheRestoredLayoutWithEngineInFrontOfDatabaseAsksForNoFrames) {
  morvex::testing::TempDir settings{"morvex-calm"};
  morvex::testing::TempDir data{"morvex-calm-data"};
  FakeDialogs dialogs;
  const auto configure = [&dialogs](AppContext& context) {
    context.file_dialogs = std::shared_ptr<platform::FileDialogBackend>(&dialogs, [](auto*) {});
  };
  {
    WindowDriver d(settings.path(), configure);
    ASSERT_TRUE(d.ok()) << d.error();
    ASSERT_TRUE(testing::choose_menu(d, {"File", "Open Database"}));
    dialogs.choose({data.path() / "games"});
    ASSERT_TRUE(d.frames_until([&] { return !d.app().state.db_manager.tabs.empty(); }, 30s));
    // Close the Engine tab, then bring it back beside the Database tab.
    ASSERT_TRUE(testing::choose_menu(d, {"View", "Engine"}));
    ASSERT_FALSE(d.app().layouts.dock.holds(Tab::Engine));
    ASSERT_TRUE(testing::click_dock_tab(d, Tab::Database));
    ASSERT_TRUE(testing::choose_menu(d, {"View", "Engine"}));
    d.frames(3);
    EXPECT_TRUE(d.screenshot("calm_engine_beside_database"));
    testing::quit_with_close_button(d);  // the exit writes the layout
  }
  WindowDriver d(settings.path(), configure);
  ASSERT_TRUE(d.ok()) << d.error();
  ASSERT_TRUE(d.frames_until([&] { return !d.app().state.db_manager.tabs.empty(); }, 30s));
  // The database answers the start-up's requests; then nothing is running.
  const auto idle = [&] { return repaint_for(d.app().frame_activity(std::chrono::steady_clock::now())).now == false; };
  EXPECT_TRUE(d.frames_until([&] { return idle() && !d.app().state.db_manager.auto_search_outstanding; }, 30s));
  // A timer the start-up's last answer armed may still run out once (a fast
  // machine gets here within it); an idle spin never settles, or comes back.
  const auto asks_nothing = [&] {
    return repaint_for(d.app().frame_activity(std::chrono::steady_clock::now())) == RepaintRequest{};
  };
  EXPECT_TRUE(d.frames_until(asks_nothing, 10s)) << "an idle window in the restored layout keeps asking for frames";
  const auto settled_until = std::chrono::steady_clock::now() + 1s;
  bool stays_settled = true;
  while (std::chrono::steady_clock::now() < settled_until) {
    d.frames(1);
    stays_settled = stays_settled && asks_nothing();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(stays_settled) << "an idle window in the restored layout asks for frames again";
  EXPECT_TRUE(d.screenshot("calm_restored_layout"));
  // Bringing the Database tab forward shows what was waiting for it.
  ASSERT_TRUE(testing::click_dock_tab(d, Tab::Database));
  d.frames(3);
  EXPECT_TRUE(d.screenshot("calm_restored_database_in_front"));
}

// The screen's middle, where a new window opens, as X shows it.
std::vector<unsigned long> middle_pixels(Display* display) {
  const Window root = DefaultRootWindow(display);
  XImage* image = XGetImage(display, root, 500, 350, 400, 200, AllPlanes, ZPixmap);
  std::vector<unsigned long> pixels;
  if (!image) return pixels;
  for (int y = 0; y < 200; y += 4)
    for (int x = 0; x < 400; x += 4) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

TEST(CalmWindow, AMenuCommandsWindowIsDrawnWithoutFurtherInput) {
  WindowDriver d;
  ASSERT_TRUE(d.ok()) << d.error();
  // Open the Automation menu and rest the pointer on "Game Review".
  ASSERT_TRUE(testing::click_text(d, "Automation", "toolbar"));
  ASSERT_TRUE(testing::hover_text(d, "Game Review", "##Menu_"));
  d.frames(3);

  // The program's own loop from here; a second X connection clicks once and
  // then only looks.
  std::vector<unsigned long> before, after;
  GLFWwindow* handle = d.window().handle();
  std::thread user([&] {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    std::this_thread::sleep_for(500ms);
    before = middle_pixels(display);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    // No more input: whatever shows now, the loop drew by itself.
    std::this_thread::sleep_for(2s);
    after = middle_pixels(display);
    screenshot_screen(display, "calm_menu_window_without_input");
    XCloseDisplay(display);
    glfwSetWindowShouldClose(handle, GLFW_TRUE);
    MainWindow::wake();
  });
  d.window().run(d.app());
  user.join();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(before.size(), after.size());
  EXPECT_NE(before, after) << "the window of the command was not drawn until further input";
  EXPECT_TRUE(d.app().state.review.show_settings);
}

}  // namespace
}  // namespace morvex::app
