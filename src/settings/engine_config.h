#pragma once
// The application settings, engine_config.json in the per-user settings folder:
// engine profiles, the slots' profile names and MultiPV counts, display
// switches, the piece set and the default engine profile.
//
// Loading never fails: an absent file gives the defaults silently; a file that
// exists but cannot be read or does not hold a valid record is renamed to
// "engine_config.json.bak", one line
//   [engine profiles] corrupt config at <path>: <fault> (kept as <path>.bak)
// goes to standard error and the defaults are used, so the start-up save that
// follows cannot destroy the user's profiles. Saving writes a temporary file
// and renames it over the old one; a failure is reported on standard error.
// Load and save run on the user-interface thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.h"
#include "json/value.h"
#include "settings/engine_profile.h"
#include "util/atomic_file.h"

namespace morvex::settings {

// File name of the application settings in the settings folder.
inline constexpr std::string_view kEngineConfigFileName = "engine_config.json";

// The piece set used when the settings name none. The board's assets must hold
// a piece folder of this name.
std::string default_piece_set();

// MultiPV counts are stored as read (0 and 255 included); engines are asked for
// 1 to 10 lines, so a count is brought into that range when it is applied.
std::uint8_t clamp_multi_pv(std::uint8_t count);

// Fields in declaration order, which is also the key order of the file. The
// member initialisers are the defaults of the record and of missing keys.
struct EngineConfig {
  std::vector<EngineProfile> profiles;
  std::optional<std::string> slot_a_profile;
  std::optional<std::string> slot_b_profile;
  std::uint8_t slot_a_multi_pv = 1;
  std::uint8_t slot_b_multi_pv = 1;
  std::optional<std::filesystem::path> database_path;
  bool database_panel_collapsed = false;
  float database_panel_height = 300.0f;
  std::string piece_set = default_piece_set();
  bool show_legal_moves = true;
  bool light_mode = false;
  bool engine_preview_enabled = true;
  bool board_flipped = false;
  std::optional<std::string> default_profile;

  bool operator==(const EngineConfig&) const = default;

  static EngineConfig defaults() { return EngineConfig{}; }

  // Strict record reading (json/record_reader.h): `profiles`, `slot_a_multi_pv`
  // and `slot_b_multi_pv` are required; the array form holds 5 to 14 elements.
  [[nodiscard]] static std::expected<EngineConfig, json::Error> deserialize(std::string_view text);
  [[nodiscard]] static std::expected<EngineConfig, json::Error> deserialize(const json::Value& v);

  // The file's text: pretty JSON, 14 keys in declaration order, null for absent
  // names and path, no final line break. Fails (with a description) only when
  // the panel height is not a finite number, which the file could not read back.
  [[nodiscard]] std::expected<std::string, std::string> serialize() const;
  json::Value to_json() const;

  // ---- operations on a profile list (the live list or `profiles`) ----------

  // Replaces the first profile of the same name in place, else appends.
  static void upsert_profile(std::vector<EngineProfile>& profiles, EngineProfile profile);
  // Equal names: whether a profile of that name exists, nothing changes. A new
  // name already taken: false, nothing changes. Else renames the first profile
  // bearing the old name and answers true; false when there is none.
  static bool rename_profile(std::vector<EngineProfile>& profiles, std::string_view old_name,
                             std::string_view new_name);
  // Replaces path, options and MultiPV of the first profile of that name (the
  // name stays); false and no change when there is none.
  static bool update_profile(std::vector<EngineProfile>& profiles, std::string_view name, std::string engine_path,
                             std::map<std::string, std::string> uci_options, std::uint8_t multi_pv);
  // Makes `name` the config's default_profile when one of its profiles bears
  // it; otherwise false and default_profile unchanged.
  static bool set_default_profile(EngineConfig& config, std::string_view name);
};

// The settings file's path: settings folder / "engine_config.json"; none when
// there is no settings folder (platform/settings_dir.h). Creates nothing.
std::optional<std::filesystem::path> engine_config_path();

// Loads the settings from engine_config_path(); the defaults when there is no
// path or no usable file (see above).
EngineConfig load_engine_config();
// Loads from a given file; diagnostics go to `diagnostics`.
EngineConfig load_engine_config(const std::filesystem::path& file, std::ostream& diagnostics);

// Saves to engine_config_path(), creating the folder; does nothing without a
// path. Failures are reported on standard error, not to the caller.
void save_engine_config(const EngineConfig& config);
// Saves to a given file; failures are reported on `diagnostics` and returned.
[[nodiscard]] std::expected<void, std::string> save_engine_config(const EngineConfig& config, const std::filesystem::path& file,
                                                    std::ostream& diagnostics);

}  // namespace morvex::settings
