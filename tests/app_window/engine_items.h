#pragma once
// The engine panel's buttons as a user finds them: by the key the panel gave
// each item it drew in the last frame, pointed at and clicked in the middle.

#include <gtest/gtest.h>

#include <string>

#include "app/ui/engine/engine_panel_state.h"
#include "app_window/window_driver.h"

namespace morvex::app::testing {

inline const DrawnEngineItem* drawn_engine_item(WindowDriver& driver, const std::string& key) {
  for (const auto& drawn : driver.app().state.engine_panel.drawn_items)
    if (drawn.key == key) return &drawn;
  return nullptr;
}

// Draws a frame, then points at the item (and clicks it, which needs it enabled).
inline void point_at_engine_item(WindowDriver& driver, const std::string& key, bool click) {
  driver.frames(1);
  const DrawnEngineItem* target = drawn_engine_item(driver, key);
  ASSERT_NE(target, nullptr) << key;
  const float x = (target->rect.min.x + target->rect.max.x) * 0.5f;
  const float y = (target->rect.min.y + target->rect.max.y) * 0.5f;
  if (!click) return driver.move(x, y);
  ASSERT_TRUE(target->enabled) << key;
  driver.click(x, y);
}

}  // namespace morvex::app::testing
