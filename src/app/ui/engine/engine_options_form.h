#pragma once

// The engine options window's content: Hash and Threads, edited in place
// (always within their ranges), and the Apply and Cancel buttons. The engine
// panel carries the buttons out.

#include <cstdint>

#include "app/ui/engine/engine_panel_state.h"

namespace morvex::app {

struct OptionsFormResult {
  bool apply_clicked = false;
  bool cancel_clicked = false;
};

OptionsFormResult show_engine_options_form(EnginePanelState& panel);

}  // namespace morvex::app
