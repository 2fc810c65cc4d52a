#include "app/ui/widgets/panel_placeholder.h"

#include <algorithm>
#include <string>

#include "imgui.h"

namespace morvex::app {

void centered_label(std::string_view text, bool weak) {
  // A string_view need not end in a null, which the calls below require.
  const std::string label(text);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size = ImGui::CalcTextSize(label.c_str());
  const ImVec2 at = ImGui::GetCursorPos();
  // In 300 px, a 100 px label moves right by 100; a larger label stays at the start.
  ImGui::SetCursorPos(ImVec2(at.x + std::max(0.0f, (avail.x - size.x) * 0.5f), at.y + std::max(0.0f, (avail.y - size.y) * 0.5f)));
  if (weak) {
    ImGui::TextDisabled("%s", label.c_str());
  } else {
    ImGui::TextUnformatted(label.c_str());
  }
}

void panel_placeholder(std::string_view title) { centered_label(title, true); }

}  // namespace morvex::app
