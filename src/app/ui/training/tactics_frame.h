#pragma once

// The tactic scan ("Zerivad Edezadaro") in the frame: the request from the
// menu, the engine it needs in slot A (loaded from a profile, or picked in
// the "Select Engine Profile" window), the run's step in the poll, its saves
// into the database designated Puzzle, and its progress or outcome in the
// toolbar row.

#include <optional>
#include <vector>

#include "app/board/board_geometry.h"
#include "app/model/scan_progress.h"
#include "settings/engine_profile.h"
#include "training/tactics_discovery.h"

namespace morvex::app {

class App;
class DatabaseManager;
// The run's saves go to the first open database designated Puzzle.
class ManagerPuzzleStore final : public training::TacticPuzzleStore {
 public:
  explicit ManagerPuzzleStore(DatabaseManager& manager) : manager_(manager) {}
  std::optional<std::uint64_t> puzzle_database() const override;
  std::expected<std::uint64_t, std::string> save_game(std::uint64_t database, const game::GameRecord& record) override;
  std::optional<std::expected<std::uint64_t, std::string>> take_reply(std::uint64_t request_id) override;

 private:
  DatabaseManager& manager_;
};

// The frame's handling, before the panels are drawn: a start waiting for
// slot A's engine, a new request from the menu, and the outcome text once a
// run has finished (into ToolbarState::tactics_message, once per run).
void update_tactics_requests(App& app);

// "Select Engine Profile": one button per profile; gives the chosen profile.
// The close button and "Cancel" close it without a choice.
std::optional<settings::EngineProfile> show_engine_profile_picker(const std::vector<settings::EngineProfile>& items,
                                                                  bool& open);

// The picker window of the application, and the load of a chosen profile.
void show_tactics_windows(App& app);

// Where the last frame drew the picker's buttons (for window tests).
struct DrawnTacticsRow {
  std::vector<PointRect> picker_profiles;
  std::optional<PointRect> picker_cancel;
};
const DrawnTacticsRow& drawn_tactics_row();

// What the toolbar row shows of the last run (none before the first).
std::optional<TacticsRunView> tactics_run_view(const std::optional<training::TacticsDiscoveryState>& run);

}  // namespace morvex::app
