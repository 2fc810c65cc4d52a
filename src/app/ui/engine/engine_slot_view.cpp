/*
 * Draws one engine slot for the current frame and reports the clicks that its caller has to act
 * on. show_engine_slot picks a two-column or single-column layout from the width available, and
 * both are put together from the same row helpers, so a change to a row shows in either layout.
 * Helpers that take a non-const session act on it while drawing. Start, Settings, Profiles and
 * Save Profile travel back in SlotViewRequests, and a Load Engine click is left in the panel's own
 * fields.
 */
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
// Stands in for the session's lines when they must not be shown, so show_analysis can treat hidden
// and absent lines alike by testing for an empty list.
const std::vector<engine::PvLine> kNoLines;

// Puts the slot's letter before the label, so the same button in two slots is recorded under two
// names: slot B with "Stop" gives "B:Stop". These keys name recorded items; the ImGui ids are kept
// apart by the PushID in show_engine_slot.
std::string key(EngineSlot slot, std::string_view label) {
  std::string text = slot == EngineSlot::A ? "A:" : "B:";
  text += label;
  return text;
}

// An error in red, wrapped at the edge of its column so it is read whole.
void error_text(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, kErrorRed);
  ImGui::PushTextWrapPos(0.0f);
  // Drawn unformatted because an error message may contain a percent sign, which ImGui::Text would
  // read as a format.
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void show_status(const engine::EngineSession& session) {
  switch (session.state()) {
    case EngineState::Analyzing:
      ImGui::TextUnformatted(slot_status_text(EngineState::Analyzing));
      // Zero spacing joins the green part directly to the status text before it.
      ImGui::SameLine(0.0f, 0.0f);
      ImGui::TextColored(kAnalyzingGreen, "\u25CF Analyzing");
      break;
    case EngineState::Error: error_text("Error: " + session.state_error()); break;
    default: ImGui::TextUnformatted(slot_status_text(session.state())); break;
  }
  // Asked for in every state, so this line can also appear under an ordinary status, or as a
  // second red line under the Error one.
  if (auto line = slot_error_line(session)) error_text(*line);
}

