/*
 * Draws the title strip in a fixed 300-point row and checks with the simulated pointer when it
 * starts a window drag and that its close button works. The fixture fills the left of the row with
 * a dummy as wide as the menus, notes the space left over, and hands the strip a window that only
 * counts drags and closes.
 */
#include "app/ui/shell/title_bar.h"

#include <gtest/gtest.h>

#include "app/headless_ui.h"
#include "app/ui/shell/window_control.h"
#include "imgui.h"

namespace morvex::app {
namespace {

using testing::HeadlessUi;

class CountingWindow final : public WindowControl {
 public:
  int drags = 0, closes = 0;
  bool is_maximized() const override { return false; }
  void start_drag() override { ++drags; }
  void set_maximized(bool) override {}
  void minimize() override {}
  void close() override { ++closes; }
  void begin_resize(ResizeDirection) override {}
};

// A 300-point row whose menus take `menus_width`; the strip gets the rest.
struct RowFixture {
  HeadlessUi ui{400.0f, 200.0f};
  CountingWindow window;
  TitleStrip strip;
  float menus_width = 0.0f;
  float available = 0.0f;

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 60));
    ImGui::Begin("row", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::Dummy(ImVec2(menus_width, ImGui::GetFrameHeight()));
    ImGui::SameLine();
    // Read before the strip is drawn, because drawing moves the cursor on. With ImGui's default
    // padding and spacing of 8 points this is 276 minus the menus' width.
    available = ImGui::GetContentRegionAvail().x;
    strip.show(window, ImGui::GetFrameHeight());
    ImGui::End();
  }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
};

TEST(TitleStrip, DragAreaOnlyWhenMoreThan120PointsRemain) {
  struct Row {
    float menus_width;
    bool drag_area;
  };
  // By that sum, 100 leaves 176 points and 180 leaves 96, one on each side of the 120-point limit.
  for (const Row& r : {Row{100.0f, true}, Row{180.0f, false}}) {
    SCOPED_TRACE(r.menus_width);
    RowFixture f;
    f.menus_width = r.menus_width;
    f.ui.frame(f.drawer());
    EXPECT_EQ(f.available > kDragAreaMinRow, r.drag_area);
    const float y = ImGui::GetStyle().WindowPadding.y + ImGui::GetFrameHeight() * 0.5f;
    // Five points past the gap that SameLine adds, so the press lands on the strip and not on the
    // menus.
    const float x = ImGui::GetStyle().WindowPadding.x + r.menus_width + ImGui::GetStyle().ItemSpacing.x + 5.0f;
    f.ui.drag(x, y, x + 40.0f, y + 20.0f, f.drawer());
    EXPECT_EQ(f.window.drags, r.drag_area ? 1 : 0);
    // The close button is drawn at the right end either way.
    const float close_w = ImGui::CalcTextSize(kCloseLabel).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    const float close_x = 300.0f - ImGui::GetStyle().WindowPadding.x - close_w * 0.5f;
    f.ui.click(close_x, y, f.drawer());
    EXPECT_EQ(f.window.closes, 1);
  }
}

}  // namespace
}  // namespace morvex::app
