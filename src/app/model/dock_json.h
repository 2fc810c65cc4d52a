#pragma once

// dock_layout.json: the main dock layout between runs.
//
// File form: {"dock_state": {"focused_surface": …, "surfaces": [ … ]}} with
// surfaces "Empty", {"Main": tree} or {"Window": [tree, window state]}; a tree
// holds "nodes" ("Empty", {"Leaf": …}, {"Vertical": …}, {"Horizontal": …}).

#include <expected>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/dock_state.h"
#include "json/error.h"
#include "json/value.h"

namespace morvex::app {

inline constexpr std::string_view kDockLayoutFileName = "dock_layout.json";

std::filesystem::path dock_layout_path(const std::filesystem::path& settings_dir);

// A Tab from its stored form: the name as a string, or an object whose one
// member is the name with the value null.
[[nodiscard]] std::expected<Tab, json::Error> tab_from_json(const json::Value& value);

json::Value dock_state_to_json(const DockState& dock);
[[nodiscard]] std::expected<DockState, json::Error> dock_state_from_json(const json::Value& value);

// The whole file's text: the record {"dock_state": …} or its array form [ … ],
// read by the strict rules of the settings files (json/record_reader.h).
[[nodiscard]] std::expected<DockState, json::Error> read_dock_config(std::string_view text);
// The text written to the file (pretty, sorted keys, non-finite numbers as 0.0).
[[nodiscard]] std::expected<std::string, std::string> write_dock_config(const DockState& dock);

// Turns null into 0.0 for the members named "x", "y", "top", "left", "width",
// "right", "scroll", "height", "bottom" and "fraction", at any depth.
void zero_null_layout_numbers(json::Value& value);

// The layout in the file with every split fraction clamped into [0.1, 0.9];
// nothing when the file is missing, unreadable or not a layout. A file that
// is there but does not read is renamed to dock_layout.json.bak and reported
// as one "[dock layout] corrupt config at …" line on `diagnostics`.
std::optional<DockState> load_dock_layout(const std::optional<std::filesystem::path>& settings_dir,
                                          std::ostream& diagnostics = std::cerr);

// Writes the layout; a failure to turn it into JSON prints
// "[dock layout] failed to serialize config: …" on standard error, a failed
// write is ignored.
void save_dock_layout(const std::optional<std::filesystem::path>& settings_dir, const DockState& dock);

}  // namespace morvex::app
