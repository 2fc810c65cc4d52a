#pragma once

// Small drawing helpers shared by the tabs' parts: emphasised text, buttons
// that record where they were drawn, centred lines, the busy spinner.

#include <string>
#include <string_view>

#include "app/ui/engine/engine_panel_state.h"
#include "imgui.h"

namespace morvex::app {

// Text in the strong style: the text colour, drawn a second time half a
// point to the right (the interface has one font face).
void strong_text(std::string_view text);
// A section heading: strong text at 1.15 times the font size.
void heading_text(std::string_view text);
// Text drawn at a given size in the current colour.
void sized_text(std::string_view text, float size);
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
