#pragma once
// The game on the board, with all its variations, turned into repertoire
// lines: every path from the start to the end of a branch becomes one line,
// stored in the Openings database through the database manager.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/database/database_manager.h"
#include "game/game_node.h"
#include "game/game_state.h"

namespace morvex::app {

// Longest opening name given to the imported lines, in characters.
inline constexpr std::size_t kImportedOpeningNameChars = 100;

struct ImportOutcome {
  std::uint64_t imported = 0;  // lines the store confirmed
  std::uint64_t failed = 0;    // lines refused, by the manager or by the store
  bool operator==(const ImportOutcome&) const = default;
};

// An import on its way: every line is sent at once, and the outcome counts
// the store's answers as they arrive.
struct TreeImport {
  std::vector<std::uint64_t> waiting;  // request ids of the lines not answered yet
  ImportOutcome outcome;
};

// Sends every line of the tree under `root` with the side and names given
// (an opening name longer than 100 characters keeps its first 100). Errors
// before anything is sent: "No Opening Tree database designated", "No moves
// to import". The manager's cached lines are marked for reloading whatever
// the outcome.
[[nodiscard]] std::expected<TreeImport, std::string> import_game_tree_to_openings(
    DatabaseManager& manager, const game::GameNode& root, const std::optional<std::string>& opening_name,
    game::LineSide side, const std::optional<std::string>& variation_name);

// Counts the store's answers that have arrived; true once every line is
// answered (a database closed meanwhile answers with a failure).
bool take_tree_import_answers(TreeImport& import, DatabaseManager& manager);

struct ImportStatus {
  std::string text;
  bool is_error = false;
  bool operator==(const ImportStatus&) const = default;
};

// The status line after an import.
ImportStatus import_status(const std::expected<ImportOutcome, std::string>& outcome);

}  // namespace morvex::app
