#include "app/shell/main_window.h"

#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "app/model/frame_damage.h"
#include "app/model/frame_settle.h"
#include "app/shell/fonts.h"
#include "app/shell/window_icon.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

namespace morvex::app {

// Window commands of a frame, carried out after the frame; moving and
// resizing follow the pointer by hand while the primary button is held.
class GlfwWindowControl final : public WindowControl {
 public:
  explicit GlfwWindowControl(GLFWwindow* window) : window_(window) {}

  // Maximised by us (below) or by the window manager.
  bool is_maximized() const override {
    return manual_maximized_ || glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) == GLFW_TRUE;
  }
  void start_drag() override { pending_drag_ = true; }
  void set_maximized(bool maximized) override { pending_maximize_ = maximized; }
  void minimize() override { pending_minimize_ = true; }
  void close() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
  void begin_resize(ResizeDirection direction) override { pending_resize_ = direction; }
  bool reports_keys() const override { return true; }
  std::vector<KeyPress> take_key_presses() override { return std::exchange(key_presses_, {}); }
  void record_key_press(KeyPress press) { key_presses_.push_back(press); }

  bool busy() const { return moving_ || resizing_; }

  // Input (pointer, keys, focus, size, exposure) arrived since the last take.
  void note_input() { input_seen_ = true; }
  bool take_input_seen() { return std::exchange(input_seen_, false); }
  // The window system may have lost the shown picture (exposed, resized,
  // restored): the next frame is shown even if it draws the same.
  void note_exposed() {
    input_seen_ = true;
    exposed_ = true;
  }
  bool take_exposed() { return std::exchange(exposed_, false); }

  void apply_commands() {
    if (pending_minimize_) glfwIconifyWindow(window_);
    if (pending_maximize_) {
      if (*pending_maximize_)
        maximize();
      else
        restore();
    }
    // A press in the edge band that then drags over the title strip asks for
    // both; the resize it started keeps the pointer.
    if (pending_drag_ && !is_maximized() && !resizing_ && !pending_resize_) {
      moving_ = true;
      // The grab point is where the button went down, not where the drag
      // was recognised a few points later: the window follows from there.
      glfwGetWindowPos(window_, &start_.x, &start_.y);
      const ImVec2 pressed = ImGui::GetIO().MouseClickedPos[0];
      grab_ = Point{start_.x + static_cast<int>(pressed.x), start_.y + static_cast<int>(pressed.y)};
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
    // The pointer's last position counts even when the button came up in
    // the same batch of events: apply it first, then end the move.
    const bool released = glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS;
    const Point now = pointer_on_screen();
    const int dx = now.x - grab_.x;
    const int dy = now.y - grab_.y;
    if (moving_) {
      glfwSetWindowPos(window_, start_.x + dx, start_.y + dy);
    } else {
      const WindowGeometry g = resized_geometry(start_, *resizing_, dx, dy, kMinWindowWidth, kMinWindowHeight);
      if (g.x != start_.x || g.y != start_.y) glfwSetWindowPos(window_, g.x, g.y);
      glfwSetWindowSize(window_, g.width, g.height);
    }
    if (released) {
      moving_ = false;
      resizing_.reset();
    }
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

  // Maximising by hand: the window covers the work area of its monitor and
  // remembers where it was. Without a window manager (or with one that
  // ignores maximise requests for undecorated windows) GLFW's own maximise
  // does nothing, so the program does it itself everywhere.
  void maximize() {
    if (is_maximized()) return;
    WindowGeometry before;
    glfwGetWindowPos(window_, &before.x, &before.y);
    glfwGetWindowSize(window_, &before.width, &before.height);
    int x = 0, y = 0, w = 0, h = 0;
    GLFWmonitor* monitor = monitor_of(before);
    if (!monitor) return;
    glfwGetMonitorWorkarea(monitor, &x, &y, &w, &h);
    if (w <= 0 || h <= 0) return;
    restore_to_ = before;
    manual_maximized_ = true;
    glfwSetWindowPos(window_, x, y);
    glfwSetWindowSize(window_, w, h);
  }
  void restore() {
    if (!manual_maximized_) {
      glfwRestoreWindow(window_);
      return;
    }
    manual_maximized_ = false;
    glfwSetWindowSize(window_, restore_to_.width, restore_to_.height);
    glfwSetWindowPos(window_, restore_to_.x, restore_to_.y);
  }
  // The monitor under the window's centre, else the primary one.
  static GLFWmonitor* monitor_of(const WindowGeometry& g) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    const int cx = g.x + g.width / 2, cy = g.y + g.height / 2;
    for (int i = 0; i < count; ++i) {
      int x = 0, y = 0, w = 0, h = 0;
      glfwGetMonitorWorkarea(monitors[i], &x, &y, &w, &h);
      if (cx >= x && cx < x + w && cy >= y && cy < y + h) return monitors[i];
    }
    return glfwGetPrimaryMonitor();
  }

  GLFWwindow* window_;
  std::vector<KeyPress> key_presses_;
  bool input_seen_ = false;
  bool exposed_ = false;
  bool manual_maximized_ = false;
  WindowGeometry restore_to_;
  bool pending_drag_ = false;
  std::optional<bool> pending_maximize_;
  bool pending_minimize_ = false;
  std::optional<ResizeDirection> pending_resize_;
  bool moving_ = false;
  std::optional<ResizeDirection> resizing_;
  Point grab_;
  WindowGeometry start_;
};

namespace {

// Wakes from other threads. A wake that must be seen at once (a finished
// dialog, a database's answer) and one that may wait for the background pace
// (engine output) are told apart, so a chatty engine cannot make the loop
// draw faster than a person reads.
std::atomic<bool> g_wake_now{false};
std::atomic<bool> g_wake_paced{false};
// Threads that outlive the window (a detached file dialog) may still wake:
// they reach GLFW only while the window exists.
std::mutex g_wake_mutex;
bool g_window_alive = false;

void post_wake(std::atomic<bool>& flag) {
  flag.store(true);
  std::lock_guard lock(g_wake_mutex);
  if (g_window_alive) glfwPostEmptyEvent();
}

GlfwWindowControl* control_of(GLFWwindow* window) {
  return static_cast<GlfwWindowControl*>(glfwGetWindowUserPointer(window));
}

// Every kind of input notes itself; ImGui's backend, installed after these,
// calls them before its own handling.
void install_input_notes(GLFWwindow* window) {
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { control_of(w)->note_input(); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { control_of(w)->note_input(); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { control_of(w)->note_input(); });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned) { control_of(w)->note_input(); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { control_of(w)->note_exposed(); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { control_of(w)->note_input(); });
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { control_of(w)->note_exposed(); });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { control_of(w)->note_exposed(); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { control_of(w)->note_exposed(); });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow* w, int) { control_of(w)->note_exposed(); });
}

