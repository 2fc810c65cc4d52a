#pragma once
// Strict JSON reading of a whole file, the first step of every persisted-record
// reader: standard JSON only (no comments, no trailing commas, no byte-order
// mark), exactly one value surrounded by nothing but blanks, tabs, carriage
// returns and line feeds, and at most 127 levels of nested arrays and objects
// (the top-level value is level 1).

#include <cstddef>
#include <expected>
#include <string_view>

#include "json/error.h"
#include "json/value.h"

namespace morvex::json {

// Arrays and objects nested this deep are refused; one level less is read.
inline constexpr std::size_t kMaxNesting = 128;

// Reads `text` into a document. Repeated member names are kept in order; the
// record readers (record_reader.h) refuse or accept them. Faults: syntax
// ("expected value", "expected `,` or `}`", "trailing comma", "EOF while
// parsing a value", "invalid escape", "control character ... found while parsing
// a string", "invalid UTF-8 in string", "lone leading surrogate in hex escape",
// "number out of range"), "recursion limit exceeded" at 128 levels and
// "trailing characters" after the value; each with its line and column.
[[nodiscard]] std::expected<Value, Error> parse(std::string_view text);

}  // namespace morvex::json
