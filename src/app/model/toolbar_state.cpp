/*
 * Builds the toolbar's start values and resets the position editor's fields together, so a board,
 * selection or error left from earlier use does not show when the editor opens again.
 */
#include "app/model/toolbar_state.h"

namespace morvex::app {

EditorBoard standard_editor_board() {
  EditorBoard board;
  board.fill(kEmptyEditorSquare);
  // Back rank order: rook, knight, bishop, queen, king, bishop, knight, rook.
  constexpr std::array<std::uint8_t, 8> kBackRank{3, 1, 2, 4, 5, 2, 1, 3};
  for (std::size_t file = 0; file < 8; ++file) {
    // The index is rank * 8 + file: 8 starts White's pawns, 48 Black's.
    board[file] = {0, kBackRank[file]};
    board[8 + file] = {0, 0};
    board[48 + file] = {1, 0};
    board[56 + file] = {1, kBackRank[file]};
  }
  return board;
}

void ToolbarState::open_position_editor() {
  editor_board = standard_editor_board();
  editor_side = 0;
  editor_selection = kEmptyEditorSquare;
  editor_castling = kAllCastlingRights;
  editor_en_passant_file.reset();
  editor_error.reset();
  position_editor_open = true;
}

ToolbarState new_toolbar_state() {
  ToolbarState state;
  state.piece_set = "standard";
  return state;
}

}  // namespace morvex::app
