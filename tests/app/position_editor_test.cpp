/*
 * Checks the position editor, the New game confirmation and FEN saving by calling their functions
 * directly on a ToolbarState and a GameState. An edited board lives in the toolbar state as 64
 * squares plus side to move, castling rights and en-passant file; these become a FEN, and only a
 * confirmed, legal one reaches the game. A refused position leaves its reason in the editor's
 * error and changes neither the game nor the open editor. The helpers build on each other: an
 * opened and cleared editor, then the same with two kings, then single pieces put on named
 * squares.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/board/game_windows.h"
#include "app/board/position_editor.h"
#include "chess/position.h"
#include "support/temp_dir.h"
#include "util/atomic_file.h"

namespace morvex::app {
namespace {

// The first number is the colour (0 White, 1 Black), the second the kind: 0 pawn, 3 rook, 4 queen,
// 5 king. So the black rook, which has no constant here, is written {1, 3} below.
constexpr EditorSquare kWhiteKing{0, 5}, kBlackKing{1, 5}, kWhitePawn{0, 0}, kBlackPawn{1, 0}, kWhiteRook{0, 3},
    kBlackQueen{1, 4}, kWhiteQueen{0, 4};

// Places a piece on a square named like "e4".
void put(ToolbarState& t, const char* square, EditorSquare piece) {
  // Squares count from a1 = 0 along the rank, then upwards: "e4" gives 3 * 8 + 4 = 28. Nothing
  // checks the name, so it must lie within a1 to h8.
  t.editor_board[static_cast<std::size_t>((square[1] - '1') * 8 + (square[0] - 'a'))] = piece;
}

// Opening sets up the start position with all four castling rights; clearing then takes away the
// pieces and the rights too, which is why the two-king FEN below reads "w - -".
ToolbarState empty_editor() {
  ToolbarState t = new_toolbar_state();
  t.open_position_editor();
  editor_clear_board(t);
  return t;
}

ToolbarState two_kings() {
  ToolbarState t = empty_editor();
  put(t, "e8", kBlackKing);
  put(t, "e1", kWhiteKing);
  return t;
}

TEST(PositionEditor, OpensAtTheStartWithCastlingRightsAndConfirmsIt) {
  ToolbarState t = new_toolbar_state();
  // Stale values from an earlier visit, set so that the checks below prove opening resets them.
  t.editor_error = "old";
  t.editor_side = 1;
  t.open_position_editor();
  EXPECT_TRUE(t.position_editor_open);
  EXPECT_FALSE(t.editor_error);
  EXPECT_EQ(t.editor_side, 0);
  EXPECT_EQ(editor_board_to_fen(t), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  t.editor_side = 1;
  EXPECT_EQ(editor_board_to_fen(t), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
}

TEST(PositionEditor, TwoKingsGiveTheirFenAndRestartTheGame) {
  ToolbarState t = two_kings();
  EXPECT_EQ(editor_board_to_fen(t), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  game::GameState game;
  // A move from e2 (12) to e4 (28) gives the game a main line, so the length of 0 after confirming
  // shows that it was dropped.
  game.make_move(chess::ChessMove{12, 28, std::nullopt});  // e4
  ASSERT_TRUE(confirm_position_editor(t, game));
  EXPECT_FALSE(t.position_editor_open);
  EXPECT_FALSE(t.editor_error);
  EXPECT_EQ(game.main_line_length(), 0u);
  EXPECT_EQ(game.current_position().to_fen(), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_TRUE(game.position_replaced);
}

TEST(PositionEditor, IllegalPositionsAreRefusedWithAClearMessageAndTheGameIsUntouched) {
  struct Case {
    const char* name;
    std::function<void(ToolbarState&)> setup;
    std::string message;
  };
  // Every case starts from a cleared board with White to move, so a setup adds only what its rule
  // needs.
  const Case cases[] = {
      {"empty board", [](ToolbarState&) {}, kEditorKingMessage},
      {"one white king alone", [](ToolbarState& t) { put(t, "e1", kWhiteKing); }, kEditorKingMessage},
      {"two white kings",
       [](ToolbarState& t) {
         put(t, "e1", kWhiteKing);
         put(t, "a1", kWhiteKing);
         // With the black king present, only the second white king is wrong: each side needs
         // exactly one.
         put(t, "e8", kBlackKing);
       },
       kEditorKingMessage},
      {"kings side by side",
       [](ToolbarState& t) {
         // These kings also attack each other, so the expected text fixes that adjacency is what
         // gets reported, not check.
         put(t, "e1", kWhiteKing);
         put(t, "e2", kBlackKing);
       },
       "Invalid position: the kings stand on adjacent squares."},
      {"pawn on the last rank",
       [](ToolbarState& t) {
         put(t, "e1", kWhiteKing);
         put(t, "e8", kBlackKing);
         put(t, "a8", kWhitePawn);
       },
       "Invalid position: a pawn on a8 (pawns cannot stand on the first or last rank)."},
      {"pawn on the first rank",
       [](ToolbarState& t) {
         put(t, "e1", kWhiteKing);
         put(t, "e8", kBlackKing);
         put(t, "h1", kBlackPawn);
       },
       "Invalid position: a pawn on h1 (pawns cannot stand on the first or last rank)."},
      {"side not to move in check",
       [](ToolbarState& t) {
         put(t, "e1", kWhiteKing);
         put(t, "e8", kBlackKing);
         put(t, "e4", kWhiteQueen);
       },
       "Invalid position: Black is in check but White is to move."},
      {"castling without the rook",
       [](ToolbarState& t) {
         put(t, "e1", kWhiteKing);
         put(t, "e8", kBlackKing);
         t.editor_castling.white_king_side = true;
       },
       "Invalid position: castling K needs the white king on e1 and a white rook on h1."},
      {"castling with the king away",
       [](ToolbarState& t) {
         put(t, "e1", kWhiteKing);
         put(t, "d8", kBlackKing);
         // The rook is in place, so the king on d8 alone makes the right invalid.
         put(t, "a8", EditorSquare{1, 3});
         t.editor_castling.black_queen_side = true;
       },
       "Invalid position: castling q needs the black king on e8 and a black rook on a8."},
      {"en passant without the pawn",
       [](ToolbarState& t) {
         put(t, "e1", kWhiteKing);
         put(t, "e8", kBlackKing);
         // File 3 is d. With White to move the target is d6; d6 and d7 are empty here and only the
         // pawn on d5 is lacking.
         t.editor_en_passant_file = 3;
       },
       "Invalid position: en passant on d6 needs a black pawn on d5 with d6 and d7 empty."},
  };
  for (const Case& c : cases) {
    ToolbarState t = empty_editor();
    c.setup(t);
    game::GameState game;
    ASSERT_FALSE(confirm_position_editor(t, game)) << c.name;
    EXPECT_EQ(t.editor_error, c.message) << c.name;
    EXPECT_TRUE(t.position_editor_open) << c.name;
    EXPECT_EQ(game.current_position(), chess::Position::starting()) << c.name;
    EXPECT_FALSE(game.position_replaced) << c.name;
  }
}

TEST(PositionEditor, CastlingRightsAndEnPassantAreWrittenAndKept) {
  ToolbarState t = two_kings();
  put(t, "h1", kWhiteRook);
  put(t, "a8", EditorSquare{1, 3});
  put(t, "d5", kBlackPawn);
  put(t, "e5", kWhitePawn);
  // Only the first and last flags are set, White's king side and Black's queen side, which the FEN
  // writes as "Kq".
  t.editor_castling = {true, false, false, true};
  t.editor_en_passant_file = 3;
  EXPECT_EQ(editor_board_to_fen(t), "r3k3/8/8/3pP3/8/8/8/4K2R w Kq d6 0 1");
  game::GameState game;
  ASSERT_TRUE(confirm_position_editor(t, game)) << t.editor_error.value_or("");
  const chess::Position& p = game.current_position();
  EXPECT_TRUE(p.castling_rights().white_king_side);
  EXPECT_FALSE(p.castling_rights().white_queen_side);
  EXPECT_TRUE(p.castling_rights().black_queen_side);
  EXPECT_EQ(p.to_fen(), "r3k3/8/8/3pP3/8/8/8/4K2R w Kq d6 0 1");
  // Black to move: the en-passant square lies on rank 3.
  ToolbarState b = two_kings();
  b.editor_side = 1;
  put(b, "c4", kWhitePawn);
  // No black pawn could capture on c3, yet the editor still writes the square and finds no error.
  b.editor_en_passant_file = 2;
  EXPECT_EQ(editor_board_to_fen(b), "4k3/8/8/8/2P5/8/8/4K3 b - c3 0 1");
  EXPECT_FALSE(editor_position_error(b));
}

TEST(PositionEditor, ClicksPlaceAndRemovePiecesAndThePaletteToggles) {
  ToolbarState t = empty_editor();
  EXPECT_FALSE(editor_cell_at(-1.0f, 10.0f));
  // The board is 8 * 40 = 320 units high, so y = 320 is the first value outside it.
  EXPECT_FALSE(editor_cell_at(10.0f, 320.0f));
  // x = 165 falls in column 4 and y = 0 in row 0. Rows count down from rank 8, so the cell is
  // square 7 * 8 + 4 = 60.
  const auto cell = editor_cell_at(4 * 40.0f + 5.0f, 0.0f);  // column e, top row: e8
  ASSERT_TRUE(cell);
  editor_toggle_palette(t, kBlackQueen);
  editor_click_cell(t, *cell);
  editor_click_cell(t, EditorCell{0, 7});  // the selection stays: a1 too
  EXPECT_EQ(t.editor_board[60], kBlackQueen);
  EXPECT_EQ(t.editor_board[0], kBlackQueen);
  editor_toggle_palette(t, kBlackQueen);  // again: nothing selected
  EXPECT_EQ(t.editor_selection, kEmptyEditorSquare);
  editor_click_cell(t, EditorCell{0, 7});  // removes
  EXPECT_EQ(t.editor_board[0], kEmptyEditorSquare);
  editor_click_cell(t, EditorCell{0, 7});  // an empty square stays empty
  EXPECT_EQ(t.editor_board[0], kEmptyEditorSquare);
  t.editor_error = "x";
  t.editor_side = 1;
  editor_start_position(t);
  EXPECT_FALSE(t.editor_error);
  EXPECT_EQ(t.editor_side, 1);  // the side to move stays
  EXPECT_EQ(t.editor_board, standard_editor_board());
  cancel_position_editor(t);
  EXPECT_FALSE(t.position_editor_open);
  t.open_position_editor();  // reopening starts over
  EXPECT_EQ(t.editor_side, 0);
}

TEST(NewGame, AsksOnlyWhenTheGameHasMoves) {
  ToolbarState t = new_toolbar_state();
  t.set_status("kept", false);
  game::GameState game;
  // A selected square must be cleared even when the new game starts without asking.
  game.selected_square = 12;
  EXPECT_TRUE(request_new_game(game, t));  // no moves: at once, status kept
  EXPECT_FALSE(t.new_game_confirm_open);
  EXPECT_EQ(t.status, "kept");
  EXPECT_FALSE(game.selected_square);

  game.make_move(chess::ChessMove{12, 28, std::nullopt});
  EXPECT_FALSE(request_new_game(game, t));
  EXPECT_TRUE(t.new_game_confirm_open);
  EXPECT_EQ(game.main_line_length(), 1u);  // nothing lost yet
  confirm_new_game(game, t);
  EXPECT_FALSE(t.new_game_confirm_open);
  EXPECT_FALSE(t.status);
  EXPECT_EQ(game.main_line_length(), 0u);
  EXPECT_EQ(game.current_position(), chess::Position::starting());
}

TEST(SaveFen, CopyAndFileReportInTheStatusLine) {
  ToolbarState t = new_toolbar_state();
  game::GameState game;
  report_fen_copied(t, current_fen(game));
  EXPECT_EQ(t.status, "FEN copied to clipboard: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_FALSE(t.status_is_error);

  testing::TempDir dir;
  const auto path = dir / "position.fen";
  // The old text is longer than a FEN, so any leftover tail would show in the exact comparison
  // below, which also allows no final newline.
  util::write_file_atomically(path, "something longer that was there before\n").value();
  game.make_move(chess::ChessMove{12, 28, std::nullopt});
  finish_fen_save(t, game, path);
  EXPECT_EQ(t.status, "FEN saved to " + path.string());
  EXPECT_FALSE(t.status_is_error);
  // The en-passant field is "-" although the pawn has just moved two squares: the game's FEN,
  // unlike the editor's above, names no square here.
  EXPECT_EQ(util::read_whole_file(path).value(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");

  // The parent folder does not exist, so the write fails and the system's own error text ends up
  // in the status line.
  finish_fen_save(t, game, dir / "no-such-folder" / "x.fen");
  EXPECT_EQ(t.status, "Could not save FEN: No such file or directory");
  EXPECT_TRUE(t.status_is_error);
}

}  // namespace
}  // namespace morvex::app
