#include "app/ui/database/database_panel_widgets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/ui/widgets/tab_widgets.h"

namespace morvex::app {

ImVec4 tone_colour(StatusTone tone) {
  switch (tone) {
    case StatusTone::Success: return kSuccessText;
    case StatusTone::Warning: return kWarningText;
    case StatusTone::Failure: return kFailureText;
    case StatusTone::FailureDetail: return kFailureDetailText;
    case StatusTone::Secondary: break;
  }
  return kSecondaryText;
}

void record_item(DatabasePanelWidgets* widgets, const std::string& key) {
  if (widgets == nullptr) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  widgets->items[key] = Rect::from_min_max(Pos2{min.x, min.y}, Pos2{max.x, max.y});
}

namespace {

// `text` with its lines broken at blanks to fit `width`: ImGui also breaks
// after a comma, which would split a count such as "100,000" over two lines.
// A word wider than the whole line is left to ImGui's own wrapping.
std::string broken_at_blanks(std::string_view text, float width) {
  std::string out;
  out.reserve(text.size() + 8);
  const float blank = ImGui::CalcTextSize(" ").x;
  float line = 0.0f;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of(" \n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    const float word_width = ImGui::CalcTextSize(word.data(), word.data() + word.size()).x;
    if (line > 0.0f && line + blank + word_width > width) {
      out += '\n';
      line = 0.0f;
    } else if (at > 0 && text[at - 1] == ' ') {
      out += ' ';
      line += blank;
    }
    out += word;
    line += word_width;
    if (end == text.size()) break;
    if (text[end] == '\n') {
      out += '\n';
      line = 0.0f;
    }
    at = end + 1;
  }
  return out;
}

}  // namespace

// Long texts (paths, error messages, notices) wrap at the panel's right
// edge rather than run out of sight in a narrow dock.
void coloured_text(std::string_view text, const ImVec4& colour) {
  const std::string lines = broken_at_blanks(text, ImGui::GetContentRegionAvail().x);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(lines.data(), lines.data() + lines.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void small_text(std::string_view text, const ImVec4& colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  sized_text(text, ImGui::GetFontSize() * kSmallTextScale);
  ImGui::PopStyleColor();
}

void status_line(const StatusLineView& line) {
  if (line.indent > 0.0f) {
    ImGui::Dummy(ImVec2(line.indent, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
  }
  ImGui::PushStyleColor(ImGuiCol_Text, tone_colour(line.tone));
  if (line.headline) {
    strong_wrapped_text(line.text);
  } else {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(line.text.c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::PopStyleColor();
}

void same_line_if_fits(float width) {
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const float next = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
  if (next + width <= right) ImGui::SameLine();
}

float button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

void full_width_bar(float fraction, const std::string& overlay) {
  ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 0.0f), overlay.c_str());
}

void animated_bar() {
  // A bar standing at 0 with a band that sweeps across it once a second and
  // a half, so the user sees the import alive while its size is unknown.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::ProgressBar(0.0f, ImVec2(-FLT_MIN, 0.0f), "");
  const ImVec2 max = ImGui::GetItemRectMax();
  const float width = max.x - at.x;
  const float band = width * 0.2f;
  const float phase = static_cast<float>(std::fmod(ImGui::GetTime() / 1.5, 1.0));
  const float left = at.x + (width + band) * phase - band;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(std::max(at.x, left), at.y + 1.0f),
                                            ImVec2(std::min(max.x, left + band), max.y - 1.0f),
                                            ImGui::GetColorU32(ImGuiCol_PlotHistogram), 2.0f);
}

}  // namespace morvex::app
