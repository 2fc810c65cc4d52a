// The window's layout files: dock_layout.json, opening_layout.json and
// column_widths.json. The first byte picks the file, the rest is its text.
// A dock layout that reads becomes, after the load's clamp and check, a
// layout that passes the check unchanged: it holds the Board, no leaf without
// tabs, no Stats tab, and every split within the loaded bounds. The other two
// read, write and read again to the same record.

#include <cstddef>
#include <cstdint>

#include "app/model/dock_json.h"
#include "app/model/dock_layout.h"
#include "app/model/opening_layout.h"
#include "fuzz_check.h"
#include "settings/column_widths.h"

namespace {

using namespace morvex;

void check_fractions(const app::DockState& dock) {
  for (const app::Surface& surface : dock.surfaces) {
    for (const app::Node& node : surface.tree.nodes) {
      if (node.is_split()) {
        FUZZ_CHECK(node.split.fraction >= app::kMinLoadedFraction && node.split.fraction <= app::kMaxLoadedFraction);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto dock = app::read_dock_config(text);
      if (!dock) break;
      app::clamp_split_fractions(*dock);
      const app::DockState used = app::validate_dock_layout(*dock);
      FUZZ_CHECK(used.holds(app::Tab::Board));
      FUZZ_CHECK(!used.holds(app::Tab::Stats));
      FUZZ_CHECK(!used.any_leaf_without_tabs());
      check_fractions(used);
      FUZZ_CHECK(app::validate_dock_layout(used) == used);
      FUZZ_CHECK(app::write_dock_config(used).has_value());
      break;
    }
    case 1:
      fuzz::round_trip(text, app::read_panel_position_config, app::write_panel_position_config);
      break;
    case 2:
      fuzz::round_trip(
          text, [](std::string_view t) { return settings::ColumnWidthState::deserialize(t); },
          [](const settings::ColumnWidthState& w) { return w.serialize(); });
      break;
  }
  return 0;
}
