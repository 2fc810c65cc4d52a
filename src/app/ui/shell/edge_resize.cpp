/*
 * Compares the pointer with a resize band around the whole display, shows the cursor for the zone
 * it is in and starts a window resize on a left press.
 */
#include "app/ui/shell/edge_resize.h"

#include "imgui.h"

namespace morvex::app {

void window_edge_resize(WindowControl& window) {
  const ImGuiIO& io = ImGui::GetIO();
  const Rect screen{{0.0f, 0.0f}, {io.DisplaySize.x, io.DisplaySize.y}};
  std::optional<Pos2> pointer;
  // ImGui marks a missing mouse with an invalid position, which is passed on as an empty optional
  // instead of as coordinates.
  if (ImGui::IsMousePosValid()) pointer = Pos2{io.MousePos.x, io.MousePos.y};
  const auto zone = resize_zone(screen, pointer);
  if (!zone) return;
  switch (resize_cursor(*zone)) {
    case ResizeCursor::Horizontal: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
    case ResizeCursor::Vertical: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
    case ResizeCursor::DiagonalNwSe: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE); break;
    case ResizeCursor::DiagonalNeSw: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW); break;
  }
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) window.begin_resize(*zone);
}

}  // namespace morvex::app
