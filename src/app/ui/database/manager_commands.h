/*
 * Forwards the calls of the DatabaseCommands interface to a DatabaseManager that it points at but
 * does not own. It keeps no copy of the manager's state: tabs, designations, clipboard and the
 * remembered export target are read when a call comes in, so the answers follow the manager from
 * call to call. bind() has to come before the other calls, since the pointer starts out null and
 * they go straight through it.
 */
#pragma once

// The menus' requests carried out by the application's DatabaseManager.

#include "app/database/database_manager.h"
#include "app/model/database_commands.h"

namespace morvex::app {

// A view of a DatabaseManager; bind() points it at the manager before use
// (the application object, and with it the manager, may move).
class ManagerCommands final : public DatabaseCommands {
 public:
  void bind(DatabaseManager* manager) { manager_ = manager; }

  std::size_t open_count() const override { return manager_->tabs.size(); }
  bool is_open(std::uint64_t database) const override {
    return manager_->find_tab(OpenDatabaseId{database}) != nullptr;
  }
  bool has_designation(settings::DatabaseDesignation designation) const override {
    return manager_->designated_tab(designation).has_value();
  }
  // Empty also when the manager's index lies past the last tab, so a returned index can be used on
  // tabs directly: with three tabs, 2 is returned and 3 gives nothing.
  std::optional<std::size_t> selected() const override;
  bool copy_enabled() const override;
  bool paste_enabled() const override { return !manager_->clipboard.empty(); }
  std::expected<void, std::string> add_game(const game::GameRecord& record,
                                            std::optional<settings::DatabaseDesignation> designation) override;
  std::expected<void, std::string> update_game(std::uint64_t source_database, std::uint64_t game_id,
                                               const game::GameRecord& record,
                                               const std::optional<OpeningColumns>& opening) override;
  std::expected<void, std::string> save_copy(const game::GameRecord& record, std::size_t target) override;
  void open_save_copy_chooser(std::uint64_t source_database) override;
  void cut_selection() override;
  void copy_selection() override;
  void paste_into_selected() override;
  std::optional<std::string> open_or_create(const std::filesystem::path& folder,
                                            std::optional<settings::DatabaseDesignation> designation) override;
  void import_files(const std::optional<std::vector<std::filesystem::path>>& files) override {
    manager_->import_files(files);
  }
  void export_database_pgn(const std::filesystem::path& path) override;
  // Without the remembered tab, a later export_database_pgn() returns without sending a command.
  void clear_pending_pgn_export() override { manager_->pgn_export_tab.reset(); }

 private:
  DatabaseManager* manager_ = nullptr;
};

}  // namespace morvex::app
