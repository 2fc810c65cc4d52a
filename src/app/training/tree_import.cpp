/*
 * Runs an import across several frames: lines are sent at once, their request ids are traded for
 * answers later, and the final counts become a status text. Each line ends in exactly one counter,
 * so once no id waits, imported plus failed equals the number of lines collected.
 */
#include "app/training/tree_import.h"

#include <vector>

#include "util/unicode.h"

namespace morvex::app {

std::expected<TreeImport, std::string> import_game_tree_to_openings(
    DatabaseManager& manager, const game::GameNode& root, const std::optional<std::string>& opening_name,
    game::LineSide side, const std::optional<std::string>& variation_name) {
  if (!manager.designated_tab(DatabaseDesignation::Openings)) {
    return std::unexpected(std::string("No Opening Tree database designated"));
  }
  if (root.children.empty()) return std::unexpected(std::string("No moves to import"));
  const std::vector<std::vector<std::string>> lines = game::collect_tree_lines(root);
  std::optional<std::string> opening;
  if (opening_name) opening = std::string(util::first_chars(*opening_name, kImportedOpeningNameChars));
  TreeImport import;
  for (const std::vector<std::string>& line : lines) {
    // A refused line gets no id and does not stop the rest: of 5 lines with 2 refused, 3 ids wait
    // and failed starts at 2.
    if (auto sent = manager.send_opening_line(line, side, opening, variation_name, std::nullopt)) {
      import.waiting.push_back(*sent);
    } else {
      ++import.outcome.failed;
    }
  }
  // Also after refusals: lines stored before a failure must reach the cache.
  manager.repertoire_lines_dirty = true;
  return import;
}

bool take_tree_import_answers(TreeImport& import, DatabaseManager& manager) {
  // An id without an answer stays for a later call. The predicate runs once per id, so counting
  // inside it is exact.
  std::erase_if(import.waiting, [&](std::uint64_t id) {
    const auto answer = manager.take_record_reply(id);
    if (!answer) return false;
    ++(*answer ? import.outcome.imported : import.outcome.failed);
    return true;
  });
  // Already true at the first call when every line was refused on sending.
  return import.waiting.empty();
}

ImportStatus import_status(const std::expected<ImportOutcome, std::string>& outcome) {
  if (!outcome) return {outcome.error(), true};
  const auto [imported, failed] = *outcome;
  const std::string imported_text = std::to_string(imported);
  // The mixed case must come first: 3 imported and 2 failed is no error, while 0 and 2 is.
  if (imported > 0 && failed > 0) {
    return {"Imported " + imported_text + " lines successfully (" + std::to_string(failed) + " failed)", false};
  }
  if (imported > 0) return {"Imported " + imported_text + " lines successfully", false};
  if (failed > 0) return {"All " + std::to_string(failed) + " lines failed to import", true};
  return {"No lines found to import", false};
}

}  // namespace morvex::app
