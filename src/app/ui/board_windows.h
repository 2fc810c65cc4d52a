#pragma once

// The small windows that go with the board: "New Game" (asks before the game
// is thrown away), "Save FEN" (file or clipboard) and "Position Editor".
// Each is drawn while its flag in ToolbarState is set.

namespace morvex::app {

class App;

void show_new_game_window(App& app);
void show_save_fen_window(App& app);
void show_position_editor_window(App& app);

// All three, in that order.
void show_board_windows(App& app);

// A new game at the standard start, with the move list's per-game data
// emptied: what Confirm in "New Game" does.
void start_new_game(App& app);

}  // namespace morvex::app
