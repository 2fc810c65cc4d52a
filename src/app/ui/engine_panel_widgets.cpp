/*
 * Draws text at chosen sizes and weights and a spinner straight into the window's draw list, and
 * forwards item records. The text helpers all end in text_at_size, which reserves the drawn area
 * with a Dummy so that SameLine and later items line up. The recording functions pass the panel's
 * drawn_items to overloads that work on that list.
 */
#include "app/ui/engine_panel_widgets.h"

#include <algorithm>
#include <utility>

namespace morvex::app {

namespace {

void text_at_size(std::string_view text, float size, bool strong) {
  ImFont* font = ImGui::GetFont();
  const float font_size = size > 0.0f ? size : ImGui::GetFontSize();
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const ImVec2 extent = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, begin, end);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddText(font, font_size, at, colour, begin, end);
  // A second pass half a point to the right thickens the strokes; the Dummy below is one point
  // wider to cover it.
  if (strong) draw->AddText(font, font_size, ImVec2(at.x + 0.5f, at.y), colour, begin, end);
  ImGui::Dummy(ImVec2(extent.x + (strong ? 1.0f : 0.0f), extent.y));
}

}  // namespace

void strong_text(std::string_view text) { text_at_size(text, 0.0f, true); }

void heading_text(std::string_view text) { text_at_size(text, ImGui::GetFontSize() * 1.15f, true); }

void sized_text(std::string_view text, float size) { text_at_size(text, size, false); }

void centered_text(std::string_view text, float size) {
  const float font_size = size > 0.0f ? size : ImGui::GetFontSize();
  const float width =
      ImGui::GetFont()->CalcTextSizeA(font_size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
  const float avail = ImGui::GetContentRegionAvail().x;
  // With 300 points available, a text of 100 moves right by 100. One wider than the space starts
  // at the left, as max stops a negative shift.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) * 0.5f));
  text_at_size(text, font_size, false);
}

void spinner() {
  const float size = ImGui::GetTextLineHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 centre(at.x + size * 0.5f, at.y + size * 0.5f);
  // The angle comes from the clock at 6 radians a second, nearly one turn, so no state is kept
  // between frames.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->PathClear();
  painter->PathArcTo(centre, size * 0.4f, start, start + 4.2f, 16);
  painter->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

void record_last_item(EnginePanelState& panel, std::string key, bool enabled) {
  record_last_item(panel.drawn_items, std::move(key), enabled);
}

bool recorded_button(EnginePanelState& panel, std::string key, const char* label, bool enabled) {
  return recorded_button(panel.drawn_items, std::move(key), label, enabled);
}

}  // namespace morvex::app
