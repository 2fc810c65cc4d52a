/*
 * Draws a right-aligned label and combo on the current row. A choice updates the caller's
 * position, is saved at once and raises the relayout flag, while the rebuild itself is left to the
 * caller.
 */
#include "app/ui/training/stats_position_chooser.h"

#include <string>

#include "imgui.h"

namespace morvex::app {

void stats_panel_position_chooser(PanelPosition& position, bool& relayout,
                                  const std::optional<std::filesystem::path>& settings_dir) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // GetWindowContentRegionMax is relative to the window, so the window's position is added to get
  // the screen coordinate that SetCursorScreenPos takes.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const float y = ImGui::GetCursorScreenPos().y;
  const char* label = "Position:";
  const float label_width = ImGui::CalcTextSize(label).x;
  // Laid out right to left: the combo at the right end, its label before it.
  ImGui::SetCursorScreenPos(ImVec2(right - kPositionComboWidth - style.ItemSpacing.x - label_width, y + style.FramePadding.y));
  ImGui::TextUnformatted(label);
  ImGui::SetCursorScreenPos(ImVec2(right - kPositionComboWidth, y));
  ImGui::SetNextItemWidth(kPositionComboWidth);
  // An owned string gives BeginCombo a null-terminated preview.
  const std::string current(panel_position_name(position));
  if (ImGui::BeginCombo("##stats_panel_position", current.c_str())) {
    for (PanelPosition p : kAllPanelPositions) {
      const std::string name(panel_position_name(p));
      if (ImGui::Selectable(name.c_str(), p == position)) {
        position = p;
        save_opening_layout(settings_dir, p);
        relayout = true;
      }
    }
    ImGui::EndCombo();
  }
}

}  // namespace morvex::app
