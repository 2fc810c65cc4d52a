#include "app/shell/main_window.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <optional>

#include "app/shell/fonts.h"
#include "app/shell/window_icon.h"
#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

namespace morvex::app {

// Window commands of a frame, carried out after the frame; moving and
// resizing follow the pointer by hand while the primary button is held.
class GlfwWindowControl final : public WindowControl {
 public:
  explicit GlfwWindowControl(GLFWwindow* window) : window_(window) {}

  bool is_maximized() const override { return glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) == GLFW_TRUE; }
  void start_drag() override { pending_drag_ = true; }
  void set_maximized(bool maximized) override { pending_maximize_ = maximized; }
  void minimize() override { pending_minimize_ = true; }
  void close() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
  void begin_resize(ResizeDirection direction) override { pending_resize_ = direction; }

  bool busy() const { return moving_ || resizing_; }

  void apply_commands() {
    if (pending_minimize_) glfwIconifyWindow(window_);
    if (pending_maximize_) {
      if (*pending_maximize_)
        glfwMaximizeWindow(window_);
      else
        glfwRestoreWindow(window_);
    }
    // A press in the edge band that then drags over the title strip asks for
    // both; the resize it started keeps the pointer.
    if (pending_drag_ && !is_maximized() && !resizing_ && !pending_resize_) {
      moving_ = true;
      grab_ = pointer_on_screen();
      glfwGetWindowPos(window_, &start_.x, &start_.y);
    }
    if (pending_resize_ && !is_maximized() && !moving_) {
      resizing_ = pending_resize_;
      grab_ = pointer_on_screen();
      glfwGetWindowPos(window_, &start_.x, &start_.y);
      glfwGetWindowSize(window_, &start_.width, &start_.height);
    }
    pending_drag_ = false;
    pending_maximize_.reset();
    pending_minimize_ = false;
    pending_resize_.reset();
  }

  // Follows the pointer while a move or resize is under way; ends it when the
  // button is up. Called before each frame.
  void follow_pointer() {
    if (!moving_ && !resizing_) return;
    if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
      moving_ = false;
      resizing_.reset();
      return;
    }
    const Point now = pointer_on_screen();
    const int dx = now.x - grab_.x;
    const int dy = now.y - grab_.y;
    if (moving_) {
      glfwSetWindowPos(window_, start_.x + dx, start_.y + dy);
      return;
    }
    const WindowGeometry g = resized_geometry(start_, *resizing_, dx, dy, kMinWindowWidth, kMinWindowHeight);
    if (g.x != start_.x || g.y != start_.y) glfwSetWindowPos(window_, g.x, g.y);
    glfwSetWindowSize(window_, g.width, g.height);
  }

  // Without a window manager nothing enforces the size limits; do it here.
  void enforce_minimum_size() {
    int w = 0, h = 0;
    glfwGetWindowSize(window_, &w, &h);
    if (glfwGetWindowAttrib(window_, GLFW_ICONIFIED)) return;
    if (w < kMinWindowWidth || h < kMinWindowHeight)
      glfwSetWindowSize(window_, std::max(w, kMinWindowWidth), std::max(h, kMinWindowHeight));
  }

 private:
  struct Point {
    int x = 0;
    int y = 0;
  };
  Point pointer_on_screen() const {
    double cx = 0.0, cy = 0.0;
    int wx = 0, wy = 0;
    glfwGetCursorPos(window_, &cx, &cy);
    glfwGetWindowPos(window_, &wx, &wy);
    return Point{wx + static_cast<int>(cx), wy + static_cast<int>(cy)};
  }

  GLFWwindow* window_;
  bool pending_drag_ = false;
  std::optional<bool> pending_maximize_;
  bool pending_minimize_ = false;
  std::optional<ResizeDirection> pending_resize_;
  bool moving_ = false;
  std::optional<ResizeDirection> resizing_;
  Point grab_;
  WindowGeometry start_;
};

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::open() {
  glfwSetErrorCallback(nullptr);
  if (!glfwInit()) return std::unexpected(std::string("the windowing system could not be started"));
  std::unique_ptr<MainWindow> self(new MainWindow());
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);  // we draw our own title bar
  glfwWindowHintString(GLFW_X11_CLASS_NAME, kWindowTitle);
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, kWindowTitle);
  self->window_ = glfwCreateWindow(kWindowWidth, kWindowHeight, kWindowTitle, nullptr, nullptr);
  if (!self->window_) {
    glfwTerminate();
    return std::unexpected(std::string("no OpenGL 3.3 window could be created"));
  }
  glfwSetWindowSizeLimits(self->window_, kMinWindowWidth, kMinWindowHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (auto icon = render_icon(builtin_icon_svg())) {
    GLFWimage image{static_cast<int>(icon->width), static_cast<int>(icon->height), icon->rgba.data()};
    glfwSetWindowIcon(self->window_, 1, &image);
  }
  glfwMakeContextCurrent(self->window_);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the layout lives in our own files
  load_interface_fonts(io);
  ImGui_ImplGlfw_InitForOpenGL(self->window_, true);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  self->imgui_ready_ = true;
  self->control_ = std::make_unique<GlfwWindowControl>(self->window_);
  return self;
}

MainWindow::~MainWindow() {
  if (imgui_ready_) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
  if (window_) glfwDestroyWindow(window_);
  glfwTerminate();
}

WindowControl& MainWindow::control() { return *control_; }

void MainWindow::wake() { glfwPostEmptyEvent(); }

void MainWindow::render_frame(App& app) {
  render_frame([&] { app.update(*control_); });
}

void MainWindow::render_frame(const std::function<void()>& draw) {
  control_->follow_pointer();
  control_->enforce_minimum_size();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  draw();
  ImGui::Render();
  int width = 0, height = 0;
  glfwGetFramebufferSize(window_, &width, &height);
  glViewport(0, 0, width, height);
  const ImVec4 clear = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
  glClearColor(clear.x, clear.y, clear.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void MainWindow::present() {
  glfwSwapBuffers(window_);
  control_->apply_commands();
}

bool MainWindow::should_close() const { return glfwWindowShouldClose(window_); }

void MainWindow::wait(const RepaintRequest& request) {
  if (request.now || control_->busy()) {
    glfwPollEvents();
  } else if (request.after) {
    glfwWaitEventsTimeout(std::max(0.001, static_cast<double>(request.after->count()) / 1000.0));
  } else {
    glfwWaitEvents();
  }
}

std::vector<unsigned char> MainWindow::read_back_buffer(int& width, int& height) const {
  glfwGetFramebufferSize(window_, &width, &height);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL's rows run bottom to top.
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height / 2; ++y)
    std::swap_ranges(pixels.begin() + y * row, pixels.begin() + (y + 1) * row, pixels.begin() + (height - 1 - y) * row);
  return pixels;
}

void MainWindow::run(App& app) {
  // ImGui settles hover and focus changes one frame after the input that
  // caused them, so every wake-up draws two frames before sleeping again.
  constexpr int kFramesPerWake = 2;
  int frames_left = kFramesPerWake;
  RepaintRequest request;
  while (!should_close()) {
    if (frames_left > 0) {
      glfwPollEvents();
    } else {
      wait(request);
      frames_left = kFramesPerWake;
    }
    render_frame(app);
    present();
    --frames_left;
    request = app.take_repaint_request();
    if (request.now) frames_left = std::max(frames_left, 1);
  }
  app.on_exit();
}

}  // namespace morvex::app
