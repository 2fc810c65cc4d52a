#pragma once
// The game on the board, with all its variations, turned into repertoire
// lines: every path from the start to the end of a branch becomes one line,
// stored in the Openings database through the database manager.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/database/database_manager.h"
#include "game/game_node.h"
#include "game/game_state.h"

namespace morvex::app {

// Longest opening name given to the imported lines, in characters.
inline constexpr std::size_t kImportedOpeningNameChars = 100;

struct ImportOutcome {
  std::uint64_t imported = 0;  // lines the manager accepted
  std::uint64_t failed = 0;    // lines it refused
  bool operator==(const ImportOutcome&) const = default;
};

// Stores every line of the tree under `root` with the side and names given
// (an opening name longer than 100 characters keeps its first 100). Errors
// before anything is sent: "No Opening Tree database designated", "No moves
// to import". The manager's cached lines are marked for reloading whatever
// the outcome.
[[nodiscard]] std::expected<ImportOutcome, std::string> import_game_tree_to_openings(
    DatabaseManager& manager, const game::GameNode& root, const std::optional<std::string>& opening_name,
    game::LineSide side, const std::optional<std::string>& variation_name);

struct ImportStatus {
  std::string text;
  bool is_error = false;
  bool operator==(const ImportStatus&) const = default;
};

// The status line after an import.
ImportStatus import_status(const std::expected<ImportOutcome, std::string>& outcome);

}  // namespace morvex::app
