// The per-user settings folder: XDG_CONFIG_HOME, then HOME/.config.

#include "platform/settings_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace morvex::platform {
namespace {

TEST(SettingsDir, FollowsTheXdgRule) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> dir;
  };
  // A missing, empty or relative XDG value falls through to HOME, and HOME is held to the same
  // rule: "rel" for both gives no folder at all.
  const Case cases[] = {
      {"/x/config", "/home/u", "/x/config/morvex-chess-tool"},
      {nullptr, "/home/u", "/home/u/.config/morvex-chess-tool"},
      {"", "/home/u", "/home/u/.config/morvex-chess-tool"},
      {"relative/config", "/home/u", "/home/u/.config/morvex-chess-tool"},  // must be absolute
      {"/x/config", nullptr, "/x/config/morvex-chess-tool"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {"rel", "rel", std::nullopt},
  };
  for (const Case& c : cases) {
    auto dir = settings_dir_from(c.xdg, c.home);
    const std::string label = std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)");
    ASSERT_EQ(dir.has_value(), c.dir.has_value()) << label;
    if (dir) {
      EXPECT_EQ(dir->string(), *c.dir) << label;
    }
  }
}

TEST(SettingsDir, ReadsTheEnvironment) {
  // The value is copied because the later setenv may invalidate the pointer getenv returned.
  std::optional<std::string> old;
  if (const char* v = std::getenv("XDG_CONFIG_HOME")) old = v;
  ::setenv("XDG_CONFIG_HOME", "/tmp/morvex-test-config", 1);
  // EXPECT rather than ASSERT lets a failure run on to the code below that puts the variable back.
  EXPECT_EQ(settings_dir(), std::filesystem::path("/tmp/morvex-test-config/morvex-chess-tool"));
  EXPECT_EQ(settings_file("dock_layout.json"),
            std::filesystem::path("/tmp/morvex-test-config/morvex-chess-tool/dock_layout.json"));
  // Unset and empty are different states of the environment, so a variable that was not there is
  // removed, not set to "".
  if (old) {
    ::setenv("XDG_CONFIG_HOME", old->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace morvex::platform
