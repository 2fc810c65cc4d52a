#include "app/ui/engine/engine_options_form.h"

#include "app/ui/engine/engine_panel_logic.h"
#include "app/ui/widgets/tab_widgets.h"
#include "imgui.h"

namespace morvex::app {

namespace {

// A numeric field that drags one unit per point or takes a typed number;
// whatever arrives is brought back into [min, max].
void numeric_field(const char* id, std::uint32_t& value, std::uint32_t min, std::uint32_t max,
                   std::uint32_t (*clamp)(std::int64_t)) {
  ImGui::SetNextItemWidth(120.0f);
  ImGui::DragScalar(id, ImGuiDataType_U32, &value, 1.0f, &min, &max, "%u", ImGuiSliderFlags_AlwaysClamp);
  value = clamp(value);
}

}  // namespace

OptionsFormResult show_engine_options_form(EnginePanelState& panel) {
  OptionsFormResult result;
  ImGui::TextUnformatted("Hash (MB):");
  ImGui::SameLine();
  numeric_field("##hash_mb", panel.engine_hash_mb, kMinHashMb, kMaxHashMb, clamp_hash_mb);
  record_last_item(panel, "options:Hash");
  ImGui::TextUnformatted("Threads:");
  ImGui::SameLine();
  numeric_field("##threads", panel.engine_threads, kMinThreads, kMaxThreads, clamp_threads);
  record_last_item(panel, "options:Threads");
  ImGui::Separator();
  result.apply_clicked = recorded_button(panel, "options:Apply", "Apply");
  ImGui::SameLine();
  result.cancel_clicked = recorded_button(panel, "options:Cancel", "Cancel");
  return result;
}

}  // namespace morvex::app
