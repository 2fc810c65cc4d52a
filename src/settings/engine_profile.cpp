#include "settings/engine_profile.h"

#include "json/record_reader.h"

namespace morvex::settings {

namespace {

constexpr json::Field kProfileFields[] = {{"name"}, {"engine_path"}, {"uci_options"}, {"multi_pv"}};
constexpr json::RecordShape kProfileShape{"EngineProfile", kProfileFields, 4};

}  // namespace

std::expected<EngineProfile, json::Error> EngineProfile::deserialize(const json::Value& v) {
  EngineProfile out;
  auto status = json::read_record(v, kProfileShape, [&](std::size_t field, const json::Value& x) -> json::Status {
    switch (field) {
      case 0: return json::read_into(x, out.name);
      case 1: return json::read_into(x, out.engine_path);
      case 2: return json::read_into(x, out.uci_options);
      default: return json::read_into(x, out.multi_pv);
    }
  });
  if (!status) return std::unexpected(status.error());
  return out;
}

json::Value EngineProfile::to_json() const {
  json::Value options = json::Value::object();
  for (const auto& [key, value] : uci_options) options.add(key, json::Value::string(value));
  json::Value v = json::Value::object();
  v.add("name", json::Value::string(name));
  v.add("engine_path", json::Value::string(engine_path));
  v.add("uci_options", std::move(options));
  v.add("multi_pv", json::Value::unsigned_integer(multi_pv));
  return v;
}

}  // namespace morvex::settings
