/*
 * Edits a position held in ToolbarState and turns it into a new game. Clicks, palette choices and
 * the two board buttons change the editor's fields freely, even into impossible positions; nothing
 * is checked until confirm_position_editor runs. That calls editor_position_error, which goes from
 * specific checks with their own messages to a trial read of the FEN, and only a position that
 * passes reaches the game. The board is indexed rank * 8 + file with a1 at 0, while the cells on
 * screen count rows from the top.
 */
#include "app/board/position_editor.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "chess/position.h"

namespace morvex::app {

namespace {

// Indexed by EditorSquare::kind, so the order must agree with kPawn, kRook and kKing below.
constexpr std::array<char, 6> kFenLetters = {'p', 'n', 'b', 'r', 'q', 'k'};
constexpr std::uint8_t kPawn = 0, kRook = 3, kKing = 5;
constexpr std::uint8_t kWhite = 0, kBlack = 1;

// file and rank run from 0 to 7 and are not checked here.
const EditorSquare& at(const ToolbarState& t, int file, int rank) {
  return t.editor_board[static_cast<std::size_t>(rank * 8 + file)];
}

bool holds(const ToolbarState& t, int file, int rank, std::uint8_t color, std::uint8_t kind) {
  const EditorSquare& sq = at(t, file, rank);
  return sq.color == color && sq.kind == kind;
}

// Zero-based file and rank to a square name: 4 and 5 give "e6".
std::string square_text(int file, int rank) {
  return std::string{static_cast<char>('a' + file), static_cast<char>('1' + rank)};
}

// Castling rights need the king and the rook on their home squares.
std::optional<std::string> castling_error(const ToolbarState& t) {
  struct Right {
    bool wanted;
    char letter;
    std::uint8_t color;
    int rook_file;
  };
  const std::array<Right, 4> rights = {Right{t.editor_castling.white_king_side, 'K', kWhite, 7},
                                       Right{t.editor_castling.white_queen_side, 'Q', kWhite, 0},
                                       Right{t.editor_castling.black_king_side, 'k', kBlack, 7},
                                       Right{t.editor_castling.black_queen_side, 'q', kBlack, 0}};
  for (const Right& right : rights) {
    if (!right.wanted) continue;
    // White's home rank is index 0 and Black's is 7; file 4 is the king's e-file. For the right
    // 'q' this asks for black pieces on e8 and a8.
    const int rank = right.color == kWhite ? 0 : 7;
    if (holds(t, 4, rank, right.color, kKing) && holds(t, right.rook_file, rank, right.color, kRook)) continue;
    const char* side = right.color == kWhite ? "white" : "black";
    return std::string("Invalid position: castling ") + right.letter + " needs the " + side + " king on " +
           square_text(4, rank) + " and a " + side + " rook on " + square_text(right.rook_file, rank) + ".";
  }
  return std::nullopt;
}

// The en-passant square needs the pawn that has just advanced two squares,
// with the two squares it crossed empty.
std::optional<std::string> en_passant_error(const ToolbarState& t) {
  if (!t.editor_en_passant_file) return std::nullopt;
  const int file = *t.editor_en_passant_file;
  const bool white_to_move = t.editor_side == 0;
  // Ranks count from 0. With White to move and file 4, a black pawn has just gone from e7 to e5:
  // the target is e6 (rank 5), the pawn stands on e5 (rank 4) and its origin e7 (rank 6) must be
  // empty. With Black to move the same holds mirrored: e3, e4 and e2.
  const int target_rank = white_to_move ? 5 : 2;
  const int pawn_rank = white_to_move ? 4 : 3;
  const int origin_rank = white_to_move ? 6 : 1;
  const std::uint8_t mover = white_to_move ? kBlack : kWhite;
  if (holds(t, file, pawn_rank, mover, kPawn) && at(t, file, target_rank).color == 2 &&
      at(t, file, origin_rank).color == 2)
    return std::nullopt;
  const char* side = mover == kWhite ? "white" : "black";
  return "Invalid position: en passant on " + square_text(file, target_rank) + " needs a " + side + " pawn on " +
         square_text(file, pawn_rank) + " with " + square_text(file, target_rank) + " and " +
         square_text(file, origin_rank) + " empty.";
}

// Returns the first match, so it names the only king just when the caller has already counted
// exactly one.
std::optional<chess::Square> only_king(const ToolbarState& t, std::uint8_t color) {
  for (int i = 0; i < 64; ++i)
    if (t.editor_board[static_cast<std::size_t>(i)].color == color && t.editor_board[static_cast<std::size_t>(i)].kind == kKing)
      return static_cast<chess::Square>(i);
  return std::nullopt;
}

}  // namespace

std::optional<EditorCell> editor_cell_at(float dx, float dy) {
  // Tested before the division, so that a point left of or above the board gives no cell.
  if (dx < 0.0f || dy < 0.0f) return std::nullopt;
  const float column = std::floor(dx / kEditorSquareSize);
  const float row = std::floor(dy / kEditorSquareSize);
  // Compared while still a float, so a far-off point never reaches the conversion to int. The
  // right and bottom edges are outside: 320 / 40 is 8.
  if (column > 7.0f || row > 7.0f) return std::nullopt;
  return EditorCell{static_cast<int>(column), static_cast<int>(row)};
}

void editor_click_cell(ToolbarState& toolbar, EditorCell cell) {
  if (cell.column < 0 || cell.column > 7 || cell.row < 0 || cell.row > 7) return;
  // Row 0 is the eighth rank, so the rows are turned over: column 2 in row 1 is c7, index 6 * 8 +
  // 2 = 50.
  EditorSquare& square = toolbar.editor_board[static_cast<std::size_t>((7 - cell.row) * 8 + cell.column)];
  // Colour 2 means no piece. Writing kEmptyEditorSquare instead of the selection gives emptied
  // squares one common value, whatever kind the selection carries.
  square = toolbar.editor_selection.color == 2 ? kEmptyEditorSquare : toolbar.editor_selection;
}

void editor_toggle_palette(ToolbarState& toolbar, EditorSquare piece) {
  toolbar.editor_selection = toolbar.editor_selection == piece ? kEmptyEditorSquare : piece;
}

void editor_clear_board(ToolbarState& toolbar) {
  toolbar.editor_board.fill(kEmptyEditorSquare);
  toolbar.editor_castling = {};
  toolbar.editor_en_passant_file.reset();
  toolbar.editor_error.reset();
}

void editor_start_position(ToolbarState& toolbar) {
  toolbar.editor_board = standard_editor_board();
  toolbar.editor_castling = kAllCastlingRights;
  toolbar.editor_en_passant_file.reset();
  toolbar.editor_error.reset();
}

// Writes the fields as they stand without judging them, so the text can describe an illegal
// position; editor_position_error relies on this for its last test.
std::string editor_board_to_fen(const ToolbarState& toolbar) {
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const EditorSquare& sq = at(toolbar, file, rank);
      // A kind beyond the king counts as empty, which keeps the index into kFenLetters within its
      // six entries.
      if (sq.color == 2 || sq.kind > kKing) {
        ++empty;
        continue;
      }
      // Writes the run of empty squares before this piece and sets the count back to 0 in one
      // step. A rank with a king on e1 alone becomes "4K3": the 4 is written here, the 3 after the
      // loop.
      if (empty) fen += static_cast<char>('0' + std::exchange(empty, 0));
      const char letter = kFenLetters[sq.kind];
      fen += sq.color == kWhite ? static_cast<char>(letter - 'a' + 'A') : letter;
    }
    if (empty) fen += static_cast<char>('0' + empty);
    if (rank > 0) fen += '/';
  }
  fen += toolbar.editor_side == 0 ? " w " : " b ";
  std::string castling;
  if (toolbar.editor_castling.white_king_side) castling += 'K';
  if (toolbar.editor_castling.white_queen_side) castling += 'Q';
  if (toolbar.editor_castling.black_king_side) castling += 'k';
  if (toolbar.editor_castling.black_queen_side) castling += 'q';
  fen += castling.empty() ? "-" : castling;
  fen += ' ';
  if (toolbar.editor_en_passant_file)
    fen += square_text(*toolbar.editor_en_passant_file, toolbar.editor_side == 0 ? 5 : 2);
  else
    fen += '-';
  fen += " 0 1";
  return fen;
}

