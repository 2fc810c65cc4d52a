#pragma once

// Where a window drew its buttons in the last frame, by stable keys, so that
// tests can click them and diagnostics can name them.

#include <string>
#include <vector>

#include "app/model/dock_state.h"

namespace morvex::app {

struct DrawnItem {
  std::string key;
  Rect rect;
  bool enabled = true;
};
using DrawnItems = std::vector<DrawnItem>;

// The item of that key drawn last, or nullptr.
const DrawnItem* find_drawn_item(const DrawnItems& items, const std::string& key);

// Records the last drawn ImGui item under `key`.
void record_last_item(DrawnItems& items, std::string key, bool enabled = true);
// A button, greyed out and inert when not `enabled`, recorded under `key`.
// True on a click.
bool recorded_button(DrawnItems& items, std::string key, const char* label, bool enabled = true);

}  // namespace morvex::app
