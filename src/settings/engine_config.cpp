/*
 * Turns the application settings into JSON and back through one field table, edits profile lists
 * by name, and moves the record to and from disk. Loading takes what load_settings_record gives
 * and falls back to the defaults when it gives nothing. Saving builds the whole text first, so a
 * record that cannot be serialized never touches the existing file. The forms without a file
 * argument look the path up, log at warning level and hand over to the forms that take one.
 */
#include "settings/engine_config.h"

#include <algorithm>
#include <cmath>

#include "json/record_table.h"
#include "json/writer.h"
#include "platform/settings_dir.h"
#include "settings/settings_file.h"
#include "util/log.h"

namespace morvex::settings {

namespace {

constexpr std::string_view kDiagnosticPrefix = "[engine profiles]";

// Keys 1 to 5 must stand in the array form; later ones may be left off.
constexpr auto kConfigTable = json::record_table<EngineConfig>(
    "EngineConfig", 5, json::field<&EngineConfig::profiles>("profiles"),
    json::optional_field<&EngineConfig::slot_a_profile>("slot_a_profile"),
    json::optional_field<&EngineConfig::slot_b_profile>("slot_b_profile"),
    json::field<&EngineConfig::slot_a_multi_pv>("slot_a_multi_pv"),
    json::field<&EngineConfig::slot_b_multi_pv>("slot_b_multi_pv"),
    json::optional_field<&EngineConfig::database_path>("database_path"),
    json::optional_field<&EngineConfig::database_panel_collapsed>("database_panel_collapsed"),
    json::optional_field<&EngineConfig::database_panel_height>("database_panel_height"),
    json::optional_field<&EngineConfig::piece_set>("piece_set"),
    json::optional_field<&EngineConfig::show_legal_moves>("show_legal_moves"),
    json::optional_field<&EngineConfig::light_mode>("light_mode"),
    json::optional_field<&EngineConfig::engine_preview_enabled>("engine_preview_enabled"),
    json::optional_field<&EngineConfig::board_flipped>("board_flipped"),
    json::optional_field<&EngineConfig::default_profile>("default_profile"));

// Gives the first profile with exactly this name, or end() when there is none, so later duplicates
// are never reached by the operations below. The iterator does not survive a push_back that
// reallocates the list.
std::vector<EngineProfile>::iterator find_profile(std::vector<EngineProfile>& profiles, std::string_view name) {
  return std::find_if(profiles.begin(), profiles.end(), [&](const EngineProfile& p) { return p.name == name; });
}

}  // namespace

std::string default_piece_set() { return "standard"; }

// 0 becomes 1, 255 becomes 10 and 4 stays 4. The template argument is spelled out because the
// bounds are int literals and std::clamp needs one type for all three.
std::uint8_t clamp_multi_pv(std::uint8_t count) { return std::clamp<std::uint8_t>(count, 1, 10); }

std::expected<EngineConfig, json::Error> EngineConfig::deserialize(std::string_view text) {
  return json::read_document<EngineConfig>(text);
}

std::expected<EngineConfig, json::Error> EngineConfig::deserialize(const json::Value& v) {
  return json::read_fields(v, kConfigTable);
}

// Does not check the panel height; serialize() does that before it calls this.
json::Value EngineConfig::to_json() const { return json::write_fields(*this, kConfigTable); }

std::expected<std::string, std::string> EngineConfig::serialize() const {
  // A height that is not finite would be written as null, which no later
  // load accepts: the whole file, profiles included, would be refused.
  if (!std::isfinite(database_panel_height)) return std::unexpected("database_panel_height is not a finite number");
  return json::to_pretty_json(to_json());
}

void EngineConfig::upsert_profile(std::vector<EngineProfile>& profiles, EngineProfile profile) {
  // The lookup has to come before the moves below, which leave profile.name unspecified.
  auto it = find_profile(profiles, profile.name);
  if (it != profiles.end()) {
    *it = std::move(profile);
  } else {
    profiles.push_back(std::move(profile));
  }
}

bool EngineConfig::rename_profile(std::vector<EngineProfile>& profiles, std::string_view old_name,
                                  std::string_view new_name) {
  // Handled first: the check for a taken name below would otherwise find the profile itself and
  // refuse.
  if (old_name == new_name) return find_profile(profiles, old_name) != profiles.end();
  // With profiles A and B, renaming A to B stops here, so two profiles cannot end up sharing a
  // name through this call.
  if (find_profile(profiles, new_name) != profiles.end()) return false;
  auto it = find_profile(profiles, old_name);
  if (it == profiles.end()) return false;
  // Only the list entry changes. slot_a_profile, slot_b_profile and default_profile refer to
  // profiles by name and are out of reach here, so a caller that holds the old name has to update
  // it.
  it->name = std::string(new_name);
  return true;
}

bool EngineConfig::update_profile(std::vector<EngineProfile>& profiles, std::string_view name, std::string engine_path,
                                  std::map<std::string, std::string> uci_options, std::uint8_t multi_pv) {
  auto it = find_profile(profiles, name);
  if (it == profiles.end()) return false;
  it->engine_path = std::move(engine_path);
  it->uci_options = std::move(uci_options);
  // Stored as given, without clamp_multi_pv, in line with counts being limited only when applied.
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
  // The move spares a copy of the whole profile list.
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
    // Nothing has been written at this point, so the previous file is still whole.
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
