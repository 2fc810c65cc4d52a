#include "app/ui/database/manager_commands.h"

#include <utility>

#include "app/database/game_conversion.h"
#include "database/columns/opening_fields.h"

namespace morvex::app {

std::optional<std::size_t> ManagerCommands::selected() const {
  if (!manager_->selected || *manager_->selected >= manager_->tabs.size()) return std::nullopt;
  return manager_->selected;
}

bool ManagerCommands::copy_enabled() const {
  const auto index = selected();
  return index && !manager_->tabs[*index].browser.selected_ids.empty();
}

std::expected<void, std::string> ManagerCommands::add_game(const game::GameRecord& record,
                                                           std::optional<settings::DatabaseDesignation> designation) {
  if (!designation) return manager_->save_game(record);
  const auto index = manager_->designated_tab(*designation);
  if (!index) return std::unexpected(std::string(kNoDatabaseOpen));
  // Reported as the board game's saves are: "Game saved to database." once
  // the store has taken it, its refusal otherwise (the user chose the
  // command and waits for its outcome).
  auto sent = manager_->send_board_save(manager_->tabs[*index].id, record, false);
  if (!sent) return std::unexpected(sent.error());
  return {};
}

std::expected<void, std::string> ManagerCommands::update_game(std::uint64_t source_database, std::uint64_t game_id,
                                                              const game::GameRecord& record,
                                                              const std::optional<OpeningColumns>& opening) {
  database::GameRow row = game_to_store_record(record);
  if (opening) {
    // Only the opening fields change: a set-up game's start stays in the column.
    auto fields = database::OpeningFields::from_json(row.opening_tags);
    fields.opening = opening->opening;
    fields.variation = opening->variation;
    fields.sub_variation = opening->sub_variation;
    fields.line_end_ply = opening->line_end_ply;
    row.opening_tags = fields.to_json();
    row.round = opening->round;
  }
  return manager_->update_game(OpenDatabaseId{source_database}, game_id, row);
}

std::expected<void, std::string> ManagerCommands::save_copy(const game::GameRecord& record, std::size_t target) {
  manager_->save_copy_to(game_to_store_record(record), target);
  return {};
}

void ManagerCommands::open_save_copy_chooser(std::uint64_t source_database) {
  open_save_copy_picker(manager_->save_copy_picker, OpenDatabaseId{source_database});
}

void ManagerCommands::cut_selection() {
  if (const auto index = selected()) manager_->cut_selection(*index, manager_->tabs[*index].browser.selected_ids);
}

void ManagerCommands::copy_selection() {
  if (const auto index = selected()) manager_->copy_selection(*index, manager_->tabs[*index].browser.selected_ids);
}

void ManagerCommands::paste_into_selected() {
  if (const auto index = selected()) manager_->begin_paste(*index);
}

std::optional<std::string> ManagerCommands::open_or_create(const std::filesystem::path& folder,
                                                          std::optional<settings::DatabaseDesignation> designation) {
  auto opened = manager_->open_or_create(folder, designation);
  if (opened) return std::nullopt;
  return opened.error();
}

void ManagerCommands::export_database_pgn(const std::filesystem::path& path) {
  // The export target was chosen from the database's tab when the dialog opened.
  const auto target = std::exchange(manager_->pgn_export_tab, std::nullopt);
  if (!target) return;
  DatabaseTab* tab = manager_->find_tab(*target);
  if (!tab) return;  // closed meanwhile: the answer is dropped
  tab->worker.send(database::WorkerCommand::ExportAll{path});
  tab->export_running = true;
  // The tab shows this export's progress and outcome, not the last one's.
  tab->export_progress.reset();
  tab->export_message.reset();
}

}  // namespace morvex::app
