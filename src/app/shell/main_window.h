#pragma once

// The one main window: GLFW with OpenGL 3.3 and Dear ImGui, no system frame,
// and the run loop that sleeps while nothing happens.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/frame_damage.h"
#include "app/shell/gl_textures.h"
#include "app/ui/app.h"

struct GLFWwindow;

namespace morvex::app {

inline constexpr const char* kWindowTitle = "Morvex Chess Tool";
inline constexpr int kWindowWidth = 1400;
inline constexpr int kWindowHeight = 900;
inline constexpr int kMinWindowWidth = 1000;
inline constexpr int kMinWindowHeight = 700;

class GlfwWindowControl;

class MainWindow {
 public:
  // Opens the window (undecorated, 1400 × 900, at least 1000 × 700, with the
  // built-in icon when it can be made) and sets up ImGui with our fonts.
  [[nodiscard]] static std::expected<std::unique_ptr<MainWindow>, std::string> open();
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;  // owns the GLFW window and the ImGui context
  MainWindow& operator=(const MainWindow&) = delete;

  GLFWwindow* handle() const { return window_; }
  // The window as the native menu sees it.
  NativeWindowHandle native_handle() const { return {NativeWindowHandle::Kind::Glfw, window_}; }
  WindowControl& control();
  // Textures in this window's OpenGL context (piece images).
  TextureFactory& textures() { return textures_; }
  // Wakes the run loop from any thread, for a frame at once.
  static void wake();
  // Wakes the run loop from any thread for a frame at the background pace
  // (engine output: lines that change many times a second are drawn about
  // ten times a second). Does nothing once the window is gone.
  static void wake_paced();

  // Draws one frame of the application into the back buffer.
  void render_frame(App& app);
  // Draws one frame of any ImGui content (tests, diagnostics).
  void render_frame(const std::function<void()>& draw);
  // Shows the back buffer and carries out the frame's window commands.
  void present();
  bool should_close() const;
  // What ended a wait.
  enum class Wake { Input, Background, Paced };
  // Waits for input, a wake from another thread or the application's repaint
  // wish (a timer counts as Paced).
  Wake wait(const RepaintRequest& request);
  // The back buffer as RGBA rows, top row first (call between render and present).
  std::vector<unsigned char> read_back_buffer(int& width, int& height) const;

  // The whole loop: frames until the window closes, then the exit hook.
  void run(App& app);

 private:
  MainWindow() = default;
  GLFWwindow* window_ = nullptr;
  std::unique_ptr<GlfwWindowControl> control_;
  bool imgui_ready_ = false;
  GlTextureFactory textures_;
  using Clock = std::chrono::steady_clock;
  // Waits until `deadline` (none: no time limit), input or a wake; a paced
  // wake ends the wait no earlier than the pace allows after the last frame.
  Wake wait_until(std::optional<Clock::time_point> deadline);
  // Draws a frame into the kept picture, repainting only what changed, and
  // copies the picture into the back buffer; with `skip_unchanged` a frame
  // that changed nothing leaves the back buffer alone and returns false.
  bool draw_frame(const std::function<void()>& draw, bool skip_unchanged);
  // The kept picture of `width` × `height` (made or remade); false where
  // the OpenGL context has no framebuffer objects.
  bool keep_picture(int width, int height);
  void drop_picture();

  // The last frame's picture, kept in a framebuffer object: a frame repaints
  // only the region where its draw lists differ from it (engine lines that
  // change ten times a second cost a strip of pixels, not the window).
  struct KeptPicture {
    bool tried = false;
    bool available = false;
    unsigned framebuffer = 0;
    unsigned texture = 0;
    int width = 0;
    int height = 0;
    std::uint64_t textures = 0;  // texture generation it was drawn with
    float clear[3] = {-1, -1, -1};  // the clear colour it was drawn with
  };
  KeptPicture picture_;
  FrameDamage damage_;

  std::uint64_t last_frame_hash_ = 0;  // what the last frame drew, hashed
  bool last_frame_unfinished_ = false;  // a window of it was still appearing
  Clock::time_point last_frame_at_{};
};

}  // namespace morvex::app
