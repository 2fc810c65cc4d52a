/*
 * Draws the profiles window and the save-profile row with ImGui and collects what the user chose.
 * The window changes only its own edit state in the panel; a change to the profile list or a slot
 * leaves as the single action in the result, so the list stays fixed while its rows are drawn. The
 * first choice made in a frame wins, which is why the later buttons test that no action is set.
 * The save-profile row differs: it stores the profile directly through save_profile_from_row.
 */
#include "app/ui/engine/engine_profiles_window.h"

#include <algorithm>
#include <string>

#include "app/ui/app.h"
#include "app/ui/engine/engine_panel_logic.h"
#include "app/ui/widgets/tab_widgets.h"
#include "imgui.h"
#include "util/unicode.h"

namespace morvex::app {

namespace {

const ImVec4 kConfirmYellow(1.0f, 1.0f, 0.0f, 1.0f);
constexpr float kProfileListMaxHeight = 250.0f;
// Used both to place a row's contents and to estimate the list's height, so the two stay in step.
constexpr float kGroupMargin = 6.0f;

// A single-line text field bound to a std::string (grows as typed).
bool string_field(const char* id, std::string& text, float width, ImGuiInputTextFlags flags = 0) {
  ImGui::SetNextItemWidth(width);
  // The buffer size is the capacity plus one because a std::string also keeps room for the
  // terminator. When the text outgrows it, ImGui calls back before writing further.
  return ImGui::InputText(
      id, text.data(), text.capacity() + 1, flags | ImGuiInputTextFlags_CallbackResize,
      [](ImGuiInputTextCallbackData* data) {
        if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
          auto* target = static_cast<std::string*>(data->UserData);
          target->resize(static_cast<std::size_t>(data->BufTextLen));
          // The resize may have moved the string's storage, so ImGui must be given the new pointer
          // or it would go on writing to the old one.
          data->Buf = target->data();
        }
        return 0;
      },
      &text);
}

// Enter while the field loses focus commits, like the button next to it.
bool committed_by_enter() { return ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)); }

void slot_line(const char* label, const engine::EngineSession& session) {
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
  strong_text(session.profile_name() ? *session.profile_name() : std::string("None"));
}

// One saved profile in its group box; may choose the frame's action.
void profile_row(AppState& state, std::size_t index, std::optional<ProfileAction>& action) {
  EnginePanelState& panel = state.engine_panel;
  const settings::EngineProfile& profile = state.profiles[index];
  // The keys contain the index, for example "profile 2:Activate", so equal buttons of different
  // rows can be told apart.
  const std::string prefix = "profile " + std::to_string(index) + ":";
  // Every row uses the same labels, and ImGui derives widget identity from them; the pushed index
  // keeps the rows' buttons separate. It needs the matching PopID at the end.
  ImGui::PushID(static_cast<int>(index));
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(start.x + kGroupMargin, start.y + kGroupMargin));
  ImGui::BeginGroup();
  // The editor is tied to a profile's name, not its index, so it stays with its profile if the
  // list shifts. An empty target matches no row.
  if (panel.profile_rename_target == profile.name) {
    ImGui::TextUnformatted("New name:");
    ImGui::SameLine();
    string_field("##rename", panel.profile_rename_text, 160.0f);
    // Asks about the most recent item, so it has to run before the buttons are drawn.
    const bool enter = committed_by_enter();
    ImGui::SameLine();
    const bool commit = recorded_button(panel, prefix + "\u2713", "\u2713");
    ImGui::SameLine();
    const bool cancel = recorded_button(panel, prefix + "\u2717", "\u2717");
    // Without the action test, commit_profile_rename could close the editor while its rename was
    // dropped in favour of an earlier choice. A refused name returns no action and leaves the
    // editor open.
    if ((commit || enter) && !action) {
      action = commit_profile_rename(panel, state.profiles);
    } else if (cancel) {
      panel.profile_rename_target.reset();
      panel.profile_rename_text.clear();
    }
  } else {
    strong_text(profile.name);
    if (state.default_profile == profile.name) {
      ImGui::SameLine();
      ImGui::TextUnformatted("\u2B50 (Default)");
    }
    ImGui::SameLine();
    ImGui::Text("(%s)", profile.engine_path.c_str());
    const EngineSlot choice = panel.profile_slot_choice;
    if (recorded_button(panel, prefix + "Activate", "Activate") && !action)
      action = profile_action::Activate{index, choice};
    ImGui::SameLine();
    if (recorded_button(panel, prefix + "Set as Default", "Set as Default") && !action)
      action = profile_action::SetDefault{profile.name};
    ImGui::SameLine();
    if (recorded_button(panel, prefix + "Rename", "Rename")) {
      // Only panel state changes, so no action is needed. Starting here replaces a rename that was
      // open on another row, along with its text.
      panel.profile_rename_target = profile.name;
      panel.profile_rename_text = profile.name;
    }
    ImGui::SameLine();
    // Update takes its MultiPV count from the chosen slot's session, so it needs a loaded engine;
    // apply_profile_action checks this again.
    const bool slot_loaded = state.slot(choice).state() != engine::EngineState::Idle;
    if (recorded_button(panel, prefix + "Update", "Update", slot_loaded) && !action)
      action = profile_action::Update{profile.name, choice};
    ImGui::SameLine();
    // Only remembers the name; nothing is removed until the question below the list is confirmed.
    if (recorded_button(panel, prefix + "Delete", "Delete")) panel.profile_pending_delete = profile.name;
  }
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + kGroupMargin;
  // The frame comes last because the row's height is known only once its group has ended.
  ImGui::GetWindowDrawList()->AddRect(start, ImVec2(start.x + width, bottom), ImGui::GetColorU32(ImGuiCol_Border),
                                      ImGui::GetStyle().FrameRounding);
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom + ImGui::GetStyle().ItemSpacing.y));
  // An empty item makes ImGui count the moved cursor position as content, so the list's scroll
  // range includes the gap below the row.
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  ImGui::PopID();
}

}  // namespace

