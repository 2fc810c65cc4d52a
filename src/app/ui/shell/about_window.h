#pragma once

// The About window: the program's name and version and the components it is
// built from, with their versions, licences and links.

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vector>

#include "app/model/dock_state.h"
#include "app/model/toolbar_state.h"

namespace morvex::app {

inline constexpr const char* kAboutTitle = "About Morvex Chess Tool";
inline constexpr const char* kProgramVersion = "Version 0.1.2";

struct DependencyEntry {
  std::string_view name;
  std::string_view version;
  std::string_view licence;
  std::optional<std::string_view> link;
};

// The components of this build, in the order shown.
std::span<const DependencyEntry> dependency_table();

// Opens a web address; an error text when it could not.
using LinkOpener = std::function<std::expected<void, std::string>(const std::string& url)>;

// What the window drew (screen points), for tests.
struct AboutLayout {
  std::size_t grid_rows = 0;       // the header row plus one per entry
  std::vector<Rect> link_buttons;  // one per entry with a link, in table order
  std::optional<Rect> close_button;
};

// Draws the window while `about_open` is set; its Close button clears it.
// A link that cannot be opened reports in the status line.
AboutLayout show_about_window(bool& about_open, const LinkOpener& open_link, ToolbarState& toolbar);

// The window's body; `rows` are drawn in the grid (the table above in the program).
AboutLayout about_window_body(bool& about_open, std::span<const DependencyEntry> rows, const LinkOpener& open_link,
                              ToolbarState& toolbar);

}  // namespace morvex::app
