#pragma once
// Loading and saving of the program's settings and statistics files, with the
// same safety for each of them:
// - saving creates the folder, writes the text under a temporary name and
//   renames it over the old file (util/atomic_file.h); a failure is reported
//   as one line "<prefix> failed to write <path>: <reason>";
// - loading gives nothing, silently, when the file does not exist; a file that
//   exists but cannot be read, is not UTF-8 or is refused by the record reader
//   is renamed to "<name>.bak" and reported as one line
//   "<prefix> corrupt config at <path>: <fault> (kept as <path>.bak)", so the
//   defaults saved after it never overwrite what the user had. An older .bak
//   is replaced.
// The prefix names the file's owner in brackets, e.g. "[engine profiles]".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "json/record_reader.h"

namespace morvex::settings {

enum class LoadStatus : std::uint8_t { Loaded, Missing, Corrupt };

// Reads `file` and hands its text to `read`, which gives a fault description
// or none when it took the record. Returns what happened (see above).
using TextReader = std::function<std::optional<std::string>(std::string_view text)>;
LoadStatus read_settings_file(const std::filesystem::path& file, std::string_view prefix, std::ostream& diagnostics,
                              const TextReader& read);

// The record of a settings file read by the strict rules; none when the file
// is missing or corrupt (then kept as .bak and reported).
template <json::Record T>
std::optional<T> load_settings_record(const std::filesystem::path& file, std::string_view prefix,
                                      std::ostream& diagnostics) {
  std::optional<T> out;
  read_settings_file(file, prefix, diagnostics, [&](std::string_view text) -> std::optional<std::string> {
    auto r = json::read_document<T>(text);
    if (!r) return r.error().to_string();
    out = std::move(*r);
    return std::nullopt;
  });
  return out;
}

// Creates the file's folder and replaces the file's content by `text`
// atomically. A failure is reported on `diagnostics` and returned.
[[nodiscard]] std::expected<void, std::string> write_settings_file(const std::filesystem::path& file, std::string_view text,
                                                     std::string_view prefix, std::ostream& diagnostics);

// "<file>.bak"
std::filesystem::path backup_path(const std::filesystem::path& file);

}  // namespace morvex::settings
