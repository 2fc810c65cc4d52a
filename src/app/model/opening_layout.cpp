#include "app/model/opening_layout.h"

#include "app/model/json_file.h"

namespace morvex::app {

namespace {

constexpr float kBoardShare = 0.65f;
constexpr float kMinBoardShare = 0.6f;

std::expected<PanelPosition, std::string> position_from_json(const Json& v) {
  std::string name;
  if (v.is_string()) {
    name = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    name = v.items().begin().key();
  } else {
    return std::unexpected("invalid type: " + v.dump() + ", expected enum PanelPosition");
  }
  for (PanelPosition p : kAllPanelPositions)
    if (panel_position_name(p) == name) return p;
  return std::unexpected("unknown variant `" + name + "`, expected one of `Left`, `Right`, `Above`, `Below`");
}

}  // namespace

std::string_view panel_position_name(PanelPosition position) {
  switch (position) {
    case PanelPosition::Left: return "Left";
    case PanelPosition::Right: return "Right";
    case PanelPosition::Above: return "Above";
    case PanelPosition::Below: return "Below";
  }
  return "Right";
}

std::filesystem::path opening_layout_path(const std::filesystem::path& settings_dir) {
  return settings_dir / kOpeningLayoutFileName;
}

std::expected<PanelPosition, std::string> read_panel_position_config(std::string_view text) {
  auto json = parse_json_strict(text);
  if (!json) return std::unexpected(json.error());
  if (json->is_array()) {
    if (json->empty()) return std::unexpected(std::string("invalid length 0, expected struct PanelPositionConfig with 1 element"));
    if (json->size() > 1) return std::unexpected(std::string("trailing elements in struct PanelPositionConfig"));
    return position_from_json((*json)[0]);
  }
  if (!json->is_object()) return std::unexpected("invalid type: " + json->dump() + ", expected struct PanelPositionConfig");
  auto it = json->find("panel_position");
  if (it == json->end()) return std::unexpected(std::string("missing field `panel_position`"));
  return position_from_json(*it);
}

std::string write_panel_position_config(PanelPosition position) {
  return "{\n  \"panel_position\": \"" + std::string(panel_position_name(position)) + "\"\n}";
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
  if (dock.surfaces.empty() || dock.main_tree().nodes.empty()) return;
  Node& root = dock.main_tree().nodes[0];
  if (!root.is_split()) return;
  float& f = root.split.fraction;
  if (position == PanelPosition::Right || position == PanelPosition::Below) {
    if (f < kMinBoardShare) f = kMinBoardShare;
  } else {
    const float max_stats_first = 1.0f - kMinBoardShare;  // 0.39999998
    if (f > max_stats_first) f = max_stats_first;
  }
}

}  // namespace morvex::app