// A window ImGui keeps hidden for a frame while it measures its contents
// (it has just appeared): the picture is not final yet.
bool window_still_appearing() {
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (window->Active && (window->HiddenFramesCannotSkipItems > 0 || window->HiddenFramesCanSkipItems > 0))
      return true;
  }
  return false;
}

// FNV-1a over 64-bit words: what a frame drew (vertices, indices, clip
// rectangles, textures), to tell whether two frames look the same.
struct FrameHasher {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void add(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      h = (h ^ word) * 0x100000001b3ull;
    }
    for (; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  }
};

// Each draw list of a frame with what it drew and where it may paint (its
// clip rectangles, in display coordinates).
std::vector<DrawnList> drawn_lists(const ImDrawData* data) {
  std::vector<DrawnList> lists;
  if (!data) return lists;
  lists.reserve(static_cast<std::size_t>(data->CmdListsCount));
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    FrameHasher hasher;
    hasher.add(list->VtxBuffer.Data, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    hasher.add(list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    DamageRect bounds;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      hasher.add(&cmd.ClipRect, sizeof cmd.ClipRect);
      hasher.add(&cmd.TextureId, sizeof cmd.TextureId);
      hasher.add(&cmd.ElemCount, sizeof cmd.ElemCount);
      hasher.add(&cmd.IdxOffset, sizeof cmd.IdxOffset);
      hasher.add(&cmd.VtxOffset, sizeof cmd.VtxOffset);
      bounds.add({cmd.ClipRect.x - data->DisplayPos.x, cmd.ClipRect.y - data->DisplayPos.y,
                  cmd.ClipRect.z - data->DisplayPos.x, cmd.ClipRect.w - data->DisplayPos.y});
    }
    lists.push_back({list, hasher.h, bounds});
  }
  return lists;
}

// What a frame drew as a whole, to tell whether two frames look the same.
std::uint64_t frame_hash(const std::vector<DrawnList>& lists, const ImDrawData* data) {
  FrameHasher hasher;
  for (const DrawnList& list : lists) hasher.add(&list.hash, sizeof list.hash);
  if (data) hasher.add(&data->DisplaySize, sizeof data->DisplaySize);
  return hasher.h;
}

// Keeps the draw data's commands inside `region` (display coordinates): the
// renderer skips what falls outside it.
void clip_draw_data(ImDrawData* data, const DamageRect& region) {
  const ImVec4 r{region.x0 + data->DisplayPos.x, region.y0 + data->DisplayPos.y, region.x1 + data->DisplayPos.x,
                 region.y1 + data->DisplayPos.y};
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
      cmd.ClipRect = {std::max(cmd.ClipRect.x, r.x), std::max(cmd.ClipRect.y, r.y), std::min(cmd.ClipRect.z, r.z),
                      std::min(cmd.ClipRect.w, r.w)};
    }
  }
}

