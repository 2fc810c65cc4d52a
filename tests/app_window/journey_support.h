#pragma once
// Helpers of the user journeys in the real window: finding a widget on the
// screen the way a user's eye does (here: by moving the pointer over the
// area until ImGui reports the widget under it), moves on the board, and
// frames until the databases have answered.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/board/board_panel.h"
#include "app_window/window_driver.h"
#include "database/services/worker_messages.h"
#include "imgui.h"
#include "imgui_internal.h"

namespace morvex::app::testing {

inline constexpr chess::Square square_named(std::string_view name) {
  return static_cast<chess::Square>((name[1] - '1') * 8 + (name[0] - 'a'));
}

// Drags a piece from one square to another with the mouse.
inline void drag_piece(WindowDriver& driver, std::string_view from, std::string_view to) {
  const auto geometry = drawn_board_geometry();
  if (!geometry) return;
  const Point a = geometry->square_center(square_named(from));
  const Point b = geometry->square_center(square_named(to));
  driver.drag(a.x, a.y, b.x, b.y);
}

// The ImGui window of the last frame whose name contains `part` (the
// outermost one: a child window's name holds its parent's).
inline ImGuiWindow* drawn_window(std::string_view part) {
  ImGuiWindow* found = nullptr;
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (!window->Active || std::string_view(window->Name).find(part) == std::string_view::npos) continue;
    if (!found || std::string_view(window->Name).size() < std::string_view(found->Name).size()) found = window;
  }
  return found;
}

// The ids a widget labelled `label` has in each window drawn in the last
// frame (a widget's id is its label hashed within its window).
inline std::vector<ImGuiID> ids_of(std::string_view label) {
  std::vector<ImGuiID> ids;
  const std::string text(label);
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    if (window->Active) ids.push_back(window->GetIDNoKeepAlive(text.c_str()));
  return ids;
}

// Where to look for a widget: an area of a window (screen points), the
// spacing of the points tried, and whether to go up from the bottom.
struct WidgetSearch {
  ImRect area;
  float step_x = 10.0f;
  float step_y = 6.0f;
  bool from_bottom = false;
};

// Moves the pointer over the area row by row (one frame per point) until
// ImGui reports the widget labelled `label` under it; gives that point.
inline std::optional<ImVec2> find_widget(WindowDriver& driver, std::string_view label, const WidgetSearch& search) {
  const std::vector<ImGuiID> wanted = ids_of(label);
  int wx = 0, wy = 0;
  glfwGetWindowPos(driver.window().handle(), &wx, &wy);
  const ImRect& a = search.area;
  const int rows = static_cast<int>((a.Max.y - a.Min.y) / search.step_y);
  for (int row = 0; row < rows; ++row) {
    const float y = search.from_bottom ? a.Max.y - search.step_y * (static_cast<float>(row) + 0.5f)
                                       : a.Min.y + search.step_y * (static_cast<float>(row) + 0.5f);
    for (float x = a.Min.x + search.step_x * 0.5f; x < a.Max.x; x += search.step_x) {
      driver.input().move(wx + static_cast<int>(x), wy + static_cast<int>(y));
      driver.frames(1);
      // The pointer ImGui saw this frame (X events may arrive a frame late)
      // and the widget under it.
      const ImGuiID hovered = ImGui::GetCurrentContext()->HoveredId;
      for (ImGuiID id : wanted)
        if (hovered != 0 && hovered == id) return ImGui::GetIO().MousePos;
    }
  }
  return std::nullopt;
}

// The part of a window's rectangle given as fractions of its width and height.
inline ImRect window_part(const ImGuiWindow& window, float x0, float y0, float x1, float y1) {
  const ImRect r = window.Rect();
  return ImRect(r.Min.x + r.GetWidth() * x0, r.Min.y + r.GetHeight() * y0, r.Min.x + r.GetWidth() * x1,
                r.Min.y + r.GetHeight() * y1);
}

// Finds the widget in the window whose name contains `window_part_name`,
// within the part of it given as fractions, and clicks it.
inline bool click_widget(WindowDriver& driver, std::string_view window_name, std::string_view label, ImVec4 part,
                         WidgetSearch search = {}) {
  ImGuiWindow* window = drawn_window(window_name);
  if (!window) return false;
  search.area = window_part(*window, part.x, part.y, part.z, part.w);
  const auto at = find_widget(driver, label, search);
  if (!at) return false;
  driver.click(at->x, at->y);
  return true;
}

}  // namespace morvex::app::testing
