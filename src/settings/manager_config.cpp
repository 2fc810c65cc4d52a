#include "settings/manager_config.h"

#include "json/record_reader.h"
#include "json/writer.h"

namespace morvex::settings {

namespace {

constexpr json::Field kEntryFields[] = {{"path"}, {"designation"}, {"search_enabled"}};
constexpr json::RecordShape kEntryShape{"DatabaseEntry", kEntryFields, 3};

constexpr json::Field kManagerFields[] = {{"databases"}};
constexpr json::RecordShape kManagerShape{"ManagerConfig", kManagerFields, 1};

}  // namespace

std::string_view designation_name(DatabaseDesignation d) {
  switch (d) {
    case DatabaseDesignation::Openings: return "Openings";
    case DatabaseDesignation::Puzzle: return "Puzzle";
    case DatabaseDesignation::GeneralGames: break;
  }
  return "GeneralGames";
}

DatabaseDesignation designation_from_name(std::string_view name) {
  if (name == "Openings") return DatabaseDesignation::Openings;
  if (name == "Puzzle") return DatabaseDesignation::Puzzle;
  return DatabaseDesignation::GeneralGames;
}

std::expected<DatabaseDesignation, json::Error> read_designation(const json::Value& v) {
  auto name = json::read_variant_name(v, "DatabaseDesignation");
  if (!name) return std::unexpected(name.error());
  return designation_from_name(name->name);
}

std::expected<DatabaseEntry, json::Error> DatabaseEntry::deserialize(const json::Value& v) {
  DatabaseEntry out;
  auto status = json::read_record(v, kEntryShape, [&](std::size_t field, const json::Value& x) -> json::Status {
    switch (field) {
      case 0: return json::read_into(x, out.path);
      case 1: {
        auto d = read_designation(x);
        if (!d) return std::unexpected(d.error());
        out.designation = *d;
        return {};
      }
      default: return json::read_into(x, out.search_enabled);
    }
  });
  if (!status) return std::unexpected(status.error());
  return out;
}

json::Value DatabaseEntry::to_json() const {
  json::Value v = json::Value::object();
  v.add("path", json::Value::string(path.string()));
  v.add("designation", json::Value::string(std::string(designation_name(designation))));
  v.add("search_enabled", json::Value::boolean(search_enabled));
  return v;
}

std::expected<ManagerConfig, json::Error> ManagerConfig::deserialize(std::string_view text) {
  return json::read_document<ManagerConfig>(text);
}

std::expected<ManagerConfig, json::Error> ManagerConfig::deserialize(const json::Value& v) {
  ManagerConfig out;
  auto status = json::read_record(v, kManagerShape, [&](std::size_t, const json::Value& x) -> json::Status {
    return json::read_into(x, out.databases);
  });
  if (!status) return std::unexpected(status.error());
  return out;
}

json::Value ManagerConfig::to_json() const {
  json::Value list = json::Value::array();
  for (const DatabaseEntry& e : databases) list.push_back(e.to_json());
  json::Value v = json::Value::object();
  v.add("databases", std::move(list));
  return v;
}

std::string ManagerConfig::serialize() const { return json::to_pretty_json(to_json()); }

}  // namespace morvex::settings
