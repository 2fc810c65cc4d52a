#pragma once
// What becomes of the PGN files of a multi-file import once it has ended:
// nothing, a copy in the database folder, or a move there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace morvex::app {

enum class AfterImportAction : std::uint8_t { DoNothing = 0, Move = 1, Copy = 2 };

// `folder` / the file's name when nothing has that name there; otherwise the
// first free name "<stem>_<n>.<extension>" (n = 1, 2, ...; "<name>_<n>" for a
// file without extension; a name whose only dot is its first character has
// no extension).
std::filesystem::path unique_destination_path(const std::filesystem::path& file,
                                              const std::filesystem::path& folder);

// Copies or moves each file that still exists into `folder` under
// unique_destination_path, in order. A move that cannot rename (another
// file system) copies and then removes the source. Returns the failures
// joined by "; " ("Failed to copy '<file>': <reason>", "Failed to move
// '<file>': <reason>", "Copied '<file>' but failed to remove original:
// <reason>"), or nothing when every file went through. A file that no longer
// exists is skipped without a word.
std::optional<std::string> apply_after_import_action(AfterImportAction action,
                                                     std::span<const std::filesystem::path> files,
                                                     const std::filesystem::path& folder);

}  // namespace morvex::app
