#pragma once

// The actions of the "New Game" confirmation and the "Save FEN" window.

#include <filesystem>

#include "app/model/toolbar_state.h"
#include "game/game_state.h"

namespace morvex::app {

// The menu command "new_game" and the board's "Reset Board": with at least one
// move on the main line it asks first (the "New Game" window opens, false);
// otherwise the new game starts at once and the status line keeps its text
// (true). The caller empties the move list's per-game data when it is true.
bool request_new_game(game::GameState& game, ToolbarState& toolbar);
// "Confirm" of the "New Game" window: the new game, the window closed, the
// status line cleared. The caller empties the move list's per-game data.
void confirm_new_game(game::GameState& game, ToolbarState& toolbar);

// The FEN of the current position (six fields).
std::string current_fen(const game::GameState& game);

// "Copy to Clipboard": the status line after the copy.
void report_fen_copied(ToolbarState& toolbar, const std::string& fen);

// The end of a FEN save: writes the FEN of the position current now as the
// file's whole content (no line break) and reports it in the status line.
void finish_fen_save(ToolbarState& toolbar, const game::GameState& game, const std::filesystem::path& path);

}  // namespace morvex::app
