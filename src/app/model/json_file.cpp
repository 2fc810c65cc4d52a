/*
 * Thin wrappers that put the JSON library and the file utilities behind one small interface,
 * reducing file errors to an empty optional or false.
 */
#include "app/model/json_file.h"

#include <system_error>

#include "json/parser.h"
#include "json/writer.h"
#include "util/atomic_file.h"

namespace morvex::app {

std::expected<json::Value, json::Error> parse_json_strict(std::string_view text) { return json::parse(text); }

std::string write_json_pretty(const json::Value& value) { return json::to_pretty_json(value, json::KeyOrder::Sorted); }

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  auto bytes = util::read_whole_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool replace_file_content(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  // Passing ec keeps create_directories from throwing. Its value is not read, because a folder
  // that could not be made lets the write below fail.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  return util::write_file_atomically(path, bytes).has_value();
}

}  // namespace morvex::app
