/*
 * Converts the database manager's list of databases to and from JSON, one table for the list and
 * one for its entries. The designation is an enum stored by name, so its column goes through a
 * pair of functions instead of a plain member. Reading is strict about the JSON shape but lenient
 * about the name itself.
 */
#include "settings/manager_config.h"

#include "json/record_table.h"
#include "json/writer.h"

namespace morvex::settings {

namespace {

// Declared ahead because kEntryTable takes their addresses before the definitions further down.
json::Status read_entry_designation(const json::Value& v, DatabaseEntry& entry);
json::Value write_entry_designation(const DatabaseEntry& entry);

constexpr auto kEntryTable = json::record_table<DatabaseEntry>(
    "DatabaseEntry", 3, json::field<&DatabaseEntry::path>("path"),
    json::custom_field<DatabaseEntry>("designation", true, read_entry_designation, write_entry_designation),
    json::field<&DatabaseEntry::search_enabled>("search_enabled"));

constexpr auto kManagerTable =
    json::record_table<ManagerConfig>("ManagerConfig", 1, json::field<&ManagerConfig::databases>("databases"));

}  // namespace

std::string_view designation_name(DatabaseDesignation d) {
  switch (d) {
    case DatabaseDesignation::Openings: return "Openings";
    case DatabaseDesignation::Puzzle: return "Puzzle";
    case DatabaseDesignation::GeneralGames: break;
  }
  // Reached for GeneralGames and for a value outside the enumerators, so the function always
  // returns a name that can be read back.
  return "GeneralGames";
}

DatabaseDesignation designation_from_name(std::string_view name) {
  if (name == "Openings") return DatabaseDesignation::Openings;
  if (name == "Puzzle") return DatabaseDesignation::Puzzle;
  // An unknown name is not kept: "openings" is read as GeneralGames and written back as
  // "GeneralGames" on the next save.
  return DatabaseDesignation::GeneralGames;
}

std::expected<DatabaseDesignation, json::Error> read_designation(const json::Value& v) {
  auto name = json::read_variant_name(v, "DatabaseDesignation");
  // Only a wrong JSON shape ends here; an unfamiliar name passes on.
  if (!name) return std::unexpected(name.error());
  return designation_from_name(name->name);
}

namespace {

json::Status read_entry_designation(const json::Value& v, DatabaseEntry& entry) {
  auto d = read_designation(v);
  if (!d) return std::unexpected(d.error());
  // Assigned only after a successful read, so a fault leaves the entry's designation as it was.
  entry.designation = *d;
  return {};
}

json::Value write_entry_designation(const DatabaseEntry& entry) {
  return json::Value::string(std::string(designation_name(entry.designation)));
}

}  // namespace

std::expected<DatabaseEntry, json::Error> DatabaseEntry::deserialize(const json::Value& v) {
  return json::read_fields(v, kEntryTable);
}

json::Value DatabaseEntry::to_json() const { return json::write_fields(*this, kEntryTable); }

std::expected<ManagerConfig, json::Error> ManagerConfig::deserialize(std::string_view text) {
  return json::read_document<ManagerConfig>(text);
}

std::expected<ManagerConfig, json::Error> ManagerConfig::deserialize(const json::Value& v) {
  return json::read_fields(v, kManagerTable);
}

json::Value ManagerConfig::to_json() const { return json::write_fields(*this, kManagerTable); }

std::string ManagerConfig::serialize() const { return json::to_pretty_json(to_json()); }

}  // namespace morvex::settings
