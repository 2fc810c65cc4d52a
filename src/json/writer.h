#pragma once
// Writing JSON documents built as json::Value.
//
// Pretty form: each member or element on a line of its own, indented by two
// blanks per level, `"key": value`, members separated by a comma at the end
// of the line, `[]` and `{}` for empty containers, and no line break after the
// closing bracket. Strings escape only `"`, `\` and control characters
// (\b \f \n \r \t, others as \u00XX); numbers are written as their text, so a
// 32-bit float built with Value::float32 appears in its shortest form
// ("300.0", "0.35000002").

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"

namespace morvex::json {

enum class KeyOrder : std::uint8_t {
  AsBuilt,  // members in the order they were added (declaration order of records)
  Sorted,   // members in ascending byte order of their keys (stable for repeats)
};

std::string to_pretty_json(const Value& v, KeyOrder order = KeyOrder::AsBuilt);

// One line, no white space outside strings.
std::string to_compact_json(const Value& v, KeyOrder order = KeyOrder::AsBuilt);

// `text` as a JSON string literal with its quotes.
std::string quote(std::string_view text);

// Appends `text` as a JSON string literal: quotation mark and backslash
// escaped, \b \t \n \f \r for those controls, \u00xx (lower-case hex) for
// the other characters below 0x20, every other byte (solidus and DEL
// included) as is. The one string escape of every JSON the program writes.
void append_quoted(std::string& out, std::string_view text);
// Appends `value` in decimal.
void append_unsigned(std::string& out, std::uint64_t value);

}  // namespace morvex::json