// The order of the checks matters: the king count must come first because the distance test
// dereferences both kings, and the message at the end is true only once the earlier causes are
// ruled out.
std::optional<std::string> editor_position_error(const ToolbarState& toolbar) {
  int white_kings = 0, black_kings = 0;
  for (const EditorSquare& sq : toolbar.editor_board) {
    if (sq.kind != kKing) continue;
    if (sq.color == kWhite) ++white_kings;
    if (sq.color == kBlack) ++black_kings;
  }
  if (white_kings != 1 || black_kings != 1) return std::string(kEditorKingMessage);
  for (int file = 0; file < 8; ++file)
    for (int rank : {0, 7})
      if (at(toolbar, file, rank).color != 2 && at(toolbar, file, rank).kind == kPawn)
        return "Invalid position: a pawn on " + square_text(file, rank) +
               " (pawns cannot stand on the first or last rank).";
  // Both are present, since exactly one king of each colour was counted above.
  const auto white_king = only_king(toolbar, kWhite);
  const auto black_king = only_king(toolbar, kBlack);
  // Kings touch when neither the files nor the ranks differ by more than 1, diagonals included.
  if (std::abs(chess::square_file(*white_king) - chess::square_file(*black_king)) <= 1 &&
      std::abs(chess::square_rank(*white_king) - chess::square_rank(*black_king)) <= 1)
    return std::string("Invalid position: the kings stand on adjacent squares.");
  if (auto error = castling_error(toolbar)) return error;
  if (auto error = en_passant_error(toolbar)) return error;
  // With one king each, apart, and consistent castling and en-passant
  // fields, what the FEN reader's sanity check can still refuse is the side
  // that is not to move standing in check.
  if (chess::Position::from_fen(editor_board_to_fen(toolbar))) return std::nullopt;
  return toolbar.editor_side == 0 ? std::string("Invalid position: Black is in check but White is to move.")
                                  : std::string("Invalid position: White is in check but Black is to move.");
}

bool confirm_position_editor(ToolbarState& toolbar, game::GameState& game) {
  if (auto error = editor_position_error(toolbar)) {
    toolbar.editor_error = std::move(error);
    return false;
  }
  // The read cannot fail here: editor_position_error returned nothing only after reading the same
  // FEN from the same unchanged state.
  game.reset_to_position(*chess::Position::from_fen(editor_board_to_fen(toolbar)));
  toolbar.position_editor_open = false;
  toolbar.editor_error.reset();
  return true;
}

void cancel_position_editor(ToolbarState& toolbar) {
  toolbar.position_editor_open = false;
  toolbar.editor_error.reset();
}

}  // namespace morvex::app
