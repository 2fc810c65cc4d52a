#pragma once
// The fault of reading a persisted JSON record: what went wrong and where.

#include <cstdint>
#include <string>

namespace morvex::json {

// 1-based line and column (columns count bytes) of a place in the JSON text.
struct Location {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  bool operator==(const Location&) const = default;
};

// A fault of the strict reader. `message` names the fault ("missing field
// `profiles`", "duplicate field `name`", "trailing characters", ...) without the
// location; `to_string` gives the full description shown to the user:
// "<message> at line <l> column <c>".
struct Error {
  std::string message;
  Location where;

  std::string to_string() const;
  bool operator==(const Error&) const = default;
};

}  // namespace morvex::json