ProfilesWindowResult show_engine_profiles_content(AppState& state) {
  EnginePanelState& panel = state.engine_panel;
  ProfilesWindowResult result;
  heading_text("Active Profiles");
  slot_line("Slot A:", state.engine_a);
  slot_line("Slot B:", state.engine_b);

  ImGui::Separator();
  ImGui::TextUnformatted("Activate on:");
  ImGui::SameLine();
  if (ImGui::RadioButton("Slot A", panel.profile_slot_choice == EngineSlot::A))
    panel.profile_slot_choice = EngineSlot::A;
  record_last_item(panel, "profiles:Slot A");
  ImGui::SameLine();
  if (ImGui::RadioButton("Slot B", panel.profile_slot_choice == EngineSlot::B))
    panel.profile_slot_choice = EngineSlot::B;
  record_last_item(panel, "profiles:Slot B");

  ImGui::Separator();
  heading_text("Saved Profiles");
  if (state.profiles.empty()) {
    ImGui::TextUnformatted("No saved profiles.");
  } else {
    // As tall as the list, at most 250 points; scrolls beyond.
    const ImGuiStyle& style = ImGui::GetStyle();
    // An estimate of one row from the current style. If the text line took 21, the frame 23 and
    // the spacing 4, a row would be 21 + 23 + 12 + 4 = 60: three rows want 184, while five want
    // 304 and are held at 250.
    const float row = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeight() + 2.0f * kGroupMargin +
                      style.ItemSpacing.y;
    const float wanted = row * static_cast<float>(state.profiles.size()) + style.ItemSpacing.y;
    ImGui::BeginChild("saved_profiles", ImVec2(0.0f, std::min(kProfileListMaxHeight, wanted)), false);
    for (std::size_t i = 0; i < state.profiles.size(); ++i) profile_row(state, i, result.action);
    ImGui::EndChild();
  }

  // Drawn after the list, so the question appears in the same frame as the click on Delete. It
  // stays until confirmed or cancelled.
  if (panel.profile_pending_delete) {
    ImGui::Separator();
    ImGui::TextColored(kConfirmYellow, "Delete profile '%s'? Are you sure?", panel.profile_pending_delete->c_str());
    if (recorded_button(panel, "profiles:Confirm", "Confirm") && !result.action)
      result.action = profile_action::ConfirmDelete{*panel.profile_pending_delete};
    ImGui::SameLine();
    if (recorded_button(panel, "profiles:Cancel", "Cancel") && !result.action)
      result.action = profile_action::CancelDelete{};
  }

  ImGui::Separator();
  heading_text("Save Current as Profile");
  ImGui::TextUnformatted("Name:");
  ImGui::SameLine();
  string_field("##new_profile_name", panel.new_profile_name, 200.0f);
  record_last_item(panel, "profiles:Name");
  ImGui::SameLine();
  // A name of spaces alone counts as empty, as it does in apply_profile_action. The slot is the
  // one picked by the radio buttons above, which serve both activating and saving.
  const bool can_save = !util::trim_white_space(panel.new_profile_name).empty() &&
                        state.slot(panel.profile_slot_choice).state() != engine::EngineState::Idle;
  if (recorded_button(panel, "profiles:Save", "Save", can_save) && !result.action)
    result.action = profile_action::SaveCurrent{panel.profile_slot_choice};

  ImGui::Separator();
  // Close only when nothing else was chosen in the same frame.
  result.close_requested = recorded_button(panel, "profiles:Close", "Close") && !result.action;
  return result;
}

bool show_save_profile_row(AppState& state) {
  EnginePanelState& panel = state.engine_panel;
  ImGui::TextUnformatted("Profile name:");
  ImGui::SameLine();
  string_field("##save_profile_name", panel.save_profile_name, 200.0f);
  record_last_item(panel, "save row:Name");
  // Read before the checkbox is drawn, since afterwards the latest item would no longer be the
  // name field.
  const bool enter = committed_by_enter();
  ImGui::SameLine();
  ImGui::Checkbox("Set as default", &panel.save_profile_set_default);
  record_last_item(panel, "save row:Set as default");
  ImGui::SameLine();
  const bool confirm = recorded_button(panel, "save row:Confirm", "Confirm");
  if (!confirm && !enter) return false;
  // A refused name also gives false, and the row stays open with its text for correction.
  return save_profile_from_row(state);
}

}  // namespace morvex::app
