#pragma once

#include <string_view>

namespace morvex::app {

// A tab whose panel is not drawn yet shows its title, centred and weak.
void panel_placeholder(std::string_view title);

}  // namespace morvex::app
