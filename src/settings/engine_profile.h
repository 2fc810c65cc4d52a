#pragma once
// One saved engine configuration. Field order is the JSON key order on writing.

#include <cstdint>
#include <expected>
#include <map>
#include <string>

#include "json/error.h"
#include "json/value.h"

namespace morvex::settings {

struct EngineProfile {
  std::string name;          // told apart byte-exactly
  std::string engine_path;
  std::map<std::string, std::string> uci_options;  // UCI option name -> value
  std::uint8_t multi_pv = 1;
  bool operator==(const EngineProfile&) const = default;

  // Reads a profile by the strict record rules: all four keys required; the
  // array form holds exactly 4 elements; a repeated UCI option name keeps
  // the later value.
  [[nodiscard]] static std::expected<EngineProfile, json::Error> deserialize(const json::Value& v);
  // The profile as a JSON object: name, engine_path, uci_options, multi_pv.
  json::Value to_json() const;
};

}  // namespace morvex::settings
