/*
 * Draws the small dialogs of training and review, and carries out the bulk import that one of them
 * asks for. The show functions edit the caller's state in place and return an answer only in the
 * frame of the click, so the caller must act on it at once. Where a window closes its own state,
 * it does so after ImGui::End, because the drawing code still reads that state. An import takes
 * two steps: import_chosen_lines sends the lines and returns a pending TreeImport, which
 * finish_tree_import must then be given repeatedly until it returns true.
 */
#include "app/ui/training/training_windows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "app/training/tree_import.h"
#include "imgui.h"
#include "misc/cpp/imgui_stdlib.h"

namespace morvex::app {

namespace {

const ImVec4 kNoticeColour{230 / 255.0f, 160 / 255.0f, 50 / 255.0f, 1.0f};

// Small fixed windows open at the centre of the main window.
constexpr ImGuiWindowFlags kDialogFlags =
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
    ImGuiWindowFlags_NoSavedSettings;

// Centred, and never narrower than its title: a window that fits its
// contents would otherwise cut a long title off.
void place_next_window(const char* title, bool close_button) {
  // The pivot of 0.5 puts the window's middle on the viewport's centre. The condition applies this
  // only when the window appears, so the user can still drag it afterwards.
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  const ImGuiStyle& style = ImGui::GetStyle();
  // The text after "##" is left out of the measured title. A 200 px title with frame padding 4 and
  // window padding 8 gives 200 + 8 + 8 = 216 px, before any room for the close button.
  float width = ImGui::CalcTextSize(title, nullptr, true).x + style.FramePadding.x * 2.0f + style.WindowPadding.x;
  if (close_button) width += ImGui::GetFontSize() + style.ItemInnerSpacing.x;
  // A constrained size is cut to whole pixels afterwards; with a title bar a
  // fraction of a pixel high, the window that fits its contents would lose
  // that fraction and show a vertical scroll bar for it. Rounding up first
  // keeps the whole contents inside.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(FLT_MAX, FLT_MAX), [](ImGuiSizeCallbackData* data) {
    // A desired height of 180.3 becomes 181 here, so the later cut to whole pixels takes nothing
    // away.
    data->DesiredSize = ImVec2(std::ceil(data->DesiredSize.x), std::ceil(data->DesiredSize.y));
  });
}

void space(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

// A radio button over a byte-sized choice, recorded under its label.
void side_radio(const char* label, std::uint8_t value, std::uint8_t& side, DrawnItems& drawn) {
  // A value that matches neither button leaves both unmarked until the user clicks one.
  if (ImGui::RadioButton(label, side == value)) side = value;
  record_last_item(drawn, label);
}

// A button whose text is `text_size` points high.
bool large_button(const char* label, float text_size, DrawnItems& drawn) {
  // The scale is relative to the current font: with a 20 px font and a wanted size of 16 it is
  // 0.8. This assumes the window's scale is 1 on entry, and it is set back to 1 so that the items
  // after the button keep their size.
  ImGui::SetWindowFontScale(text_size / ImGui::GetFontSize());
  const bool clicked = ImGui::Button(label);
  ImGui::SetWindowFontScale(1.0f);
  record_last_item(drawn, label);
  return clicked;
}

}  // namespace

ReviewSettingsPresses show_game_review_settings(std::uint32_t& depth, std::uint8_t& side, DrawnItems& drawn) {
  // Both presses start as false and stay so in a collapsed or clipped frame.
  ReviewSettingsPresses presses;
  place_next_window("Game Review Settings", false);
  if (ImGui::Begin("Game Review Settings", nullptr, kDialogFlags)) {
    ImGui::TextUnformatted("Analysis depth (plies):");
    const std::uint32_t low = 8, high = 30;
    ImGui::SetNextItemWidth(160.0f);
    ImGui::DragScalar("##review_depth", ImGuiDataType_U32, &depth, 0.1f, &low, &high, "%u",
                      ImGuiSliderFlags_AlwaysClamp);
    record_last_item(drawn, "depth");
    // The widget clamps only what the user enters. A depth that arrives out of range, say 40, is
    // brought to 30 here without any edit.
    depth = std::clamp(depth, low, high);
    space(8.0f);
    ImGui::TextUnformatted("Opening preparedness side:");
    side_radio("White", 0, side, drawn);
    ImGui::SameLine();
    side_radio("Black", 1, side, drawn);
    space(8.0f);
    presses.start = recorded_button(drawn, "Start Review", "Start Review");
    ImGui::SameLine();
    presses.cancel = recorded_button(drawn, "Cancel", "Cancel");
  }
  // ImGui requires End after every Begin, even when Begin returned false, so it stands outside the
  // condition.
  ImGui::End();
  return presses;
}

