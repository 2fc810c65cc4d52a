#pragma once
// File names around a package: the path an export writes and the folder an
// import unpacks into.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "database/package/package_types.h"

namespace morvex::database::package {

// The extension of the path's last component: the text after its last dot;
// none (empty) when it has no dot or its only dot is its first character.
std::string package_extension(const std::filesystem::path& path);

// The path an export writes: unchanged when the extension is "morvex" in any
// case of ASCII letters, otherwise the whole path text with ".morvex"
// appended ("a.pgn" -> "a.pgn.morvex", "a." -> "a..morvex").
std::filesystem::path package_output_path(const std::filesystem::path& entered);

// Name of the file an import leaves in its folder, holding the absolute path
// of the package unpacked there; it tells that folder apart from any other
// folder of the same name, which an import never writes into.
inline constexpr std::string_view kImportMarkerName = ".morvex_package";

// The folder an import of `package_path` unpacks into.
struct ImportFolder {
  std::filesystem::path path;
  bool exists = false;  // an earlier import of the same package made it
};

// The package's folder joined with its stem, "." when the path names no
// folder. When a folder or file of that name exists and is not the folder of
// an earlier import of this package (its marker names this package), the
// next free or matching name of "<stem> (2)", "<stem> (3)", ... is taken.
// InvalidArchive "File has no stem" for a path without a stem; Io when the
// folder cannot be looked at or no free name is found.
[[nodiscard]] std::expected<ImportFolder, PackageImportError> choose_import_folder(const std::filesystem::path& package_path);

// The marker text for a package: its absolute, normalised path.
std::string import_marker_text(const std::filesystem::path& package_path);

}  // namespace morvex::database::package