// The OpenGL 3 calls of the kept picture, which GL/gl.h does not declare.
struct FramebufferCalls {
  PFNGLGENFRAMEBUFFERSPROC gen = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC remove = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bind = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC attach = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC status = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blit = nullptr;
  bool load() {
    gen = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(glfwGetProcAddress("glGenFramebuffers"));
    remove = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(glfwGetProcAddress("glDeleteFramebuffers"));
    bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(glfwGetProcAddress("glBindFramebuffer"));
    attach = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(glfwGetProcAddress("glFramebufferTexture2D"));
    status = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(glfwGetProcAddress("glCheckFramebufferStatus"));
    blit = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(glfwGetProcAddress("glBlitFramebuffer"));
    return gen && remove && bind && attach && status && blit;
  }
};
FramebufferCalls g_fb;

}  // namespace

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::open() {
  glfwSetErrorCallback(nullptr);
  if (!glfwInit()) {
    // GLFW says why (no display, no server, refused connection): pass it on.
    const char* why = nullptr;
    glfwGetError(&why);
    std::string text = "the windowing system could not be started";
    if (why && *why) text += std::string(": ") + why;
    return std::unexpected(std::move(text));
  }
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
  self->control_ = std::make_unique<GlfwWindowControl>(self->window_);
  // Installed before ImGui's backend, which chains to it: key presses for
  // the menu accelerators, seen even when the release comes in the same batch.
  glfwSetWindowUserPointer(self->window_, self->control_.get());
  install_input_notes(self->window_);
  glfwSetKeyCallback(self->window_, [](GLFWwindow* window, int key, int, int action, int mods) {
    auto* control = control_of(window);
    control->note_input();
    if (action != GLFW_PRESS) return;
    control->record_key_press(KeyPress{key, (mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0,
                                       (mods & GLFW_MOD_ALT) != 0, (mods & GLFW_MOD_SUPER) != 0});
  });

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the layout lives in our own files
  load_interface_fonts(io);
  ImGui_ImplGlfw_InitForOpenGL(self->window_, true);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  self->imgui_ready_ = true;
  {
    std::lock_guard lock(g_wake_mutex);
    g_window_alive = true;
  }
  return self;
}

MainWindow::~MainWindow() {
  {
    std::lock_guard lock(g_wake_mutex);
    g_window_alive = false;
  }
  if (window_) drop_picture();
  if (imgui_ready_) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
  if (window_) glfwDestroyWindow(window_);
  glfwTerminate();
}

WindowControl& MainWindow::control() { return *control_; }

void MainWindow::wake() { post_wake(g_wake_now); }

void MainWindow::wake_paced() { post_wake(g_wake_paced); }

void MainWindow::render_frame(App& app) {
  render_frame([&] { app.update(*control_); });
}

void MainWindow::render_frame(const std::function<void()>& draw) { draw_frame(draw, false); }

bool MainWindow::keep_picture(int width, int height) {
  if (!picture_.tried) {
    picture_.tried = true;
    picture_.available = g_fb.load();
  }
  if (!picture_.available) return false;
  if (picture_.framebuffer != 0 && picture_.width == width && picture_.height == height) return true;
  drop_picture();
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glGenTextures(1, &picture_.texture);
  glBindTexture(GL_TEXTURE_2D, picture_.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  g_fb.gen(1, &picture_.framebuffer);
  g_fb.bind(GL_FRAMEBUFFER, picture_.framebuffer);
  g_fb.attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture_.texture, 0);
  const bool complete = g_fb.status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  g_fb.bind(GL_FRAMEBUFFER, 0);
  if (!complete) {
    drop_picture();
    picture_.available = false;
    return false;
  }
  picture_.width = width;
  picture_.height = height;
  damage_.invalidate();
  return true;
}

void MainWindow::drop_picture() {
  if (picture_.framebuffer != 0) g_fb.remove(1, &picture_.framebuffer);
  if (picture_.texture != 0) glDeleteTextures(1, &picture_.texture);
  picture_.framebuffer = 0;
  picture_.texture = 0;
}

bool MainWindow::draw_frame(const std::function<void()>& draw, bool skip_unchanged) {
  last_frame_at_ = std::chrono::steady_clock::now();
  control_->follow_pointer();
  control_->enforce_minimum_size();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  draw();
  ImGui::Render();
  ImDrawData* data = ImGui::GetDrawData();
  const std::vector<DrawnList> lists = drawn_lists(data);
  last_frame_hash_ = frame_hash(lists, data);
  last_frame_unfinished_ = window_still_appearing();
  int width = 0, height = 0;
  glfwGetFramebufferSize(window_, &width, &height);
  const ImVec4 clear = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
  glViewport(0, 0, width, height);
  glClearColor(clear.x, clear.y, clear.z, 1.0f);
  if (!keep_picture(width, height)) {
    // No kept picture: the whole frame straight into the back buffer.
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    return true;
  }
  // New textures may reuse the names of dropped ones (a piece set reloaded),
  // and the clear colour shows between windows: either repaints everything.
  const std::uint64_t textures = texture_generation();
  if (textures != picture_.textures || clear.x != picture_.clear[0] || clear.y != picture_.clear[1] ||
      clear.z != picture_.clear[2]) {
    damage_.invalidate();
    picture_.textures = textures;
    picture_.clear[0] = clear.x;
    picture_.clear[1] = clear.y;
    picture_.clear[2] = clear.z;
  }
  const DamageRect damage = damage_.update(lists, data->DisplaySize.x, data->DisplaySize.y);
  if (!damage.empty()) {
    g_fb.bind(GL_FRAMEBUFFER, picture_.framebuffer);
    const float sx = data->FramebufferScale.x, sy = data->FramebufferScale.y;
    const int x0 = static_cast<int>(std::floor(damage.x0 * sx)), y0 = static_cast<int>(std::floor(damage.y0 * sy));
    const int x1 = static_cast<int>(std::ceil(damage.x1 * sx)), y1 = static_cast<int>(std::ceil(damage.y1 * sy));
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, height - y1, x1 - x0, y1 - y0);  // OpenGL's rows run bottom to top
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    clip_draw_data(data, damage);
    ImGui_ImplOpenGL3_RenderDrawData(data);
  }
  if (skip_unchanged && damage.empty()) {
    g_fb.bind(GL_FRAMEBUFFER, 0);
    return false;
  }
  g_fb.bind(GL_READ_FRAMEBUFFER, picture_.framebuffer);
  g_fb.bind(GL_DRAW_FRAMEBUFFER, 0);
  g_fb.blit(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g_fb.bind(GL_FRAMEBUFFER, 0);
  return true;
}

void MainWindow::present() {
  glfwSwapBuffers(window_);
  control_->apply_commands();
}

bool MainWindow::should_close() const { return glfwWindowShouldClose(window_); }

MainWindow::Wake MainWindow::wait(const RepaintRequest& request) {
  if (request.now || control_->busy()) {
    glfwPollEvents();
    return Wake::Input;
  }
  std::optional<Clock::time_point> deadline;
  if (request.after) deadline = Clock::now() + *request.after;
  return wait_until(deadline);
}

MainWindow::Wake MainWindow::wait_until(std::optional<Clock::time_point> deadline) {
  for (;;) {
    if (g_wake_now.exchange(false)) return Wake::Background;
    const Clock::time_point paced_at = last_frame_at_ + kBackgroundFramePace;
    const bool paced_waiting = g_wake_paced.load();
    if (paced_waiting && Clock::now() >= paced_at) {
      g_wake_paced.store(false);
      return Wake::Paced;
    }
    std::optional<Clock::time_point> until = deadline;
    if (paced_waiting && (!until || paced_at < *until)) until = paced_at;
    if (until) {
      const double seconds = std::chrono::duration<double>(*until - Clock::now()).count();
      glfwWaitEventsTimeout(std::max(0.001, seconds));
    } else {
      glfwWaitEvents();
    }
    if (control_->take_input_seen()) return Wake::Input;
    if (deadline && Clock::now() >= *deadline) return Wake::Paced;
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
  FrameSettle settle;
  RepaintRequest request;
  bool first = true;
  // Frames after input follow each other at once until the picture settles;
  // frames after background output or a timer come at most at the
  // background pace, unless input arrives meanwhile.
  bool at_once = true;
  while (!should_close()) {
    if (first) {
      first = false;
      settle.woke();
    } else if (settle.settled()) {
      at_once = wait(request) != Wake::Paced;
      settle.woke();
    } else if (at_once || request.now || control_->busy()) {
      glfwPollEvents();
    } else if (wait_until(last_frame_at_ + kBackgroundFramePace) != Wake::Paced) {
      at_once = true;
    }
    if (control_->take_input_seen()) at_once = true;
    // A frame that draws what the window already shows is not shown again,
    // unless the window system may have lost the picture.
    const bool exposed = control_->take_exposed();
    if (draw_frame([&] { app.update(*control_); }, !exposed))
      present();
    else
      control_->apply_commands();
    settle.drawn(last_frame_hash_, last_frame_unfinished_);
    request = app.take_repaint_request();
  }
  // The window goes at once; what remains of the exit happens out of sight.
  glfwHideWindow(window_);
  glfwPollEvents();
  app.on_exit();
}

}  // namespace morvex::app
