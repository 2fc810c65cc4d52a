/*
 * Works out the settings folder from two environment values, the first absolute one winning, and
 * builds file paths inside it without touching the disk.
 */
#include "platform/settings_dir.h"

#include <cstdlib>

namespace morvex::platform {

namespace {

// The null test must come first; an empty string fails on its terminator.
bool usable(const char* value) { return value != nullptr && value[0] == '/'; }

}  // namespace

std::optional<std::filesystem::path> settings_dir_from(const char* xdg_config_home, const char* home) {
  if (usable(xdg_config_home)) return std::filesystem::path(xdg_config_home) / kSettingsFolderName;
  if (usable(home)) return std::filesystem::path(home) / ".config" / kSettingsFolderName;
  return std::nullopt;
}

std::optional<std::filesystem::path> settings_dir() {
  // getenv is read on the user-interface thread only; nothing here sets it.
  return settings_dir_from(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::optional<std::filesystem::path> settings_file(std::string_view name) {
  auto dir = settings_dir();
  if (!dir) return std::nullopt;
  // Pass a relative name: an absolute one would replace the folder.
  return *dir / name;
}

}  // namespace morvex::platform
