/*
 * Puts the files of a finished import into a folder by copy or move without stopping at the first
 * failure. apply_after_import_action picks a free name for each file just before transferring it,
 * then gathers the error texts into one string. File system calls report through error codes, so a
 * failed operation becomes text in the result.
 */
#include "app/database/after_import.h"

#include <system_error>
#include <vector>

namespace morvex::app {

namespace {

namespace fs = std::filesystem;

// symlink_status does not follow links, so a link whose target is gone still occupies its name. An
// error, such as denied access, counts as absent.
bool exists_quietly(const fs::path& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found && !ignored;
}

// Stem and extension as a user reads them: ".bashrc" is all stem.
struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};

NameParts split_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // "a.tar.gz" splits into "a.tar" and "gz". "notes." has an empty extension rather than none, so
  // its dot survives in "notes_1.".
  if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string quoted_failure(std::string_view what, const fs::path& file, const std::error_code& error) {
  return std::string(what) + " '" + file.string() + "': " + error.message();
}

}  // namespace

fs::path unique_destination_path(const fs::path& file, const fs::path& folder) {
  const std::string name = file.filename().string();
  if (!name.empty() && !exists_quietly(folder / name)) return folder / name;
  const NameParts parts = split_name(name);
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = parts.stem + "_" + std::to_string(n);
    if (parts.extension) candidate += "." + *parts.extension;
    if (!exists_quietly(folder / candidate)) return folder / candidate;
  }
}

std::optional<std::string> apply_after_import_action(AfterImportAction action, std::span<const fs::path> files,
                                                     const fs::path& folder) {
  if (action == AfterImportAction::DoNothing) return std::nullopt;
  std::vector<std::string> failures;
  for (const fs::path& file : files) {
    if (!exists_quietly(file)) continue;
    // Chosen inside the loop so that earlier transfers count: two files named a.pgn from different
    // folders arrive as a.pgn and a_1.pgn.
    const fs::path destination = unique_destination_path(file, folder);
    std::error_code error;
    if (action == AfterImportAction::Copy) {
      // With copy_options::none an existing destination is an error and is not overwritten.
      fs::copy_file(file, destination, fs::copy_options::none, error);
      if (error) failures.push_back(quoted_failure("Failed to copy", file, error));
      continue;
    }
    fs::rename(file, destination, error);
    if (!error) continue;
    // Renames do not cross file systems: copy, then remove the source.
    error.clear();
    fs::copy_file(file, destination, fs::copy_options::none, error);
    if (error) {
      failures.push_back(quoted_failure("Failed to move", file, error));
      continue;
    }
    // Reached only after a complete copy, so a failed copy leaves the source in place. If the
    // removal fails, both files remain and the text says so.
    fs::remove(file, error);
    if (error) failures.push_back("Copied '" + file.string() + "' but failed to remove original: " + error.message());
  }
  if (failures.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& failure : failures) {
    if (!joined.empty()) joined += "; ";
    joined += failure;
  }
  return joined;
}

}  // namespace morvex::app
