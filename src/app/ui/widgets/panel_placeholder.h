#pragma once

#include <string_view>

namespace morvex::app {

// A label centred in the space left in the current window; `weak` draws it
// in the weak text colour.
void centered_label(std::string_view text, bool weak = false);

// A tab whose panel is not drawn yet shows its title, centred and weak.
void panel_placeholder(std::string_view title);

}  // namespace morvex::app