void show_lines_row(EnginePanelState& panel, engine::EngineSession& session, EngineSlot slot) {
  ImGui::TextUnformatted("Lines:");
  ImGui::SameLine();
  // Gives the two short button labels an id scope of their own within the slot.
  ImGui::PushID("lines_row");
  if (recorded_button(panel, key(slot, "\u2212"), "\u2212")) {
    // An empty result leaves the count as it is. The next count is decided by multipv_after_minus
    // and multipv_after_plus, so a change to the limits belongs there.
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
  // With a text line of 16 points a row takes 20. Three lines give (3 + 1) * 20 + 4 = 84 points;
  // nine would give 204 and are cut to 200.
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
  // Without lines there is no score to show, and front() on an empty vector is undefined.
  if (lines.empty()) return;
  ImGui::SameLine();
  ImGui::TextUnformatted(shown_score_text(lines.front().score, black_to_move).c_str());
}

namespace {

// kWideSlotWidth: the Engine tab's default place is a wide, low pane under
// the board, where the tall single column would leave the lines below its
// edge.
constexpr float kControlColumnWidth = 360.0f;

// With one_row the name, the button and the profile share a line where they fit; otherwise each
// starts its own. The save request is written only when the button is drawn and keeps its default
// when the slot is Idle or its save row is already open.
void show_heading_row(EnginePanelState& panel, const engine::EngineSession& session, const SlotViewContext& context,
                      bool one_row, SlotViewRequests& requests) {
  const EngineSlot slot = context.slot;
  heading_text(session.engine_name() ? *session.engine_name() : std::string("(no engine name)"));
  if (session.state() != EngineState::Idle && !context.save_row_open) {
    if (one_row) ImGui::SameLine();
    requests.save_profile_clicked = recorded_button(panel, key(slot, "Save Profile"), "\U0001F4BE Save Profile");
  }
  const std::string profile =
      session.profile_name() ? "Profile: " + *session.profile_name() : std::string("No profile selected");
  if (one_row) {
    // Beside the name and the button, dimmed, when the column has room.
    ImGui::SameLine();
    // After SameLine the available width is what remains to the right of the last item. If 110
    // points are left and the profile text needs 150, NewLine moves it to the next line instead of
    // letting it be cut off at the column's edge.
    if (ImGui::CalcTextSize(profile.c_str()).x > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
    ImGui::TextDisabled("%s", profile.c_str());
  } else {
    ImGui::TextUnformatted(profile.c_str());
  }
}

// Returns the Start click for the caller to carry out, but stops the session itself. The state is
// read once, so Start and Stop are not both enabled in the same frame.
bool show_start_stop(EnginePanelState& panel, engine::EngineSession& session, EngineSlot slot) {
  const EngineState state = session.state();
  const bool start = recorded_button(panel, key(slot, "Start"), "\u25B6 Start", state == EngineState::Ready);
  ImGui::SameLine();
  if (recorded_button(panel, key(slot, "Stop"), "\u25A0 Stop", state == EngineState::Analyzing)) session.stop();
  return start;
}

void show_analysis(EnginePanelState& panel, const engine::EngineSession& session, const SlotViewContext& context,
                   const chess::Position& position, const PieceImageLookup& pieces, float max_height) {
  // This one decision governs the whole area: any result but Lines leaves the list empty, which
  // drops the evaluation and the table together.
  const SlotAnalysisShown shown = slot_analysis_shown(session, position, context.engine_help_hidden);
  const bool show_lines = shown == SlotAnalysisShown::Lines;
  const auto& lines = show_lines ? session.lines() : kNoLines;
  if (auto note = slot_analysis_note(shown)) {
    ImGui::PushTextWrapPos(0.0f);
    // The length is passed explicitly, so the note's text need not end in a null character.
    ImGui::TextDisabled("%.*s", static_cast<int>(note->size()), note->data());
    ImGui::PopTextWrapPos();
  }
  if (!lines.empty()) {
    ImGui::TextUnformatted("Eval:");
    ImGui::SameLine();
    strong_text(shown_score_text(lines.front().score, context.black_to_move));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextUnformatted("  Depth:");
    ImGui::SameLine();
    strong_text(std::to_string(lines.front().depth));
  }
  // Tested apart from the lines, since a best move can be present while the list is empty; the row
  // then leaves out the score. Requiring show_lines means that whatever hides the lines hides the
  // move too.
  if (show_lines && session.best_move()) show_best_move_row(*session.best_move(), lines, context.black_to_move);
  if (!lines.empty()) {
    ImGui::Separator();
    ImGui::TextUnformatted("Analysis:");
    ImGui::BeginChild("analysis", ImVec2(0.0f, std::min(max_height, analysis_area_height(lines.size()))), false);
    show_analysis_grid(lines, context.black_to_move, context.preview_enabled, position, pieces,
                       MoveLabelSink{&panel.drawn_items, context.slot == EngineSlot::A ? "A:" : "B:"});
    // ImGui wants EndChild whatever BeginChild returned, which is why that result is not checked.
    ImGui::EndChild();
  }
}

void show_active_box(EnginePanelState& panel, engine::EngineSession& session, EngineSlot slot) {
  // The checkbox edits this local copy, and the session hears of it only in the frame of the
  // click.
  bool active = session.active();
  if (ImGui::Checkbox("Active", &active)) session.set_active(active);
  record_last_item(panel, key(slot, "Active"));
}

// "Load Engine", "Unload" and "⚙ Settings"; true when Settings was clicked.
bool show_file_row(EnginePanelState& panel, engine::EngineSession& session, const SlotViewContext& context) {
  const EngineSlot slot = context.slot;
  // Read once, before Unload can change it, so Settings is drawn with the state the row began
  // with.
  const EngineState state = session.state();
  if (recorded_button(panel, key(slot, "Load Engine"), "Load Engine", !context.file_dialog_pending)) {
    // Only notes which slot wants a file and the dialog's title; no engine is loaded here.
    panel.engine_file_request = slot;
    panel.engine_file_title = "Select UCI Engine Executable";
  }
  ImGui::SameLine();
  if (recorded_button(panel, key(slot, "Unload"), "Unload", state != EngineState::Idle)) session.unload();
  ImGui::SameLine();
  return recorded_button(panel, key(slot, "Settings"), "\u2699 Settings", state != EngineState::Idle);
}

// The single column, top to bottom, for a narrow pane.
SlotViewRequests show_slot_column(EnginePanelState& panel, engine::EngineSession& session,
                                  const SlotViewContext& context, const chess::Position& position,
                                  const PieceImageLookup& pieces) {
  SlotViewRequests requests;
  const EngineSlot slot = context.slot;
  show_heading_row(panel, session, context, false, requests);
  ImGui::Separator();
  show_status(session);
  ImGui::Separator();
  requests.start_clicked = show_start_stop(panel, session, slot);
  ImGui::Separator();
  show_lines_row(panel, session, slot);
  ImGui::Separator();
  show_analysis(panel, session, context, position, pieces, kAnalysisAreaMaxHeight);
  ImGui::Separator();
  show_active_box(panel, session, slot);
  requests.settings_clicked = show_file_row(panel, session, context);
  ImGui::Separator();
  requests.profiles_clicked = recorded_button(panel, key(slot, "Profiles"), "\U0001F4CB Profiles");
  return requests;
}

// Controls on the left, evaluation and lines on the right, for a wide pane.
SlotViewRequests show_slot_wide(EnginePanelState& panel, engine::EngineSession& session,
                                const SlotViewContext& context, const chess::Position& position,
                                const PieceImageLookup& pieces) {
  SlotViewRequests requests;
  const EngineSlot slot = context.slot;
  // BeginTable returns false when the table is not visible. Nothing is drawn then, the requests
  // keep their defaults, and EndTable must not be called.
  if (!ImGui::BeginTable("slot_wide", 2, ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_NoPadOuterX)) return requests;
  ImGui::TableSetupColumn("controls", ImGuiTableColumnFlags_WidthFixed, kControlColumnWidth);
  ImGui::TableSetupColumn("analysis", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  show_heading_row(panel, session, context, true, requests);
  show_status(session);
  requests.start_clicked = show_start_stop(panel, session, slot);
  // Continues the line of the Stop button, so Stop has to stay the last item that show_start_stop
  // draws.
  ImGui::SameLine(0.0f, 16.0f);
  show_lines_row(panel, session, slot);
  show_active_box(panel, session, slot);
  ImGui::SameLine(0.0f, 16.0f);
  requests.profiles_clicked = recorded_button(panel, key(slot, "Profiles"), "\U0001F4CB Profiles");
  requests.settings_clicked = show_file_row(panel, session, context);
  ImGui::TableNextColumn();
  show_analysis(panel, session, context, position, pieces, kAnalysisAreaMaxHeight);
  ImGui::EndTable();
  return requests;
}

}  // namespace

// Measures the width every frame, so the layout follows a resized pane: 620 points give the wide
// form, 619 the column. Both slots use the same labels and table names, so the pushed id is what
// keeps their widgets apart, and the single PopID serves both layouts.
SlotViewRequests show_engine_slot(EnginePanelState& panel, engine::EngineSession& session,
                                  const SlotViewContext& context, const chess::Position& position,
                                  const PieceImageLookup& pieces) {
  ImGui::PushID(context.slot == EngineSlot::A ? "slot_a" : "slot_b");
  const SlotViewRequests requests = ImGui::GetContentRegionAvail().x >= kWideSlotWidth
                                        ? show_slot_wide(panel, session, context, position, pieces)
                                        : show_slot_column(panel, session, context, position, pieces);
  ImGui::PopID();
  return requests;
}

}  // namespace morvex::app
