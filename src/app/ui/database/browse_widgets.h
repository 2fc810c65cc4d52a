#pragma once
// Small drawing helpers shared by the parts of the game browser.

#include <string_view>

#include "app/browser/browse_panel.h"
#include "imgui.h"

namespace morvex::app::browse_ui {

inline constexpr float kSmallScale = 0.85f;

// Text in the small style: the interface font scaled down, dimmed or in the
// strong face on request.
void small_text(std::string_view text, bool dimmed = false, bool strong = false);
// A short vertical line between groups of a row.
void row_separator();
// Before the next widget of a wrapping row: stays on the line while
// `next_width` fits, else starts a new one.
void wrap_before(float next_width);
// Records where the last item was drawn, under `key`.
void note(BrowsePanel& panel, std::string key);

}  // namespace morvex::app::browse_ui
