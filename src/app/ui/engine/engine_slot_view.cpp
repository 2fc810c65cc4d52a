#include "app/ui/engine/engine_slot_view.h"

#include <algorithm>
#include <string>

#include "app/ui/engine/engine_panel_logic.h"
#include "app/ui/widgets/tab_widgets.h"
#include "imgui.h"

namespace morvex::app {

namespace {

using engine::EngineState;

const ImVec4 kAnalyzingGreen(0.0f, 1.0f, 0.0f, 1.0f);
const ImVec4 kErrorRed(1.0f, 0.0f, 0.0f, 1.0f);
constexpr float kAnalysisAreaMaxHeight = 200.0f;

std::string key(EngineSlot slot, std::string_view label) {
  std::string text = slot == EngineSlot::A ? "A:" : "B:";
  text += label;
  return text;
}

void show_status(const engine::EngineSession& session) {
  switch (session.state()) {
    case EngineState::Analyzing:
      ImGui::TextUnformatted(slot_status_text(EngineState::Analyzing));
      ImGui::SameLine(0.0f, 0.0f);
      ImGui::TextColored(kAnalyzingGreen, "\u25CF Analyzing");
      break;
    case EngineState::Error:
      ImGui::TextColored(kErrorRed, "Error: %s", session.state_error().c_str());
      break;
    default: ImGui::TextUnformatted(slot_status_text(session.state())); break;
  }
  if (session.last_error()) ImGui::TextColored(kErrorRed, "%s", session.last_error()->c_str());
}

void show_lines_row(EnginePanelState& panel, engine::EngineSession& session, EngineSlot slot) {
  ImGui::TextUnformatted("Lines:");
  ImGui::SameLine();
  ImGui::PushID("lines_row");
  if (recorded_button(panel, key(slot, "\u2212"), "\u2212")) {
    if (auto fewer = multipv_after_minus(session.multi_pv())) session.set_multipv(*fewer);
  }
  ImGui::SameLine();
  ImGui::Text("%u", static_cast<unsigned>(session.multi_pv()));
  ImGui::SameLine();
  if (recorded_button(panel, key(slot, "+"), "+")) {
    if (auto more = multipv_after_plus(session.multi_pv())) session.set_multipv(*more);
  }
  ImGui::PopID();
}

// Height of the analysis area: the table's rows, at most 200 points (the
// area scrolls beyond that, and when a long line wraps).
float analysis_area_height(std::size_t line_count) {
  const float row = ImGui::GetTextLineHeight() + 4.0f;  // the grid's cell spacing
  const float rows = static_cast<float>(line_count + 1) * row;
  return std::min(kAnalysisAreaMaxHeight, rows + 4.0f);
}

}  // namespace

void show_best_move_row(const std::string& best_move, const std::vector<engine::PvLine>& lines,
                        bool black_to_move) {
  ImGui::TextUnformatted("Best move:");
  ImGui::SameLine();
  strong_text(best_move);
  if (lines.empty()) return;
  ImGui::SameLine();
  ImGui::TextUnformatted(shown_score_text(lines.front().score, black_to_move).c_str());
}

SlotViewRequests show_engine_slot(EnginePanelState& panel, engine::EngineSession& session,
                                  const SlotViewContext& context, const chess::Position& position,
                                  const PieceImageLookup& pieces) {
  SlotViewRequests requests;
  const EngineSlot slot = context.slot;
  const EngineState state = session.state();
  ImGui::PushID(slot == EngineSlot::A ? "slot_a" : "slot_b");

  heading_text(session.engine_name() ? *session.engine_name() : std::string("(no engine name)"));
  if (state != EngineState::Idle && !context.save_row_open)
    requests.save_profile_clicked = recorded_button(panel, key(slot, "Save Profile"), "\U0001F4BE Save Profile");
  if (session.profile_name())
    ImGui::Text("Profile: %s", session.profile_name()->c_str());
  else
    ImGui::TextUnformatted("No profile selected");
  ImGui::Separator();

  show_status(session);
  ImGui::Separator();

  requests.start_clicked = recorded_button(panel, key(slot, "Start"), "\u25B6 Start", state == EngineState::Ready);
  ImGui::SameLine();
  if (recorded_button(panel, key(slot, "Stop"), "\u25A0 Stop", state == EngineState::Analyzing)) session.stop();
  ImGui::Separator();

  show_lines_row(panel, session, slot);
  ImGui::Separator();

  const auto& lines = session.lines();
  if (!lines.empty()) {
    ImGui::TextUnformatted("Eval:");
    ImGui::SameLine();
    strong_text(shown_score_text(lines.front().score, context.black_to_move));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextUnformatted("  Depth:");
    ImGui::SameLine();
    strong_text(std::to_string(lines.front().depth));
  }
  if (session.best_move()) show_best_move_row(*session.best_move(), lines, context.black_to_move);
  if (!lines.empty()) {
    ImGui::Separator();
    ImGui::TextUnformatted("Analysis:");
    ImGui::BeginChild("analysis", ImVec2(0.0f, analysis_area_height(lines.size())), false);
    show_analysis_grid(lines, context.black_to_move, context.preview_enabled, position, pieces,
                       MoveLabelSink{&panel.drawn_items, slot == EngineSlot::A ? "A:" : "B:"});
    ImGui::EndChild();
  }
  ImGui::Separator();

  bool active = session.active();
  if (ImGui::Checkbox("Active", &active)) session.set_active(active);
  record_last_item(panel, key(slot, "Active"));

  if (recorded_button(panel, key(slot, "Load Engine"), "Load Engine", !context.file_dialog_pending)) {
    panel.engine_file_request = slot;
    panel.engine_file_title = "Select UCI Engine Executable";
  }
  ImGui::SameLine();
  if (recorded_button(panel, key(slot, "Unload"), "Unload", state != EngineState::Idle)) session.unload();
  ImGui::SameLine();
  requests.settings_clicked =
      recorded_button(panel, key(slot, "Settings"), "\u2699 Settings", state != EngineState::Idle);
  ImGui::Separator();
  requests.profiles_clicked = recorded_button(panel, key(slot, "Profiles"), "\U0001F4CB Profiles");

  ImGui::PopID();
  return requests;
}

}  // namespace morvex::app
