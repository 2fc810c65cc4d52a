/*
 * Draws one row from left to right: a running scan's progress or else its outcome message, then
 * the status line. The dismiss buttons clear the toolbar's texts here, while a click on Cancel is
 * only returned for the caller to act on. Button rectangles are read straight after each button,
 * since ImGui reports only the last item.
 */
#include "app/ui/toolbar_row.h"

#include <string>

#include "imgui.h"

namespace morvex::app {

namespace {

constexpr const char* kCancelLabel = "\xE2\x8F\xB9 Cancel";    // ⏹ Cancel

// A vertical separator between parts of the row.
void row_separator() {
  ImGui::SameLine();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetFrameHeight();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y), ImVec2(p.x, p.y + h), ImGui::GetColorU32(ImGuiCol_Separator));
  // AddLine only paints and takes no space; the Dummy reserves the line's place so the next item
  // does not cover it.
  ImGui::Dummy(ImVec2(1.0f, h));
  ImGui::SameLine();
}

void coloured_label(const std::string& text, ImU32 colour) {
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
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
  // An old outcome message stays hidden while a run is in progress.
  if (!run || !run->in_progress()) {
    if (toolbar.tactics_message) {
      row_separator();
      coloured_label(*toolbar.tactics_message, kTacticsTextColor);
      ImGui::SameLine();
      // The "##" suffixes keep this button and the status one apart, as ImGui would otherwise
      // derive the same ID from their equal labels.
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
    coloured_label(*toolbar.status, toolbar.status_is_error ? kStatusErrorColor : kStatusSuccessColor);
    ImGui::SameLine();
    if (ImGui::SmallButton("\xE2\x9C\x95##status")) toolbar.status.reset();
    result.dismiss_status = last_item_rect();
  }
  return result;
}

}  // namespace morvex::app
