#pragma once

// Reading and writing of the small layout files: standard JSON only (no byte
// order mark, no comments, no trailing commas), duplicate member names and
// nesting of 128 levels are faults; written files are pretty JSON with a
// two-space indent, keys in ascending byte order and no final line break.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvex::app {

// nlohmann::json keeps object members in a std::map: ascending byte order.
using Json = nlohmann::json;

std::expected<Json, std::string> parse_json_strict(std::string_view text);

// Two-space indent, no final line break.
std::string write_json_pretty(const Json& value);

// Numbers that come from 32-bit floats are written with the shortest text
// that reads back to the same float (0.67, not 0.6700000166893005).
Json float_json(float value);

std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the parent folders and replaces the file's content through a
// temporary file in the same folder, so a failed write never leaves half a
// file behind. Returns false on any failure.
bool replace_file_content(const std::filesystem::path& path, std::string_view bytes);

}  // namespace morvex::app
