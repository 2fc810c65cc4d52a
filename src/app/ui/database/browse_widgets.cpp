#include "app/ui/database/browse_widgets.h"

#include "app/ui/widgets/text_faces.h"
#include "imgui_internal.h"

namespace morvex::app::browse_ui {

void small_text(std::string_view text, bool dimmed, bool strong) {
  // The window's own scale: a change of the shared font's scale would stay
  // in ImGui's base size after the font is popped and shrink the text of the
  // windows drawn after this one (the Engine tab beside the Database tab).
  const float before = ImGui::GetCurrentWindow()->FontWindowScale;
  ImGui::SetWindowFontScale(before * kSmallScale);
  if (strong) ImGui::PushFont(text_face(TextFace::Strong));
  if (dimmed) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (dimmed) ImGui::PopStyleColor();
  if (strong) ImGui::PopFont();
  ImGui::SetWindowFontScale(before);
}

void row_separator() { ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical); }

void wrap_before(float next_width) {
  ImGui::SameLine();
  if (ImGui::GetContentRegionAvail().x < next_width) ImGui::NewLine();
}

void note(BrowsePanel& panel, std::string key) {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  panel.drawn_controls.push_back(DrawnControl{std::move(key), min.x, min.y, max.x, max.y});
}

}  // namespace morvex::app::browse_ui
