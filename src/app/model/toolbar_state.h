#pragma once

// The state of the toolbar row under the menu bar: the window's one status
// line, the display switches, the small toolbar windows' open flags and edit
// buffers, and the one-shot requests the frame takes. Plain data; used only on
// the user-interface thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace morvex::app {

// One square of the position editor's board: colour 0 White, 1 Black, 2
// empty; kind 0 pawn, 1 knight, 2 bishop, 3 rook, 4 queen, 5 king (no meaning
// on an empty square).
struct EditorSquare {
  std::uint8_t color = 2;
  std::uint8_t kind = 0;
  bool operator==(const EditorSquare&) const = default;
};

inline constexpr EditorSquare kEmptyEditorSquare{2, 0};

// Castling rights of the position editor: K, Q, k, q in FEN.
struct EditorCastling {
  bool white_king_side = false;
  bool white_queen_side = false;
  bool black_king_side = false;
  bool black_queen_side = false;
  bool operator==(const EditorCastling&) const = default;
};

inline constexpr EditorCastling kAllCastlingRights{true, true, true, true};

// The position editor's board, a1 first, rank by rank (a1, b1 … h1, a2 … h8).
using EditorBoard = std::array<EditorSquare, 64>;

// The standard start position as an editor board.
EditorBoard standard_editor_board();

// The "Bulk Import to Openings" window: the two name texts, how many lines
// the game tree holds and the two side fields (0 White, 1 Black, 2 Both).
struct BulkImportState {
  std::string opening_name;
  std::string variation_name;
  std::size_t line_count = 0;
  std::uint8_t proposed_side = 2;
  std::uint8_t side = 2;
  bool operator==(const BulkImportState&) const = default;
};

struct ToolbarState {
  std::string piece_set;

  // Header editor buffers; header_result: 0 "1-0", 1 "0-1", 2 "1/2-1/2", 3 "*".
  std::string header_event, header_site, header_date, header_round, header_white, header_black;
  std::string header_white_elo, header_black_elo, header_eco;
  std::size_t header_result = 3;
  std::optional<std::string> elo_error, date_error, eco_error;
  // The stored name was "?", the unknown name: its field starts empty with
  // "?" as placeholder, and left empty it keeps "?".
  bool header_white_unknown = false, header_black_unknown = false;
  bool header_editor_open = false;

  // The status line; status_is_error only means something while status is set.
  std::optional<std::string> status;
  bool status_is_error = false;
  // The status line sums up a report the user can open ("Report…").
  bool status_has_report = false;

  // A piece set whose images the frame reloads, then clears.
  std::optional<std::string> pending_piece_set;

  // Position editor.
  std::optional<std::string> editor_error;
  EditorBoard editor_board = standard_editor_board();
  EditorSquare editor_selection = kEmptyEditorSquare;
  bool position_editor_open = false;
  std::uint8_t editor_side = 0;  // 0 White, 1 Black
  // The set-up position's castling rights and en-passant file (the target
  // square's rank follows from the side to move), so it is a complete FEN.
  EditorCastling editor_castling;
  std::optional<std::uint8_t> editor_en_passant_file;  // 0 = a … 7 = h

  // Outcome of the last Zerivad Edezadaro run, shown in the row.
  std::optional<std::string> tactics_message;
  // Filled by the menu action "bulk_import_to_openings"; drawn and cleared by the frame.
  std::optional<BulkImportState> bulk_import;

  bool new_game_confirm_open = false;
  // The puzzle statistics' reset confirmation is shown (a flag of its own:
  // the opening statistics' reset has another).
  bool puzzle_reset_confirm_open = false;
  // Side chosen in the Opening Review colour chooser (0 White, 1 Black); the
  // frame starts the study with it and clears it.
  std::optional<std::uint8_t> study_side_request;
  // The opening statistics' reset confirmation is shown (its own flag: the
  // puzzle statistics' reset has another).
  bool confirm_stats_reset = false;
  bool save_fen_open = false;
  // "Save to File" of the Save FEN window: the file dialogs open the native
  // save dialog (kind SaveFen, title "Save FEN", filter "FEN files": fen, txt)
  // and clear the flag.
  bool fen_save_dialog_requested = false;
  bool show_legal_moves = true;
  bool light_mode = false;
  bool engine_preview_enabled = true;
  bool train_as_open = false;
  bool tactics_requested = false;
  bool about_open = false;
  // Side chosen for Opening Review: 0 White, 1 Black, 2 none.
  std::uint8_t pending_review_side = 2;

  // The menu command "new_position": the editor opens at the standard start
  // position, White to move, all four castling rights, no en-passant file,
  // nothing selected, no error. The game is not changed.
  void open_position_editor();

  // Replaces the status line (no queue: the previous text is dropped).
  void set_status(std::string text, bool is_error) {
    status = std::move(text);
    status_is_error = is_error;
    status_has_report = false;
  }
};

// The initial state: the default piece set, nothing open, nothing pending.
ToolbarState new_toolbar_state();

}  // namespace morvex::app
