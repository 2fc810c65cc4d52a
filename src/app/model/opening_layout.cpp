#include "app/model/opening_layout.h"

#include "app/model/json_file.h"
#include "json/record_reader.h"

namespace morvex::app {

namespace {

constexpr float kBoardShare = 0.65f;
constexpr float kMinBoardShare = 0.6f;

constexpr std::string_view kPositionNames[] = {"Left", "Right", "Above", "Below"};
constexpr json::Field kConfigFields[] = {{"panel_position"}};
constexpr json::RecordShape kConfigShape{"PanelPositionConfig", kConfigFields, 1};

std::expected<PanelPosition, json::Error> position_from_json(const json::Value& v) {
  auto name = json::read_variant_name(v, "PanelPosition");
  if (!name) return std::unexpected(name.error());
  for (PanelPosition p : kAllPanelPositions)
    if (panel_position_name(p) == name->name) return p;
  return std::unexpected(json::unknown_variant(*name, kPositionNames));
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

std::expected<PanelPosition, json::Error> read_panel_position_config(std::string_view text) {
  auto doc = parse_json_strict(text);
  if (!doc) return std::unexpected(doc.error());
  PanelPosition position = PanelPosition::Right;
  auto status = json::read_record(*doc, kConfigShape, [&](std::size_t, const json::Value& x) -> json::Status {
    auto p = position_from_json(x);
    if (!p) return std::unexpected(p.error());
    position = *p;
    return {};
  });
  if (!status) return std::unexpected(status.error());
  return position;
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
