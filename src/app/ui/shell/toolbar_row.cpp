#include "app/ui/shell/toolbar_row.h"

#include <algorithm>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"

namespace morvex::app {

namespace {

constexpr const char* kCancelLabel = "\xE2\x8F\xB9 Cancel";    // ⏹ Cancel

// A vertical separator between parts of the row.
void row_separator() {
  ImGui::SameLine();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFrameHeight();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y), ImVec2(p.x, p.y + h), ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(1.0f, h));
  ImGui::SameLine();
}

void coloured_label(const std::string& text, ImU32 colour) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

constexpr const char* kReportLabel = "Report\xE2\x80\xA6##status";

// The width a small button with `label` takes after the item before it.
float small_button_after(const char* label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImGui::CalcTextSize(label, nullptr, true).x + style.FramePadding.x * 2.0f + style.ItemSpacing.x;
}

// A text on one line of the row that leaves room for the "✕" after it (and
// "Report…" when `with_report`): when the window is too narrow for all of
// it, it is cut with "…" and the whole text shows while the pointer rests
// on it.
void dismissable_label(const std::string& text, ImU32 colour, bool with_report = false) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float dismiss = small_button_after("\xE2\x9C\x95") + (with_report ? small_button_after(kReportLabel) : 0.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  const float width = std::clamp(right - dismiss - at.x, 0.0f, size.x);
  const float y = at.y + style.FramePadding.y;
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(at.x, y), ImVec2(at.x + width, y + size.y),
                            at.x + width, at.x + width, text.c_str(), nullptr, &size);
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(width, ImGui::GetFrameHeight()));
  if (width < size.x && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

Rect last_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return Rect{{a.x, a.y}, {b.x, b.y}};
}

}  // namespace

ToolbarRowResult show_toolbar_row(ToolbarState& toolbar, const std::optional<TacticsRunView>& run) {
  ToolbarRowResult result;
  // Something to keep the row's height when it shows nothing.
  ImGui::Dummy(ImVec2(0.0f, ImGui::GetFrameHeight()));
  if (!run || !run->in_progress()) {
    if (toolbar.tactics_message) {
      row_separator();
      dismissable_label(*toolbar.tactics_message, kTacticsTextColor);
      ImGui::SameLine();
      if (ImGui::SmallButton("\xE2\x9C\x95##tactics")) toolbar.tactics_message.reset();
      result.dismiss_message = last_item_rect();
    }
  } else {
    const ScanProgress progress = scan_progress(*run);
    row_separator();
    ImGui::ProgressBar(progress.fraction, ImVec2(kScanBarWidth, 0.0f), progress.text.c_str());
    if (run->puzzles_found > 0) {
      ImGui::SameLine();
      coloured_label(std::to_string(run->puzzles_found) + " puzzles", kTacticsTextColor);
    }
    ImGui::SameLine();
    result.cancel = ImGui::Button(kCancelLabel);
    result.cancel_button = last_item_rect();
  }
  if (toolbar.status) {
    ImGui::SameLine();
    dismissable_label(*toolbar.status, toolbar.status_is_error ? kStatusErrorColor : kStatusSuccessColor,
                      toolbar.status_has_report);
    if (toolbar.status_has_report) {
      ImGui::SameLine();
      result.open_report = ImGui::SmallButton(kReportLabel);
      result.report_button = last_item_rect();
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("\xE2\x9C\x95##status")) toolbar.status.reset();
    result.dismiss_status = last_item_rect();
  }
  return result;
}

}  // namespace morvex::app
