#pragma once

// The Opening Review layout: Board and the Stats panel, Stats on the side the
// user chose (kept in opening_layout.json), the Board keeping at least 60 %.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/dock_state.h"
#include "json/error.h"

namespace morvex::app {

enum class PanelPosition : std::uint8_t { Left = 0, Right = 1, Above = 2, Below = 3 };

inline constexpr PanelPosition kAllPanelPositions[] = {PanelPosition::Left, PanelPosition::Right, PanelPosition::Above,
                                                       PanelPosition::Below};
inline constexpr std::string_view kOpeningLayoutFileName = "opening_layout.json";

std::string_view panel_position_name(PanelPosition position);
std::filesystem::path opening_layout_path(const std::filesystem::path& settings_dir);

// The file's text: {"panel_position": name} (or {"panel_position": {name: null}},
// or the array form [name]); names compared exactly.
[[nodiscard]] std::expected<PanelPosition, json::Error> read_panel_position_config(std::string_view text);
// The three-line file: "{", "  \"panel_position\": \"Right\"", "}".
std::string write_panel_position_config(PanelPosition position);

// Right when there is no folder, no file or the file is not readable.
PanelPosition load_opening_layout(const std::optional<std::filesystem::path>& settings_dir);
// Every failure is ignored.
void save_opening_layout(const std::optional<std::filesystem::path>& settings_dir, PanelPosition position);

// Board and Stats split at node 0; the Board gets 65 %.
DockState build_opening_dock(PanelPosition position);
// Keeps the Board at least 60 % of the area (fraction >= 0.6 for Right and
// Below, <= 1 - 0.6 for Left and Above); anything else is left alone.
void clamp_opening_split(DockState& dock, PanelPosition position);

}  // namespace morvex::app
