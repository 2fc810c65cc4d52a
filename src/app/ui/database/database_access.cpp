// What training and review read of the open databases, and the Save Copy
// command over the database manager.

#include "app/database/game_conversion.h"
#include "app/ui/app.h"

namespace morvex::app {

AppState::Repertoire AppState::repertoire() {
  Repertoire repertoire;
  repertoire.openings_designated = db_manager.designated_tab(DatabaseDesignation::Openings).has_value();
  // Lines marked for reloading are asked for once; the reply replaces the
  // cached lines, and the map follows the lines it was built from.
  if (db_manager.repertoire_lines_dirty && !db_manager.pending_repertoire_query) db_manager.request_opening_lines();
  repertoire.lines = &db_manager.repertoire_lines;
  return repertoire;
}

// The lines of the database designated Openings as the manager has cached
// them: the same lines the opening study starts from.
TrainingLines AppState::training_lines() const {
  TrainingLines lines;
  lines.moves.reserve(db_manager.repertoire_lines.size());
  lines.sides.reserve(db_manager.repertoire_lines.size());
  for (const CachedRepertoireLine& line : db_manager.repertoire_lines) {
    lines.moves.push_back(line.moves);
    lines.sides.push_back(line.side);
  }
  return lines;
}

std::vector<PickerDatabase> AppState::picker_databases() const {
  std::vector<PickerDatabase> open;
  open.reserve(db_manager.tabs.size());
  for (const DatabaseTab& tab : db_manager.tabs) open.push_back(PickerDatabase{tab.id, tab.name});
  return open;
}

std::optional<std::filesystem::path> AppState::database_folder(std::uint64_t database) const {
  const DatabaseTab* tab = db_manager.find_tab(OpenDatabaseId{database});
  if (tab == nullptr) return std::nullopt;
  return tab->path;
}

void AppState::save_copy_of_board_game(ToolbarState& toolbar, OpenDatabaseId target) {
  // A game that is no longer linked to a database is not copied.
  if (!game.source_database) return;
  auto record = game.to_record();
  if (!record) {
    toolbar.set_status("Failed to save copy: " + record.error(), true);
    return;
  }
  db_manager.save_copy_to(game_to_store_record(*record), target);
}

}  // namespace morvex::app
