#pragma once
// The mark of a running PGN import in its store folder.
//
// An import writes kImportMarkerName when it starts and removes it when it
// ends, however it ends; only a process killed during an import leaves it
// behind. The next open finds it, counts the games that import kept (its
// games are those from its first id on) and tells the user which import was
// cut short.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "database/types/store_error.h"

namespace morvex::database {

inline constexpr const char* kImportMarkerName = ".import_in_progress";

struct InterruptedImport {
  std::string file_name;           // the PGN file's name, as the user chose it
  std::uint64_t first_game_id = 0;  // the id of the import's first game
  bool operator==(const InterruptedImport&) const = default;
};

[[nodiscard]] std::expected<void, StoreError> write_import_marker(const std::filesystem::path& store_dir,
                                                                  const InterruptedImport& import);

// What the mark says: none without a mark; a mark that does not read (cut
// short by the crash) gives an import of unknown file and first id.
struct FoundMarker {
  std::optional<InterruptedImport> import;
};
std::optional<FoundMarker> read_import_marker(const std::filesystem::path& store_dir);
void remove_import_marker(const std::filesystem::path& store_dir);

// "The import of big.pgn was interrupted; 1,200 of its games were kept."
// (without a readable mark: "An import was interrupted before it ended.").
std::string interrupted_import_notice(const FoundMarker& found, std::uint64_t games_kept);

}  // namespace morvex::database
