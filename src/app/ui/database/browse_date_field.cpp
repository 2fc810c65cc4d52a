// The date field of the browser's filter row: a free text and a calendar
// popup that only helps to type it.

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/browser/browse_texts.h"
#include "app/ui/database/browser_view.h"
#include "app/ui/database/browse_widgets.h"
#include "imgui.h"
#include "imgui_stdlib.h"

namespace morvex::app {

namespace {

// The month the calendar shows when its memory holds none.
constexpr int kDefaultYear = 2024;
constexpr int kDefaultMonth = 1;

// The shown year and month live in the memory of the panel's window under
// keys made in the panel's scope: the popup is a window of its own, whose
// memory and id scope differ, so it is given both.
struct ShownMonthMemory {
  ImGuiStorage* storage = nullptr;
  ImGuiID year_id = 0;
  ImGuiID month_id = 0;
};

void date_picker_popup(const ShownMonthMemory& shown, std::string& text, const std::string& id, BrowsePanel* drawn) {
  const auto note = [&](std::string key) {
    if (drawn) browse_ui::note(*drawn, std::move(key));
  };
  ImGuiStorage* memory = shown.storage;
  const ImGuiID year_id = shown.year_id;
  const ImGuiID month_id = shown.month_id;
  std::int32_t year = memory->GetInt(year_id, kDefaultYear);
  std::uint32_t month = static_cast<std::uint32_t>(memory->GetInt(month_id, kDefaultMonth));
  // The highlighted day follows the text, read again every frame.
  const std::uint32_t highlighted = parse_date_text(text).day;

  if (ImGui::ArrowButton("##previous_year", ImGuiDir_Left)) --year;
  note("previous_year");
  ImGui::SameLine();
  ImGui::Text("%d", year);
  ImGui::SameLine();
  if (ImGui::ArrowButton("##next_year", ImGuiDir_Right)) ++year;
  note("next_year");
  ImGui::Separator();

  ImGui::TextUnformatted("Month:");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
  if (ImGui::BeginTable((id + "_month_grid").c_str(), 4)) {
    for (std::uint32_t m = 1; m <= 12; ++m) {
      ImGui::TableNextColumn();
      if (ImGui::Selectable(std::string(month_abbreviation(m)).c_str(), m == month, ImGuiSelectableFlags_DontClosePopups))
        month = m;
      note("month:" + std::to_string(m));
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::Separator();

  ImGui::TextUnformatted("Day:");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, 2.0f));
  if (ImGui::BeginTable((id + "_day_grid").c_str(), 7)) {
    const std::uint32_t days = days_in_month(year, month);
    for (std::uint32_t day = 1; day <= days; ++day) {
      ImGui::TableNextColumn();
      char label[16];
      std::snprintf(label, sizeof label, "%2u", day);
      const bool picked = ImGui::Selectable(label, day == highlighted);
      note("day:" + std::to_string(day));
      if (picked) {
        text = format_calendar_date(year, month, day);
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::Separator();
  const bool clear = ImGui::Button("Clear");
  note("clear");
  if (clear) {
    text.clear();
    ImGui::CloseCurrentPopup();
  }
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) ImGui::CloseCurrentPopup();
  memory->SetInt(year_id, year);
  memory->SetInt(month_id, static_cast<int>(month));
}

}  // namespace

void date_input(const char* id, std::string& text, const char* label, BrowsePanel* drawn) {
  const std::string field(id);
  const std::string popup_id = "date_picker_popup_" + field;
  const ShownMonthMemory shown{ImGui::GetStateStorage(), ImGui::GetID((field + "_year").c_str()),
                                ImGui::GetID((field + "_month").c_str())};
  ImGui::PushID(id);
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
  // 90 points, or what the hint needs in the interface font.
  ImGui::SetNextItemWidth(
      std::max(90.0f, ImGui::CalcTextSize("YYYY.MM.DD").x + ImGui::GetStyle().FramePadding.x * 2.0f + 2.0f));
  ImGui::InputTextWithHint("##date_text", "YYYY.MM.DD", &text);
  ImGui::SameLine();
  const std::string button = text.empty() ? "\xF0\x9F\x93\x85 Select\xE2\x80\xA6" : "\xF0\x9F\x93\x85 " + text;
  // A press outside an open popup closes it before the button sees the
  // press, so "was it open" is taken from the frame before the press: the
  // click that closes the popup must not open it again.
  ImGuiStorage* state = ImGui::GetStateStorage();
  const ImGuiID open_before = ImGui::GetID("##open_before");
  const ImGuiID closing_press = ImGui::GetID("##closing_press");
  const bool clicked = ImGui::Button((button + "##calendar").c_str());
  if (drawn) browse_ui::note(*drawn, "calendar:" + field);
  if (ImGui::IsItemActivated()) state->SetBool(closing_press, state->GetBool(open_before, false));
  if (clicked) {
    // Every click takes the shown month from the text, also the closing one.
    const CalendarDate date = parse_date_text(text);
    shown.storage->SetInt(shown.year_id, date.year);
    shown.storage->SetInt(shown.month_id, static_cast<int>(date.month));
    if (!state->GetBool(closing_press, false) && !ImGui::IsPopupOpen(popup_id.c_str()))
      ImGui::OpenPopup(popup_id.c_str());
  }
  const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
  ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
  ImGui::SetNextWindowSizeConstraints(ImVec2(220.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  const bool open = ImGui::BeginPopup(popup_id.c_str());
  if (open) {
    date_picker_popup(shown, text, field, drawn);
    ImGui::EndPopup();
  }
  state->SetBool(open_before, open && ImGui::IsPopupOpen(popup_id.c_str()));
  ImGui::PopID();
}

}  // namespace morvex::app
