#include "app/training/tree_import.h"

#include <vector>

#include "util/unicode.h"

namespace morvex::app {

std::expected<ImportOutcome, std::string> import_game_tree_to_openings(
    DatabaseManager& manager, const game::GameNode& root, const std::optional<std::string>& opening_name,
    game::LineSide side, const std::optional<std::string>& variation_name) {
  if (!manager.designated_tab(DatabaseDesignation::Openings)) {
    return std::unexpected(std::string("No Opening Tree database designated"));
  }
  if (root.children.empty()) return std::unexpected(std::string("No moves to import"));
  const std::vector<std::vector<std::string>> lines = game::collect_tree_lines(root);
  std::optional<std::string> opening;
  if (opening_name) opening = std::string(util::first_chars(*opening_name, kImportedOpeningNameChars));
  ImportOutcome outcome;
  for (const std::vector<std::string>& line : lines) {
    if (manager.add_opening_line(line, side, opening, variation_name, std::nullopt)) {
      ++outcome.imported;
    } else {
      ++outcome.failed;
    }
  }
  // Also after refusals: lines stored before a failure must reach the cache.
  manager.repertoire_lines_dirty = true;
  return outcome;
}

ImportStatus import_status(const std::expected<ImportOutcome, std::string>& outcome) {
  if (!outcome) return {outcome.error(), true};
  const auto [imported, failed] = *outcome;
  const std::string imported_text = std::to_string(imported);
  if (imported > 0 && failed > 0) {
    return {"Imported " + imported_text + " lines successfully (" + std::to_string(failed) + " failed)", false};
  }
  if (imported > 0) return {"Imported " + imported_text + " lines successfully", false};
  if (failed > 0) return {"All " + std::to_string(failed) + " lines failed to import", true};
  return {"No lines found to import", false};
}

}  // namespace morvex::app
