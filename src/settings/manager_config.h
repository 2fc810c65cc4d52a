#pragma once
// db_manager_config.json: the databases the database manager opens at start-up,
// with their designations and search switches.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.h"
#include "json/value.h"

namespace morvex::settings {

inline constexpr std::string_view kManagerConfigFileName = "db_manager_config.json";

// The role of a configured database. Stored by its name ("Openings",
// "Puzzle", "GeneralGames").
enum class DatabaseDesignation : std::uint8_t { Openings, Puzzle, GeneralGames };

// "Openings", "Puzzle" or "GeneralGames": the stored name.
std::string_view designation_name(DatabaseDesignation d);

// A stored name: exactly "Openings" or "Puzzle" give those; every other name
// (lower case, "General", "GeneralGames" itself) gives GeneralGames. Never fails.
DatabaseDesignation designation_from_name(std::string_view name);

// Reads a designation as a string or a single-member object {"Name": null};
// other JSON values are faults, unknown names are GeneralGames.
[[nodiscard]] std::expected<DatabaseDesignation, json::Error> read_designation(const json::Value& v);

struct DatabaseEntry {
  std::filesystem::path path;
  DatabaseDesignation designation = DatabaseDesignation::GeneralGames;
  bool search_enabled = false;

  bool operator==(const DatabaseEntry&) const = default;

  // All three keys required; the array form holds exactly 3 elements.
  [[nodiscard]] static std::expected<DatabaseEntry, json::Error> deserialize(const json::Value& v);
  json::Value to_json() const;
};

struct ManagerConfig {
  std::vector<DatabaseEntry> databases;

  bool operator==(const ManagerConfig&) const = default;

  // `databases` required; the array form holds exactly 1 element.
  [[nodiscard]] static std::expected<ManagerConfig, json::Error> deserialize(std::string_view text);
  [[nodiscard]] static std::expected<ManagerConfig, json::Error> deserialize(const json::Value& v);
  json::Value to_json() const;
  // Pretty JSON in declaration order, no final line break.
  std::string serialize() const;
};

}  // namespace morvex::settings
