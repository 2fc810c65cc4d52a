#pragma once
// One saved engine configuration. Field order is the JSON key order on writing.

#include <cstdint>
#include <map>
#include <string>

namespace morvex::settings {

struct EngineProfile {
  std::string name;          // told apart byte-exactly
  std::string engine_path;
  std::map<std::string, std::string> uci_options;  // UCI option name -> value
  std::uint8_t multi_pv = 1;
  bool operator==(const EngineProfile&) const = default;
};

}  // namespace morvex::settings
