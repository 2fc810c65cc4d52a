/*
 * Reads a settings file through a caller's reader and replaces one atomically, turning failures
 * into a diagnostic line and a result. On loading, a file that is present but unusable is moved
 * aside before the caller goes on.
 */
#include "settings/settings_file.h"

#include <cstdio>
#include <ostream>
#include <system_error>

#include "util/atomic_file.h"
#include "util/utf8.h"

namespace morvex::settings {

std::filesystem::path backup_path(const std::filesystem::path& file) {
  std::filesystem::path bak = file;
  // Appends to the whole name, so "a.json" gives "a.json.bak"; replace_extension would give
  // "a.bak".
  bak += ".bak";
  return bak;
}

LoadStatus read_settings_file(const std::filesystem::path& file, std::string_view prefix, std::ostream& diagnostics,
                              const TextReader& read) {
  std::optional<std::string> fault;
  auto bytes = util::read_whole_file(file);
  if (!bytes) {
    // Only absence is silent. Other read errors, such as denied access, go on to the backup below.
    if (bytes.error().not_found()) return LoadStatus::Missing;
    fault = bytes.error().to_string();
  } else if (!util::is_valid_utf8(*bytes)) {
    fault = "the file is not UTF-8 text";
  } else {
    fault = read(*bytes);
    if (!fault) return LoadStatus::Loaded;
  }

  // Keep the user's file: the defaults used now are saved over this name.
  const std::filesystem::path bak = backup_path(file);
  std::error_code ec;
  // The error_code form does not throw, so a failed rename is only reported and loading still ends
  // as Corrupt.
  std::filesystem::rename(file, bak, ec);
  diagnostics << prefix << " corrupt config at " << file.string() << ": " << *fault;
  if (ec) {
    diagnostics << " (could not keep it as " << bak.string() << ": " << ec.message() << ")";
  } else {
    diagnostics << " (kept as " << bak.string() << ")";
  }
  diagnostics << '\n' << std::flush;
  return LoadStatus::Corrupt;
}

std::expected<void, std::string> write_settings_file(const std::filesystem::path& file, std::string_view text,
                                                     std::string_view prefix, std::ostream& diagnostics) {
  std::string failure;
  std::error_code ec;
  // A bare file name has no folder to create. An existing folder leaves ec clear.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    failure = "cannot create folder " + file.parent_path().string() + ": " + ec.message();
  } else if (auto r = util::write_file_atomically(file, text); !r) {
    failure = r.error().to_string();
  }
  // Empty text means success, so each failing branch must supply some words.
  if (failure.empty()) return {};
  diagnostics << prefix << " failed to write " << file.string() << ": " << failure << '\n' << std::flush;
  return std::unexpected(failure);
}

}  // namespace morvex::settings
