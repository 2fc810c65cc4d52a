/*
 * Maps an engine profile to and from JSON through one table used in both directions, so reading
 * and writing agree on keys and order.
 */
#include "settings/engine_profile.h"

#include "json/record_table.h"

namespace morvex::settings {

namespace {

// With 4 fields and a minimum of 4, the array form has no optional tail.
constexpr auto kProfileTable = json::record_table<EngineProfile>(
    "EngineProfile", 4, json::field<&EngineProfile::name>("name"),
    json::field<&EngineProfile::engine_path>("engine_path"), json::field<&EngineProfile::uci_options>("uci_options"),
    json::field<&EngineProfile::multi_pv>("multi_pv"));

}  // namespace

std::expected<EngineProfile, json::Error> EngineProfile::deserialize(const json::Value& v) {
  return json::read_fields(v, kProfileTable);
}

json::Value EngineProfile::to_json() const { return json::write_fields(*this, kProfileTable); }

}  // namespace morvex::settings
