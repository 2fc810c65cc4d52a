#pragma once
// The per-user settings folder: where engine_config.json, db_manager_config.json,
// column_widths.json, dock_layout.json and opening_layout.json live.
//
// On Linux it is "$XDG_CONFIG_HOME/morvex-chess-tool", or
// "$HOME/.config/morvex-chess-tool" when XDG_CONFIG_HOME is unset, empty or not
// an absolute path (the XDG base-directory rule). Tests point it at a
// temporary folder by setting XDG_CONFIG_HOME, or call settings_dir_from.

#include <filesystem>
#include <optional>
#include <string_view>

namespace morvex::platform {

// Name of the program's folder inside the user's configuration folder.
inline constexpr std::string_view kSettingsFolderName = "morvex-chess-tool";

// The settings folder from the process environment; none when neither
// variable gives an absolute path. Creates nothing.
std::optional<std::filesystem::path> settings_dir();

// The same rule over given values of XDG_CONFIG_HOME and HOME (nullptr: unset).
std::optional<std::filesystem::path> settings_dir_from(const char* xdg_config_home, const char* home);

// A file of the settings folder: settings_dir() / name, or none.
std::optional<std::filesystem::path> settings_file(std::string_view name);

}  // namespace morvex::platform
