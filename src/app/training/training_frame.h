#pragma once
// What the training features need of the database manager: the Openings
// database's folder and the study records of its cached repertoire lines.

#include <filesystem>
#include <optional>
#include <vector>

#include "app/database/database_manager.h"
#include "app/training/active_state.h"
#include "game/game_state.h"
#include "game/game_record.h"
#include "training/opening_study.h"

namespace morvex::app {

// The folder of the first open database designated Openings.
std::optional<std::filesystem::path> openings_folder(const DatabaseManager& manager);

// Study records of the manager's cached repertoire lines that `side` admits,
// in their order.
std::vector<game::GameRecord> cached_study_records(const DatabaseManager& manager, training::StudySide side);

// The line the move list queued, taken and stored in the Openings database
// through the manager (with the variation names of the closest cached line,
// which the board's game takes over). A line equal to a cached line or to a
// line of the lists is refused with its message. Without an Openings
// database the line goes to a registered OpeningTree store through the
// worker; without either, the manager's refusal shows its text.
void serve_pending_repertoire_line(ActiveState& active, DatabaseManager& manager, game::GameState& game);

// The repertoire's step of the frame: keeps the Openings database's
// companion registered and filled, takes the worker's replies, stores the
// queued line, asks the manager to read the lines again when they are out of
// date, and lets the line lists follow the lines read.
void repertoire_frame_step(ActiveState& active, DatabaseManager& manager, game::GameState& game);

}  // namespace morvex::app
