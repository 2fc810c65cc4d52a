#pragma once

// The small windows that go with the board: "New Game" (asks before the game
// is thrown away), "Save FEN" (file or clipboard) and "Position Editor".
// Each is drawn while its flag in ToolbarState is set.

#include <array>
#include <optional>

#include "app/board/board_geometry.h"

namespace morvex::app {

class App;

// Where the last frame drew the Position Editor's parts: for window tests
// that click as a user would. Empty while the window is closed.
struct DrawnPositionEditor {
  PointRect board;
  std::array<PointRect, 12> palette;  // White king … pawn, then Black king … pawn
  PointRect black_to_move;
  PointRect clear_board;
  PointRect confirm;
};
std::optional<DrawnPositionEditor> drawn_position_editor();

void show_new_game_window(App& app);
void show_save_fen_window(App& app);
void show_position_editor_window(App& app);

// All three, in that order.
void show_board_windows(App& app);

// A new game at the standard start, with the move list's per-game data
// emptied: what Confirm in "New Game" does.
void start_new_game(App& app);

}  // namespace morvex::app