std::optional<OpenDatabaseId> show_save_copy_picker(SaveCopyPicker& picker, std::span<const PickerDatabase> databases,
                                                    DrawnItems& drawn) {
  if (!picker.open) return std::nullopt;
  std::optional<OpenDatabaseId> answer;
  // Begin clears this flag when the close button is pressed and "Cancel" clears it too, so both
  // end in the same closing step.
  bool keep_open = true;
  ImGui::PushID("database_chooser_area");
  place_next_window("Save Copy to Database", true);
  if (ImGui::Begin("Save Copy to Database", &keep_open, kDialogFlags)) {
    ImGui::TextUnformatted("Select a target database:");
    space(8.0f);
    for (const PickerRow& row : save_copy_rows(picker, databases)) {
      // The database key keeps the ImGui ids apart when two rows show the same text.
      ImGui::PushID(static_cast<int>(row.key.value));
      // A row that cannot be chosen is plain text, yet it is still recorded, marked as not
      // enabled.
      if (!row.selectable) {
        ImGui::TextUnformatted(row.text.c_str());
      } else if (ImGui::Selectable(row.text.c_str(), row.selected)) {
        pick_save_copy_target(picker, row.key);
      }
      record_last_item(drawn, "row:" + row.text, row.selectable);
      ImGui::PopID();
    }
    space(12.0f);
    ImGui::Separator();
    space(4.0f);
    // The selection is copied into the answer before closing the picker clears it.
    if (recorded_button(drawn, "OK", "OK", save_copy_ok_enabled(picker, databases))) answer = picker.selected;
    ImGui::SameLine();
    if (recorded_button(drawn, "Cancel", "Cancel")) keep_open = false;
  }
  ImGui::End();
  // The id was pushed while the outer window was current, so it can only be popped after End has
  // returned to that window.
  ImGui::PopID();
  if (!keep_open || answer) close_save_copy_picker(picker);
  return answer;
}

// Unlike the pickers, this draws whenever it is called, so the caller must check first that the
// chooser may show. A click on a colour leaves train_as_open as it is; only "Cancel" clears it
// here.
std::optional<game::LineSide> show_train_as_dialog(ToolbarState& toolbar, DrawnItems& drawn) {
  std::optional<game::LineSide> chosen;
  place_next_window("Opening Review \xE2\x80\x94 Select Color", false);
  if (ImGui::Begin("Opening Review \xE2\x80\x94 Select Color", nullptr, kDialogFlags)) {
    ImGui::TextUnformatted("Train as:");
    space(8.0f);
    if (large_button("\xE2\x99\x94 White", 16.0f, drawn)) chosen = game::LineSide::White;
    ImGui::SameLine(0.0f, 12.0f);
    if (large_button("\xE2\x99\x9A Black", 16.0f, drawn)) chosen = game::LineSide::Black;
    space(4.0f);
    if (recorded_button(drawn, "Cancel", "Cancel")) toolbar.train_as_open = false;
  }
  ImGui::End();
  return chosen;
}

std::optional<std::uint8_t> show_preparedness_side_picker(PreparednessSidePicker& picker, DrawnItems& drawn) {
  if (!picker.open) return std::nullopt;
  std::optional<std::uint8_t> answer;
  bool keep_open = true;
  place_next_window("Opening Preparedness Analysis", true);
  if (ImGui::Begin("Opening Preparedness Analysis", &keep_open, kDialogFlags)) {
    ImGui::TextUnformatted("Select the side to analyze for opening preparedness:");
    // The radio buttons write straight into the picker, so the chosen side lasts from frame to
    // frame.
    side_radio("White", 0, picker.side, drawn);
    ImGui::SameLine();
    side_radio("Black", 1, picker.side, drawn);
    if (picker.notice) ImGui::TextColored(kNoticeColour, "%s", picker.notice->c_str());
    ImGui::Separator();
    // A notice disables the button, so no answer can come back while the reason against the
    // analysis is on display.
    if (recorded_button(drawn, "Analyze", "Analyze", !picker.notice)) answer = picker.side;
    ImGui::SameLine();
    if (recorded_button(drawn, "Cancel", "Cancel")) keep_open = false;
  }
  ImGui::End();
  // An answer only lowers the open flag, while a dismissal goes through the picker's own close().
  if (answer) picker.open = false;
  if (!keep_open) picker.close();
  return answer;
}

