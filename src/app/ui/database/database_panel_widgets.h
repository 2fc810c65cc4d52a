#pragma once
// Drawing helpers of the Database tab and its windows: the fixed colours,
// small text, full-width bars, framed notes, and the record of where the
// controls were drawn (read by the tests and the window tests' clicks).

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/database/import_status.h"
#include "app/model/dock_state.h"
#include "imgui.h"

namespace morvex::app {

// Where the panel's controls were drawn in the last frame, by key
// ("tab/0", "tab_close/0", "import_pgn", "import_cancel", …).
struct DatabasePanelWidgets {
  std::map<std::string, Rect> items;
  std::optional<Rect> at(const std::string& key) const {
    const auto it = items.find(key);
    if (it == items.end()) return std::nullopt;
    return it->second;
  }
  void clear() { items.clear(); }
};

// An 8-bit RGB colour, opaque unless `alpha` says otherwise.
inline ImVec4 rgb(int red, int green, int blue, int alpha = 255) {
  return ImVec4(static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                static_cast<float>(blue) / 255.0f, static_cast<float>(alpha) / 255.0f);
}

inline const ImVec4 kSecondaryText = rgb(160, 160, 160);
inline const ImVec4 kSuccessText = rgb(100, 200, 100);
inline const ImVec4 kWarningText = rgb(230, 180, 50);
inline const ImVec4 kFailureText = rgb(220, 80, 80);
inline const ImVec4 kFailureDetailText = rgb(220, 120, 120);
inline const ImVec4 kErrorRed = rgb(255, 100, 100);
inline constexpr float kSmallTextScale = 0.85f;

ImVec4 tone_colour(StatusTone tone);

// Records the last drawn item under `key` (nothing without a record).
void record_item(DatabasePanelWidgets* widgets, const std::string& key);

// Text in a colour; small text is drawn at kSmallTextScale of the font.
void coloured_text(std::string_view text, const ImVec4& colour);
void small_text(std::string_view text, const ImVec4& colour = kSecondaryText);
// One outcome line with its indent and tone (headlines in the strong style).
void status_line(const StatusLineView& line);

// Continues the row with an item `width` points wide when it fits in the
// panel; otherwise the item starts the next line, so that a narrow panel
// never hides a button past its right edge.
void same_line_if_fits(float width);
// The width of a button labelled `label` (the text up to "##").
float button_width(const char* label);

// A progress bar as wide as the space left, with `overlay` written on it.
// An animated bar moves a band across, to show that work goes on when no
// fraction is known.
void full_width_bar(float fraction, const std::string& overlay);
void animated_bar();

// A framed area with a fill, margins 8 × 4 points and corner radius 4,
// whose contents `draw` lays out.
template <class Draw>
void framed_note(const ImVec4& fill, Draw&& draw) {
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->ChannelsSplit(2);
  painter->ChannelsSetCurrent(1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + 8.0f, start.y + 4.0f));
  ImGui::BeginGroup();
  draw();
  ImGui::EndGroup();
  const ImVec2 end = ImGui::GetItemRectMax();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  painter->ChannelsSetCurrent(0);
  painter->AddRectFilled(start, ImVec2(std::max(right, end.x + 8.0f), end.y + 4.0f), ImGui::GetColorU32(fill), 4.0f);
  painter->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(start.x, end.y + 4.0f));
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

}  // namespace morvex::app
