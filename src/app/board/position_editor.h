#pragma once

// The position editor's actions on its state in ToolbarState: clicks on its
// board and palette, the two board buttons, the FEN it writes and Confirm,
// which restarts the game from the set-up position when that position is
// legal and says clearly what is wrong otherwise.

#include <optional>
#include <string>

#include "app/model/toolbar_state.h"
#include "game/game_state.h"

namespace morvex::app {

inline constexpr float kEditorSquareSize = 40.0f;

inline constexpr const char* kEditorKingMessage = "Position must have exactly one white king and one black king.";

// The editor board's column and row (0, 0 = a8 at the top left) under a point
// given relative to the board's top-left corner; none outside.
struct EditorCell {
  int column = 0;
  int row = 0;
};
std::optional<EditorCell> editor_cell_at(float dx, float dy);

// A click on a cell: the selected palette piece is placed; with nothing
// selected an occupied square is emptied.
void editor_click_cell(ToolbarState& toolbar, EditorCell cell);
// A palette button: selects the piece, or clears the selection when it is
// the selected one.
void editor_toggle_palette(ToolbarState& toolbar, EditorSquare piece);
// "Clear Board" (no pieces, no castling rights, no en-passant file) and
// "Start Position" (the standard position with all castling rights); both
// clear the error and keep the side to move and the selection.
void editor_clear_board(ToolbarState& toolbar);
void editor_start_position(ToolbarState& toolbar);

// The editor's board, side, castling rights and en-passant square as FEN,
// clocks 0 and 1.
std::string editor_board_to_fen(const ToolbarState& toolbar);

// What is wrong with the set-up position, or nothing when it is legal.
std::optional<std::string> editor_position_error(const ToolbarState& toolbar);

// Confirm: restarts the game from the position and closes the editor (true),
// or leaves the game alone and shows the reason (false).
bool confirm_position_editor(ToolbarState& toolbar, game::GameState& game);
// Cancel or the title-bar close: the window closes, the error goes.
void cancel_position_editor(ToolbarState& toolbar);

}  // namespace morvex::app
