/*
 * Turns the chosen side of the Stats panel into a two-part dock, and keeps that choice in a small
 * JSON file in the settings folder. Reading and writing go through one record table, so both
 * directions share the field name and the spelling of the sides. Loading falls back to Right
 * whenever a step fails, so callers get a usable position without handling errors.
 */
#include "app/model/opening_layout.h"

#include "app/model/json_file.h"
#include "json/record_table.h"
#include "json/writer.h"

namespace morvex::app {

namespace {

constexpr float kBoardShare = 0.65f;
constexpr float kMinBoardShare = 0.6f;

constexpr std::string_view kPositionNames[] = {"Left", "Right", "Above", "Below"};
// The file's one record.
struct PanelPositionConfig {
  PanelPosition panel_position = PanelPosition::Right;
};

json::Status read_position(const json::Value& v, PanelPositionConfig& config) {
  auto name = json::read_variant_name(v, "PanelPosition");
  if (!name) return std::unexpected(name.error());
  for (PanelPosition p : kAllPanelPositions) {
    // The names come from the same function that write_position uses, so a saved side reads back
    // as itself. A new side has to be added to kAllPanelPositions too, or its saved name would be
    // rejected here.
    if (panel_position_name(p) == name->name) {
      config.panel_position = p;
      return {};
    }
  }
  // kPositionNames serves just this error, as the list of accepted names; the matching above does
  // not consult it.
  return std::unexpected(json::unknown_variant(*name, kPositionNames));
}

json::Value write_position(const PanelPositionConfig& config) {
  return json::Value::string(std::string(panel_position_name(config.panel_position)));
}

constexpr auto kConfigTable = json::record_table<PanelPositionConfig>(
    "PanelPositionConfig", 1,
    json::custom_field<PanelPositionConfig>("panel_position", true, read_position, write_position));

}  // namespace

std::string_view panel_position_name(PanelPosition position) {
  switch (position) {
    case PanelPosition::Left: return "Left";
    case PanelPosition::Right: return "Right";
    case PanelPosition::Above: return "Above";
    case PanelPosition::Below: return "Below";
  }
  // Reached only by a value outside the four enumerators, such as one made by a cast.
  return "Right";
}

std::filesystem::path opening_layout_path(const std::filesystem::path& settings_dir) {
  return settings_dir / kOpeningLayoutFileName;
}

std::expected<PanelPosition, json::Error> read_panel_position_config(std::string_view text) {
  auto doc = parse_json_strict(text);
  if (!doc) return std::unexpected(doc.error());
  auto config = json::read_fields(*doc, kConfigTable);
  if (!config) return std::unexpected(config.error());
  return config->panel_position;
}

std::string write_panel_position_config(PanelPosition position) {
  return json::to_pretty_json(json::write_fields(PanelPositionConfig{position}, kConfigTable));
}

PanelPosition load_opening_layout(const std::optional<std::filesystem::path>& settings_dir) {
  if (!settings_dir) return PanelPosition::Right;
  auto text = read_whole_file(opening_layout_path(*settings_dir));
  if (!text) return PanelPosition::Right;
  return read_panel_position_config(*text).value_or(PanelPosition::Right);
}

void save_opening_layout(const std::optional<std::filesystem::path>& settings_dir, PanelPosition position) {
  if (!settings_dir) return;
  replace_file_content(opening_layout_path(*settings_dir), write_panel_position_config(position));
}

DockState build_opening_dock(PanelPosition position) {
  DockState dock = DockState::with_main_leaf({Tab::Board});
  // A split's fraction is the share of its left or upper part. Stats comes first for Left and
  // Above and so takes 0.35; for Right and Below the Board comes first and takes 0.65.
  const float stats_first = 1.0f - kBoardShare;  // 0.35000002 as a 32-bit float
  switch (position) {
    case PanelPosition::Left: dock.main_tree().split(0, SplitSide::Left, stats_first, {Tab::Stats}); break;
    case PanelPosition::Right: dock.main_tree().split(0, SplitSide::Right, kBoardShare, {Tab::Stats}); break;
    case PanelPosition::Above: dock.main_tree().split(0, SplitSide::Above, stats_first, {Tab::Stats}); break;
    case PanelPosition::Below: dock.main_tree().split(0, SplitSide::Below, kBoardShare, {Tab::Stats}); break;
  }
  return dock;
}

void clamp_opening_split(DockState& dock, PanelPosition position) {
  // These guards come before the access to nodes[0], the root that build_opening_dock splits. A
  // root that is no longer a split has no fraction to limit.
  if (dock.surfaces.empty() || dock.main_tree().nodes.empty()) return;
  Node& root = dock.main_tree().nodes[0];
  if (!root.is_split()) return;
  float& f = root.split.fraction;
  if (position == PanelPosition::Right || position == PanelPosition::Below) {
    if (f < kMinBoardShare) f = kMinBoardShare;
  } else {
    const float max_stats_first = 1.0f - kMinBoardShare;  // 0.39999998
    // With Stats on the left and the divider dragged to 0.5, the fraction drops to 0.39999998 and
    // the Board gets about 0.6 back.
    if (f > max_stats_first) f = max_stats_first;
  }
}

}  // namespace morvex::app
