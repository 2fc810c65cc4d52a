#pragma once

// Small drawing helpers shared by the tabs' parts: buttons that record where
// they were drawn, centred lines, the busy spinner (the text styles are in
// text_faces.h).

#include <string>
#include <string_view>

#include "app/ui/engine/engine_panel_state.h"
#include "app/ui/widgets/text_faces.h"
#include "imgui.h"

namespace morvex::app {

// Text centred in the available width; a text wider than that wraps at
// words, each line centred.
void centered_text(std::string_view text, float size = 0.0f);

// A turning arc the height of a text line: work goes on.
void spinner();

// A button, greyed out and inert when not `enabled`. Its rectangle is
// recorded in `items` under `key` for the tests and diagnostics. True on a
// click.
bool recorded_button(EnginePanelState& panel, std::string key, const char* label, bool enabled = true);
// Records the last drawn item under `key`.
void record_last_item(EnginePanelState& panel, std::string key, bool enabled = true);

}  // namespace morvex::app
