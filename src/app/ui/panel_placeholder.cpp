/*
 * Centres one line of weak text in the space left in the window; text larger than that space
 * starts at the cursor.
 */
#include "app/ui/panel_placeholder.h"

#include <algorithm>
#include <string>

#include "imgui.h"

namespace morvex::app {

void panel_placeholder(std::string_view title) {
  // The copy adds the closing null that the calls below need.
  const std::string text(title);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  const ImVec2 at = ImGui::GetCursorPos();
  ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (avail.x - size.x) * 0.5f), at.y + std::max(0.0f, (avail.y - size.y) * 0.5f)));
  ImGui::TextDisabled("%s", text.c_str());
}

}  // namespace morvex::app
