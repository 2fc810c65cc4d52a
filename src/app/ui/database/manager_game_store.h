#pragma once
// The move list's save row over the database manager: the row's writes go to
// the open databases by their identity, and the store's answers come back by
// request id, so the row shows "✓ Saved" and links the board game only once
// the store has confirmed.

#include "app/database/database_manager.h"
#include "app/move_list/save_row.h"

namespace morvex::app {

class ManagerGameStore final : public move_list::GameStoreService {
 public:
  explicit ManagerGameStore(DatabaseManager& manager) : manager_(&manager) {}
  // The manager moves with the application state; the frame points the
  // store at it again before the panels draw.
  void attach(DatabaseManager& manager) { manager_ = &manager; }

  std::size_t database_count() const override;
  std::optional<std::size_t> selected_database() const override;
  std::optional<std::filesystem::path> database_folder(std::size_t database) const override;
  bool has_openings_database() const override;

  [[nodiscard]] std::expected<std::uint64_t, std::string> save_game(std::size_t database,
                                                                   const game::GameRecord& record) override;
  [[nodiscard]] std::expected<std::uint64_t, std::string> update_game(
      std::size_t database, std::uint64_t game_id, const game::GameRecord& record,
      const std::optional<move_list::OpeningColumns>& opening) override;
  [[nodiscard]] std::expected<std::uint64_t, std::string> split_game_at_marker(
      std::size_t database, std::uint64_t game_id, const game::GameRecord& record,
      const move_list::OpeningColumns& opening, std::uint32_t marker_ply) override;
  [[nodiscard]] std::expected<void, std::string> reload_game(std::size_t database, std::uint64_t game_id) override;
  std::optional<move_list::StoreReply> take_reply(std::uint64_t request_id) override;

 private:
  DatabaseManager* manager_;
};

}  // namespace morvex::app
