#include "settings/engine_config.h"

#include <algorithm>
#include <cmath>

#include "json/record_reader.h"
#include "json/writer.h"
#include "platform/settings_dir.h"
#include "settings/settings_file.h"
#include "util/log.h"

namespace morvex::settings {

namespace {

constexpr std::string_view kDiagnosticPrefix = "[engine profiles]";

constexpr json::Field kConfigFields[] = {
    {"profiles"},
    {"slot_a_profile", false},
    {"slot_b_profile", false},
    {"slot_a_multi_pv"},
    {"slot_b_multi_pv"},
    {"database_path", false},
    {"database_panel_collapsed", false},
    {"database_panel_height", false},
    {"piece_set", false},
    {"show_legal_moves", false},
    {"light_mode", false},
    {"engine_preview_enabled", false},
    {"board_flipped", false},
    {"default_profile", false},
};
// Keys 1 to 5 must stand in the array form; later ones may be left off.
constexpr json::RecordShape kConfigShape{"EngineConfig", kConfigFields, 5};

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value::string(*text) : json::Value::null();
}

std::vector<EngineProfile>::iterator find_profile(std::vector<EngineProfile>& profiles, std::string_view name) {
  return std::find_if(profiles.begin(), profiles.end(), [&](const EngineProfile& p) { return p.name == name; });
}

}  // namespace

std::string default_piece_set() { return "standard"; }

std::uint8_t clamp_multi_pv(std::uint8_t count) { return std::clamp<std::uint8_t>(count, 1, 10); }

std::expected<EngineConfig, json::Error> EngineConfig::deserialize(std::string_view text) {
  return json::read_document<EngineConfig>(text);
}

std::expected<EngineConfig, json::Error> EngineConfig::deserialize(const json::Value& v) {
  EngineConfig c;
  auto status = json::read_record(v, kConfigShape, [&](std::size_t field, const json::Value& x) -> json::Status {
    switch (field) {
      case 0: return json::read_into(x, c.profiles);
      case 1: return json::read_into(x, c.slot_a_profile);
      case 2: return json::read_into(x, c.slot_b_profile);
      case 3: return json::read_into(x, c.slot_a_multi_pv);
      case 4: return json::read_into(x, c.slot_b_multi_pv);
      case 5: return json::read_into(x, c.database_path);
      case 6: return json::read_into(x, c.database_panel_collapsed);
      case 7: return json::read_into(x, c.database_panel_height);
      case 8: return json::read_into(x, c.piece_set);
      case 9: return json::read_into(x, c.show_legal_moves);
      case 10: return json::read_into(x, c.light_mode);
      case 11: return json::read_into(x, c.engine_preview_enabled);
      case 12: return json::read_into(x, c.board_flipped);
      default: return json::read_into(x, c.default_profile);
    }
  });
  if (!status) return std::unexpected(status.error());
  return c;
}

json::Value EngineConfig::to_json() const {
  json::Value list = json::Value::array();
  for (const EngineProfile& p : profiles) list.push_back(p.to_json());
  json::Value v = json::Value::object();
  v.add("profiles", std::move(list));
  v.add("slot_a_profile", optional_text(slot_a_profile));
  v.add("slot_b_profile", optional_text(slot_b_profile));
  v.add("slot_a_multi_pv", json::Value::unsigned_integer(slot_a_multi_pv));
  v.add("slot_b_multi_pv", json::Value::unsigned_integer(slot_b_multi_pv));
  v.add("database_path", database_path ? json::Value::string(database_path->string()) : json::Value::null());
  v.add("database_panel_collapsed", json::Value::boolean(database_panel_collapsed));
  v.add("database_panel_height", json::Value::float32(database_panel_height));
  v.add("piece_set", json::Value::string(piece_set));
  v.add("show_legal_moves", json::Value::boolean(show_legal_moves));
  v.add("light_mode", json::Value::boolean(light_mode));
  v.add("engine_preview_enabled", json::Value::boolean(engine_preview_enabled));
  v.add("board_flipped", json::Value::boolean(board_flipped));
  v.add("default_profile", optional_text(default_profile));
  return v;
}

std::expected<std::string, std::string> EngineConfig::serialize() const {
  // A height that is not finite would be written as null, which no later
  // load accepts: the whole file, profiles included, would be refused.
  if (!std::isfinite(database_panel_height)) return std::unexpected("database_panel_height is not a finite number");
  return json::to_pretty_json(to_json());
}

void EngineConfig::upsert_profile(std::vector<EngineProfile>& profiles, EngineProfile profile) {
  auto it = find_profile(profiles, profile.name);
  if (it != profiles.end()) {
    *it = std::move(profile);
  } else {
    profiles.push_back(std::move(profile));
  }
}

bool EngineConfig::rename_profile(std::vector<EngineProfile>& profiles, std::string_view old_name,
                                  std::string_view new_name) {
  if (old_name == new_name) return find_profile(profiles, old_name) != profiles.end();
  if (find_profile(profiles, new_name) != profiles.end()) return false;
  auto it = find_profile(profiles, old_name);
  if (it == profiles.end()) return false;
  it->name = std::string(new_name);
  return true;
}

bool EngineConfig::update_profile(std::vector<EngineProfile>& profiles, std::string_view name, std::string engine_path,
                                  std::map<std::string, std::string> uci_options, std::uint8_t multi_pv) {
  auto it = find_profile(profiles, name);
  if (it == profiles.end()) return false;
  it->engine_path = std::move(engine_path);
  it->uci_options = std::move(uci_options);
  it->multi_pv = multi_pv;
  return true;
}

bool EngineConfig::set_default_profile(EngineConfig& config, std::string_view name) {
  if (find_profile(config.profiles, name) == config.profiles.end()) return false;
  config.default_profile = std::string(name);
  return true;
}

std::optional<std::filesystem::path> engine_config_path() {
  return platform::settings_file(kEngineConfigFileName);
}

EngineConfig load_engine_config(const std::filesystem::path& file, std::ostream& diagnostics) {
  auto loaded = load_settings_record<EngineConfig>(file, kDiagnosticPrefix, diagnostics);
  return loaded ? std::move(*loaded) : EngineConfig::defaults();
}

EngineConfig load_engine_config() {
  auto path = engine_config_path();
  if (!path) return EngineConfig::defaults();
  util::LogStream diagnostics(util::LogLevel::Warning);
  return load_engine_config(*path, diagnostics);
}

std::expected<void, std::string> save_engine_config(const EngineConfig& config, const std::filesystem::path& file,
                                                    std::ostream& diagnostics) {
  auto text = config.serialize();
  if (!text) {
    diagnostics << kDiagnosticPrefix << " failed to serialize config: " << text.error() << '\n' << std::flush;
    return std::unexpected(text.error());
  }
  return write_settings_file(file, *text, kDiagnosticPrefix, diagnostics);
}

void save_engine_config(const EngineConfig& config) {
  auto path = engine_config_path();
  if (!path) return;
  util::LogStream diagnostics(util::LogLevel::Warning);
  // The failure is reported on the diagnostics; this form returns nothing.
  (void)save_engine_config(config, *path, diagnostics);
}

}  // namespace morvex::settings
