/*
 * Turns an entered path into the path an export writes, and finds the folder an import may unpack
 * into. The folder search tries numbered names beside the package and stops at the first that is
 * free or whose marker file matches import_marker_text for this package. The search only reads the
 * disk; `exists` tells the caller whether the folder has still to be made.
 */
#include "database/package/package_paths.h"

#include <system_error>

#include "util/atomic_file.h"

namespace morvex::database::package {

namespace fs = std::filesystem;

namespace {

// More candidates than anyone keeps beside one package; past them the user
// gets an error instead of a loop over the whole folder.
constexpr int kMaxFolderSuffix = 10000;

// Only A to Z are folded, so the result does not depend on the locale and the bytes of other
// characters must match exactly.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

PackageImportError io_error(const std::error_code& ec) {
  return PackageImportError{PackageImportError::Kind::Io, ec.message(), 0};
}

// True when `folder` holds the marker of this very package.
bool is_folder_of(const fs::path& folder, const std::string& marker) {
  // A marker that cannot be read counts as no match, so the search passes over that folder.
  auto text = util::read_whole_file(folder / kImportMarkerName);
  return text && *text == marker;
}

}  // namespace

std::string package_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".morvex" has none and is exported as
  // ".morvex.morvex".
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

fs::path package_output_path(const fs::path& entered) {
  if (equals_ascii_case_insensitive(package_extension(entered), kPackageExtension)) return entered;
  fs::path out = entered;
  out += ".";
  out += std::string(kPackageExtension);
  return out;
}

std::string import_marker_text(const fs::path& package_path) {
  std::error_code ec;
  // Normalising makes "x/./a.morvex" and "x/a.morvex" give one marker; it works on the text alone
  // and resolves no links.
  fs::path absolute = fs::absolute(package_path, ec);
  if (ec) absolute = package_path;
  return absolute.lexically_normal().string() + "\n";
}

std::expected<ImportFolder, PackageImportError> choose_import_folder(const fs::path& package_path) {
  const fs::path stem = package_path.stem();
  if (stem.empty()) return std::unexpected(PackageImportError{PackageImportError::Kind::InvalidArchive, "File has no stem", 0});
  fs::path parent = package_path.parent_path();
  if (parent.empty()) parent = ".";
  const std::string marker = import_marker_text(package_path);

  for (int n = 1; n <= kMaxFolderSuffix; ++n) {
    fs::path candidate = parent / stem;
    if (n > 1) candidate += " (" + std::to_string(n) + ")";
    std::error_code ec;
    // The link itself is examined, not its target, so a link under this name is never taken as
    // free or as an earlier import's folder.
    const fs::file_status status = fs::symlink_status(candidate, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(io_error(ec));
    if (!fs::exists(status)) return ImportFolder{candidate, false};
    if (fs::is_directory(status) && is_folder_of(candidate, marker)) return ImportFolder{candidate, true};
  }
  return std::unexpected(io_error(std::make_error_code(std::errc::file_exists)));
}

}  // namespace morvex::database::package
