/*
 * Draws centred text and a busy spinner for the tabs, and forwards button recording to the panel's
 * own drawn_items list.
 */
#include "app/ui/widgets/tab_widgets.h"

#include <algorithm>
#include <utility>

namespace morvex::app {

void centered_text(std::string_view text, float size) {
  const float font_size = size > 0.0f ? size : ImGui::GetFontSize();
  ImFont* font = ImGui::GetFont();
  // At least one pixel keeps the wrap width positive in a collapsed panel.
  const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const float start_x = ImGui::GetCursorPosX();
  const float scale = font_size / font->FontSize;
  // A text wider than the panel breaks at words; every line is centred on
  // its own, so a narrow dock shows the whole sentence.
  const char* begin = text.data();
  const char* const end = text.data() + text.size();
  // The loop below draws nothing for an empty text, so this keeps its line height.
  if (begin == end) ImGui::Dummy(ImVec2(0.0f, font_size));
  while (begin < end) {
    const char* stop = font->CalcWordWrapPositionA(scale, begin, end, avail);
    if (stop == begin) {  // one glyph wider than the panel: it gets a line of its own
      // Without this step the loop would never advance. Continuation bytes are taken along so that
      // a UTF-8 character is not split.
      ++stop;
      while (stop < end && (static_cast<unsigned char>(*stop) & 0xC0) == 0x80) ++stop;
    }
    const std::string_view line(begin, static_cast<std::size_t>(stop - begin));
    // Trailing spaces are dropped before measuring, as they would push the line off centre.
    const std::size_t last = line.find_last_not_of(' ');
    const std::string_view shown = line.substr(0, last == std::string_view::npos ? 0 : last + 1);
    const float width = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
    // A 60 px line in 100 px starts 20 px in.
    ImGui::SetCursorPosX(start_x + std::max(0.0f, (avail - width) * 0.5f));
    sized_text(shown, font_size);
    begin = stop;
    while (begin < end && (*begin == ' ' || *begin == '\n')) ++begin;
  }
}

void spinner() {
  const float size = ImGui::GetTextLineHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Drawing through the draw list does not move the cursor, so this reserves the space.
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 centre(at.x + size * 0.5f, at.y + size * 0.5f);
  // At 6 radians a second a turn takes about 1.05 seconds; the arc spans 4.2 radians, about 240
  // degrees.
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