std::optional<BulkImportState> show_bulk_import_window(std::optional<BulkImportState>& bulk, DrawnItems& drawn) {
  // The optional itself is the open flag: a value means the window shows, and resetting it closes
  // the window.
  if (!bulk) return std::nullopt;
  static constexpr const char* kSides[] = {"White", "Black", "Both"};
  std::optional<BulkImportState> answer;
  bool keep_open = true;
  place_next_window("Bulk Import to Openings", true);
  if (ImGui::Begin("Bulk Import to Openings", &keep_open, kDialogFlags)) {
    ImGui::Text("This will import %zu lines to the Opening Database.", bulk->line_count);
    space(8.0f);
    // This must come before the side indexes kSides, which has three entries: a side of 7 would
    // read past the end, and becomes 2, "Both".
    if (bulk->side > 2) bulk->side = 2;
    ImGui::SetNextItemWidth(160.0f);
    if (ImGui::BeginCombo("Color", kSides[bulk->side])) {
      for (std::uint8_t side = 0; side < 3; ++side) {
        if (ImGui::Selectable(kSides[side], bulk->side == side)) bulk->side = side;
        // These entries exist only in frames where the combo's list is open.
        record_last_item(drawn, std::string("side:") + kSides[side]);
      }
      ImGui::EndCombo();
    }
    record_last_item(drawn, "Color");
    ImGui::TextUnformatted("Opening name:");
    ImGui::SetNextItemWidth(320.0f);
    ImGui::InputText("##bulk_opening_name", &bulk->opening_name);
    record_last_item(drawn, "Opening name");
    ImGui::TextUnformatted("Variation:");
    ImGui::SetNextItemWidth(320.0f);
    ImGui::InputText("##bulk_variation_name", &bulk->variation_name);
    record_last_item(drawn, "Variation");
    space(8.0f);
    ImGui::Separator();
    // The whole state is copied, because the reset after End destroys the original.
    if (recorded_button(drawn, "Import", "Import")) answer = *bulk;
    ImGui::SameLine();
    if (recorded_button(drawn, "Cancel", "Cancel")) keep_open = false;
  }
  ImGui::End();
  if (answer || !keep_open) bulk.reset();
  return answer;
}

std::optional<TreeImport> import_chosen_lines(const BulkImportState& chosen, DatabaseManager& manager,
                                              const game::GameNode& root, ToolbarState& toolbar) {
  // This text stands while the answers are awaited; a refusal below replaces it in the same call.
  toolbar.set_status("Importing " + std::to_string(chosen.line_count) + " lines to Opening Database...", false);
  const auto name_or_none = [](const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
  };
  // The window has already limited the side, but the cast relies on 0 to 2, so the limit is
  // repeated for any other caller.
  const auto side = static_cast<game::LineSide>(std::min<std::uint8_t>(chosen.side, 2));
  auto import = import_game_tree_to_openings(manager, root, name_or_none(chosen.opening_name), side,
                                             name_or_none(chosen.variation_name));
  if (!import) {
    // The error goes through import_status, as the final outcome does in finish_tree_import, so
    // both are worded in one place.
    const ImportStatus status = import_status(std::unexpected(import.error()));
    toolbar.set_status(status.text, status.is_error);
    return std::nullopt;
  }
  // Success here means only that the lines were sent. The caller must keep the returned import
  // until its answers are in.
  return std::move(*import);
}

bool finish_tree_import(TreeImport& import, DatabaseManager& manager, ToolbarState& toolbar) {
  // While answers are outstanding the status line is left alone, and the caller tries again later
  // with the same import.
  if (!take_tree_import_answers(import, manager)) return false;
  const ImportStatus status = import_status(import.outcome);
  toolbar.set_status(status.text, status.is_error);
  return true;
}

}  // namespace morvex::app
