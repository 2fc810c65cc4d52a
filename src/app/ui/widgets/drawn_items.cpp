/*
 * Keeps a list of drawn controls with their screen rectangles; recording only appends, so the
 * owner clears the list between frames.
 */
#include "app/ui/widgets/drawn_items.h"

#include <utility>

#include "imgui.h"

namespace morvex::app {

const DrawnItem* find_drawn_item(const DrawnItems& items, const std::string& key) {
  const DrawnItem* found = nullptr;
  for (const DrawnItem& item : items) {
    // The search runs on after a match, so the latest of several equal keys wins.
    if (item.key == key) found = &item;
  }
  return found;
}

void record_last_item(DrawnItems& items, std::string key, bool enabled) {
  // ImGui remembers only the latest item, so record before drawing another.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  items.push_back(DrawnItem{std::move(key), Rect::from_min_max(Pos2{min.x, min.y}, Pos2{max.x, max.y}), enabled});
}

bool recorded_button(DrawnItems& items, std::string key, const char* label, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label);
  ImGui::EndDisabled();
  record_last_item(items, std::move(key), enabled);
  return clicked && enabled;
}

}  // namespace morvex::app
