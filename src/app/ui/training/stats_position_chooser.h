#pragma once

#include <filesystem>
#include <optional>

#include "app/model/opening_layout.h"

namespace morvex::app {

// Width of the chooser's combo box, in points.
inline constexpr float kPositionComboWidth = 70.0f;

// The "Position:" combo at the right end of the current row of the Stats tab.
// Choosing any entry (the current one too) saves opening_layout.json and asks
// for the opening layout to be rebuilt after the dock has been drawn.
void stats_panel_position_chooser(PanelPosition& position, bool& relayout,
                                  const std::optional<std::filesystem::path>& settings_dir);

}  // namespace morvex::app
