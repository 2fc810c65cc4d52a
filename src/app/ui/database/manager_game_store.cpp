/*
 * Turns the save row's requests into calls on the database manager. A database is named by its
 * identity and looked up again in the calls that need its tab, so one that has closed since is
 * noticed. The writes return a request id once they are sent, and take_reply() later fetches the
 * store's answer under that id. Updates and splits read the next id before sending, so no other
 * request may be sent between those two steps.
 */
#include "app/ui/database/manager_game_store.h"

#include "app/database/game_conversion.h"

namespace morvex::app {

namespace {

// The `database` numbers of this interface are identities, not positions in tabs;
// selected_database() makes the opposite conversion.
OpenDatabaseId identity(std::size_t database) { return OpenDatabaseId{database}; }

// The stored row of the board game with the opening columns of an opening line.
database::GameRow board_row(const game::GameRecord& record, const std::optional<move_list::OpeningColumns>& opening) {
  database::GameRow row = game_to_store_record(record);
  // Without an opening line the row keeps the tags and round that game_to_store_record() gave it.
  if (opening) {
    row.opening_tags = opening->opening_tags;
    row.round = opening->round;
  }
  return row;
}

}  // namespace

std::size_t ManagerGameStore::database_count() const { return manager_->tabs.size(); }

std::optional<std::size_t> ManagerGameStore::selected_database() const {
  if (!manager_->selected) return std::nullopt;
  const auto id = manager_->id_at(*manager_->selected);
  if (!id) return std::nullopt;
  return static_cast<std::size_t>(id->value);
}

std::optional<std::filesystem::path> ManagerGameStore::database_folder(std::size_t database) const {
  const DatabaseTab* tab = manager_->find_tab(identity(database));
  if (!tab) return std::nullopt;
  return tab->path;
}

bool ManagerGameStore::has_openings_database() const {
  return manager_->designated_tab(DatabaseDesignation::Openings).has_value();
}

std::expected<std::uint64_t, std::string> ManagerGameStore::save_game(std::size_t database,
                                                                      const game::GameRecord& record) {
  // The selected database takes a new game; any other is the stored game's
  // own database taking a copy.
  const bool copy = selected_database() != database;
  // With database 7 selected, a save to 7 is sent with copy false and a save to 4 with copy true.
  // With nothing selected, the empty optional differs from every number, so the save counts as a
  // copy too.
  return manager_->send_board_save(identity(database), record, copy);
}

std::expected<std::uint64_t, std::string> ManagerGameStore::update_game(
    std::size_t database, std::uint64_t game_id, const game::GameRecord& record,
    const std::optional<move_list::OpeningColumns>& opening) {
  database::GameRow row = board_row(record, opening);
  row.game_id = game_id;
  // The update takes the next request id; its answer is kept under it.
  const std::uint64_t request_id = manager_->peek_request_id();
  if (auto sent = manager_->update_game(identity(database), game_id, row); !sent)
    return std::unexpected(std::move(sent.error()));
  return request_id;
}

std::expected<std::uint64_t, std::string> ManagerGameStore::split_game_at_marker(
    std::size_t database, std::uint64_t game_id, const game::GameRecord& record,
    const move_list::OpeningColumns& opening, std::uint32_t marker_ply) {
  // The split is addressed by tab index, so the identity is resolved first, before a row is built
  // or an id is read.
  const auto index = manager_->tab_index(identity(database));
  if (!index) return std::unexpected(std::string(kDatabaseNoLongerOpen));
  database::GameRow row = board_row(record, opening);
  row.game_id = game_id;
  // The split's answer is kept under the request id of its first part.
  const std::uint64_t request_id = manager_->peek_request_id();
  if (auto sent = manager_->split_game_at_marker(*index, row, marker_ply); !sent)
    return std::unexpected(std::move(sent.error()));
  return request_id;
}

std::expected<void, std::string> ManagerGameStore::reload_game(std::size_t database, std::uint64_t game_id) {
  const auto index = manager_->tab_index(identity(database));
  if (!index) return std::unexpected(std::string(kDatabaseNoLongerOpen));
  // Success means only that the load was requested; unlike the writes, it gives the caller no id
  // to ask take_reply() with.
  manager_->request_game_load(*index, game_id);
  return {};
}

std::optional<move_list::StoreReply> ManagerGameStore::take_reply(std::uint64_t request_id) {
  return manager_->take_board_reply(request_id);
}

}  // namespace morvex::app
