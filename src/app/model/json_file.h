#pragma once

// File and JSON helpers of the layout files: strict reading (json/parser.h),
// pretty writing with keys in ascending byte order and no final line break,
// and crash-safe replacement of a file's content.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.h"
#include "json/value.h"

namespace morvex::app {

[[nodiscard]] std::expected<json::Value, json::Error> parse_json_strict(std::string_view text);

// Two-space indent, keys sorted at every level, no final line break.
std::string write_json_pretty(const json::Value& value);

// The file's bytes; nothing when it is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the parent folders and replaces the file's content atomically (the
// old file stays whole when the write fails). Returns false on any failure.
bool replace_file_content(const std::filesystem::path& path, std::string_view bytes);

}  // namespace morvex::app
