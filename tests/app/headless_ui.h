#pragma once

// A Dear ImGui context without a window: frames are driven by hand with a
// simulated pointer, so drawing code can be tested in-process.

#include <functional>

#include "imgui.h"

namespace morvex::app::testing {

class HeadlessUi {
 public:
  HeadlessUi(float width = 1400.0f, float height = 900.0f) {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~HeadlessUi() { ImGui::DestroyContext(context_); }
  HeadlessUi(const HeadlessUi&) = delete;  // owns the ImGui context
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  void frame(const std::function<void()>& draw) {
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }
  void move(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
  void press(int button = 0) { ImGui::GetIO().MouseDown[button] = true; }
  void release(int button = 0) { ImGui::GetIO().MouseDown[button] = false; }
  void no_pointer() { ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX); }

  // Hover, press, release at (x, y), one frame each.
  void click(float x, float y, const std::function<void()>& draw, int button = 0) {
    move(x, y);
    frame(draw);
    press(button);
    frame(draw);
    release(button);
    frame(draw);
  }

  // Press at (x0, y0), move to (x1, y1) in steps, release.
  void drag(float x0, float y0, float x1, float y1, const std::function<void()>& draw, int steps = 4) {
    move(x0, y0);
    frame(draw);
    press();
    frame(draw);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      move(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
      frame(draw);
    }
    release();
    frame(draw);
  }

 private:
  ImGuiContext* context_ = nullptr;
};

}  // namespace morvex::app::testing
