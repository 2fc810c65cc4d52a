#pragma once
// Drives the real main window under a virtual X server as a user would: the
// application runs in this process, input arrives as X events (XTest) and
// every step draws frames the way the run loop does. Screenshots go to the
// build folder of the window tests.

#include <GLFW/glfw3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/shell/main_window.h"
#include "app/ui/app.h"
#include "imgui_item_log.h"
#include "support/png_file.h"
#include "support/temp_dir.h"
#include "support/x_input.h"

// GLFW's X11 accessor (glfw3native.h would also pull in the XRandR headers).
extern "C" Display* glfwGetX11Display(void);

namespace morvex::app::testing {

class WindowDriver {
 public:
  // Opens the window and builds the application over `settings_dir` (a fresh
  // temporary folder when none is given). `ok()` says whether both worked.
  explicit WindowDriver(std::optional<std::filesystem::path> settings_dir = std::nullopt,
                        std::function<void(AppContext&)> configure = {}) {
    settings_dir_ = settings_dir ? *settings_dir : temp_.path();
    auto opened = MainWindow::open();
    if (!opened) {
      error_ = opened.error();
      return;
    }
    window_ = std::move(*opened);
    items_.emplace();  // the window's ImGui context is the current one
    input_.emplace(glfwGetX11Display());
    glfwFocusWindow(window_->handle());
    AppContext context;
    context.settings_dir = settings_dir_;
    context.wake_ui = &MainWindow::wake;
    context.textures = &window_->textures();
    context.native_window = window_->native_handle();
    if (configure) configure(context);
    app_.emplace(App::create(std::move(context)));
    frames(3);
  }
  ~WindowDriver() {
    app_.reset();  // the application goes before the window and its ImGui context
    items_.reset();
    window_.reset();
  }
  WindowDriver(const WindowDriver&) = delete;  // owns the window
  WindowDriver& operator=(const WindowDriver&) = delete;

  bool ok() const { return window_ && app_ && input_ && input_->available(); }
  const std::string& error() const { return error_; }
  MainWindow& window() { return *window_; }
  App& app() { return *app_; }
  morvex::testing::XInput& input() { return *input_; }
  const std::filesystem::path& settings_dir() const { return settings_dir_; }
  // Every labelled control drawn in the last frame, with its text and place.
  const std::vector<imgui_hooks::LoggedItem>& drawn() const { return items_->items(); }

  // Draws `count` frames, each after taking the input that has arrived.
  void frames(int count = 1) {
    for (int i = 0; i < count; ++i) {
      glfwPollEvents();
      render();
      window_->present();
    }
  }
  // From now on every frame draws `draw` in place of the application's
  // frame (a part of the interface that the application does not show yet);
  // none goes back to the application.
  void draw_with(std::function<void()> draw) { draw_ = std::move(draw); }
  // Frames until `done` holds or `timeout` passes (background work). The
  // wait is on time, never on a count of frames, and generous: a slow,
  // loaded machine draws few frames and starts engines and threads late,
  // while a fast one returns as soon as `done` holds.
  template <typename Predicate>
  bool frames_until(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Pointer and keys, in window coordinates (points; the window has no scaling here).
  void move(float x, float y) {
    int wx = 0, wy = 0;
    glfwGetWindowPos(window_->handle(), &wx, &wy);
    input_->move(wx + static_cast<int>(x), wy + static_cast<int>(y));
    frames(2);
  }
  void click(float x, float y, unsigned button = 1) {
    move(x, y);
    input_->press(button);
    frames(2);
    input_->release(button);
    frames(2);
  }
  void double_click(float x, float y) {
    move(x, y);
    for (int i = 0; i < 2; ++i) {
      input_->press(1);
      frames(1);
      input_->release(1);
      frames(1);
    }
    frames(1);
  }
  void drag(float x0, float y0, float x1, float y1, unsigned button = 1, int steps = 8) {
    move(x0, y0);
    input_->press(button);
    frames(2);
    for (int i = 1; i <= steps; ++i) move(x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(steps),
                                          y0 + (y1 - y0) * static_cast<float>(i) / static_cast<float>(steps));
    input_->release(button);
    frames(2);
  }
  void type(std::string_view text) {
    input_->type(text);
    frames(2);
  }
  void tap(KeySym key) {
    input_->tap(key);
    frames(2);
  }

  // Draws a frame and writes it as <build>/tests/app_window/<name>.png.
  bool screenshot(const std::string& name) {
    render();
    int width = 0, height = 0;
    const auto pixels = window_->read_back_buffer(width, height);
    window_->present();
    return morvex::testing::write_png(screenshot_path(name), pixels, width, height);
  }
  static std::string screenshot_path(const std::string& name) {
    return std::string(MORVEX_SCREENSHOT_DIR) + "/" + name + ".png";
  }

 private:
  void render() {
    if (draw_)
      window_->render_frame(draw_);
    else
      window_->render_frame(*app_);
  }

  morvex::testing::TempDir temp_{"morvex-window"};
  std::function<void()> draw_;
  std::filesystem::path settings_dir_;
  std::string error_;
  std::unique_ptr<MainWindow> window_;
  std::optional<imgui_hooks::ItemLog> items_;
  std::optional<morvex::testing::XInput> input_;
  std::optional<App> app_;
};

}  // namespace morvex::app::testing
