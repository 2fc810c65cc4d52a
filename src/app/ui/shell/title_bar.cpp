/*
 * Draws the right part of the window's first row and turns mouse input there into WindowControl
 * commands. The drag strip goes first; then the cursor returns to the row's start, because the
 * buttons take their height from it and their horizontal place from the window's right edge. Each
 * frame's rectangles are kept in the strip's layout.
 */
#include "app/ui/shell/title_bar.h"

#include <algorithm>

#include "imgui.h"

namespace morvex::app {

namespace {

float small_button_width(const char* label) {
  return ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

Rect last_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return Rect{{a.x, a.y}, {b.x, b.y}};
}

// A small button placed with its right edge at `right`; returns whether it was clicked.
bool small_button_at(float& right, float y, const char* label, const char* id, const char* hover, Rect& drawn) {
  const float width = small_button_width(label);
  // `right` is both input and output: with 1000, a width of 22 and a spacing of 8, the button
  // starts at 978 and the next one ends at 970.
  right -= width;
  ImGui::SetCursorScreenPos(ImVec2(right, y));
  ImGui::PushID(id);
  const bool clicked = ImGui::SmallButton(label);
  drawn = last_item_rect();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
  ImGui::PopID();
  right -= ImGui::GetStyle().ItemSpacing.x;
  return clicked;
}

}  // namespace

void TitleStrip::show(WindowControl& window, float row_height) {
  const float available = ImGui::GetContentRegionAvail().x;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  layout_.drag_area.reset();
  if (available > kDragAreaMinRow) {
    // A row 500 wide gives a strip of 420. The height is at least 1 because ImGui does not accept
    // an invisible button of zero size.
    ImGui::InvisibleButton("title_drag_area", ImVec2(available - kWindowButtonsWidth, std::max(1.0f, row_height)));
    layout_.drag_area = last_item_rect();
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
      // Dragging holds true on every frame of the press, so the flag limits it to one start_drag
      // until the button is up.
      if (!drag_sent_) window.start_drag();
      drag_sent_ = true;
    }
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) drag_sent_ = false;
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
      window.set_maximized(!window.is_maximized());
  }
  // The buttons sit at the right end of the row, centred vertically.
  const float text_height = ImGui::GetTextLineHeight();
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + std::max(0.0f, (row_height - text_height) * 0.5f)));
  draw_window_buttons(window, &layout_);
}

void draw_window_buttons(WindowControl& window, TitleStripLayout* drawn) {
  TitleStripLayout ignored;
  TitleStripLayout& out = drawn ? *drawn : ignored;
  const float y = ImGui::GetCursorScreenPos().y;
  float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (small_button_at(right, y, kCloseLabel, "close", "Close", out.close)) window.close();
  const bool maximized = window.is_maximized();  // read once: label, hover text and command agree
  if (small_button_at(right, y, maximized ? kRestoreLabel : kMaximizeLabel, "maximize",
                      maximized ? "Restore" : "Maximize", out.maximize))
    window.set_maximized(!maximized);
  if (small_button_at(right, y, kMinimizeLabel, "minimize", "Minimize", out.minimize)) window.minimize();
}

}  // namespace morvex::app
