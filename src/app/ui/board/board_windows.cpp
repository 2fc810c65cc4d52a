/*
 * Shows the dialogs that replace the board's game or export its position: the new-game question,
 * the FEN window and the position editor. show_board_windows runs them in turn, and each returns
 * at once while its flag in the shared ToolbarState is off. The editor works on the toolbar's own
 * squares, side, castling and en passant fields and hands the game over only on Confirm. Whenever
 * a dialog has replaced the game, board_game_replaced must follow, to drop the move list data of
 * the old one.
 */
#include "app/ui/board/board_windows.h"

#include <array>
#include <string>

#include "app/board/game_windows.h"
#include "app/board/position_editor.h"
#include "app/ui/app.h"
#include "app/ui/widgets/figure_font.h"
#include "imgui.h"

namespace morvex::app {

namespace {

// Font sizes that make the figures about 28 points high on the board and a
// little smaller on the palette buttons.
constexpr float kEditorGlyphSize = 38.0f;
constexpr float kPaletteGlyphSize = 32.0f;
constexpr float kErrorWrapWidth = 480.0f;
constexpr ImU32 kErrorColor = IM_COL32(255, 0, 0, 255);
// The windows size themselves to their content, and ImGui does not store their places in its
// settings file.
constexpr ImGuiWindowFlags kDialogFlags =
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

// Holds a value only after a frame that drew the editor's content; a closed or collapsed editor
// leaves it empty.
std::optional<DrawnPositionEditor> g_drawn_editor;

// Reads the item submitted last, so it has to be called directly after the widget it measures.
PointRect last_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  return PointRect{{a.x, a.y}, {b.x, b.y}};
}

// Dialogs open in the middle of the main window.
void centre_next_window() {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The pivot of 0.5 centres the window itself, not its corner. This applies only as it appears,
  // so it can then be dragged elsewhere.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

// Any colour but 0 counts as Black, so empty squares (colour 2) must be left out by the caller.
// The remainder keeps the kind within 0 to 5.
const char* figure(EditorSquare piece) {
  return piece_figure(chess::Piece{piece.color == 0 ? chess::Color::White : chess::Color::Black,
                                   static_cast<chess::PieceKind>(piece.kind % 6)});
}

void editor_board(ToolbarState& toolbar, DrawnPositionEditor& drawn) {
  const float side = 8.0f * kEditorSquareSize;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The click is handled before the squares are painted, so the changed square shows in the same
  // frame.
  if (ImGui::InvisibleButton("##editor_board", ImVec2(side, side))) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The position is taken relative to the board's top left corner; a point that gives no cell
    // changes nothing.
    if (auto cell = editor_cell_at(mouse.x - min.x, mouse.y - min.y)) editor_click_cell(toolbar, *cell);
  }
  drawn.board = last_item_rect();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* font = figure_font();
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      // Row 0 is the top of the screen and holds the eighth rank, so White is at the bottom here
      // however the main board is turned.
      const int rank = 7 - row;
      const ImVec2 a(min.x + static_cast<float>(column) * kEditorSquareSize, min.y + static_cast<float>(row) * kEditorSquareSize);
      const ImVec2 b(a.x + kEditorSquareSize, a.y + kEditorSquareSize);
      // Square a1 has rank 0 and column 0, an even sum, so it is dark; h1 has the sum 7 and is
      // light.
      const bool dark = (rank + column) % 2 == 0;
      dl->AddRectFilled(a, b, dark ? IM_COL32(181, 136, 99, 255) : IM_COL32(240, 217, 181, 255));
      // Squares are stored rank by rank from a1: e4 has rank 3 and column 4, so its index is 28.
      const EditorSquare& square = toolbar.editor_board[static_cast<std::size_t>(rank * 8 + column)];
      if (square.color == 2) continue;
      const char* glyph = figure(square);
      const ImVec2 extent = font->CalcTextSizeA(kEditorGlyphSize, FLT_MAX, 0.0f, glyph);
      dl->AddText(font, kEditorGlyphSize,
                  ImVec2((a.x + b.x - extent.x) * 0.5f, (a.y + b.y - extent.y) * 0.5f), IM_COL32(0, 0, 0, 255), glyph);
    }
  }
}

void palette_row(ToolbarState& toolbar, std::uint8_t color, DrawnPositionEditor& drawn) {
  static constexpr std::array<std::uint8_t, 6> kOrder = {5, 4, 3, 2, 1, 0};  // king … pawn
  ImFont* font = figure_font();
  ImGui::PushFont(font);
  ImGui::SetWindowFontScale(kPaletteGlyphSize / font->FontSize);
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    const EditorSquare piece{color, kOrder[i]};
    if (i > 0) ImGui::SameLine();
    // Kept in a local because the click below may change the selection; the push and pop of the
    // colour must follow the same answer.
    const bool selected = toolbar.editor_selection == piece;
    if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    // Colour and position make the id unique within the window, as in ##palette10 for the black
    // king.
    const std::string label = std::string(figure(piece)) + "##palette" + std::to_string(color) + std::to_string(i);
    if (ImGui::Button(label.c_str())) editor_toggle_palette(toolbar, piece);
    // White fills places 0 to 5 and Black 6 to 11; the black queen, second in the row, lands at 7.
    drawn.palette[color * 6u + i] = last_item_rect();
    if (selected) ImGui::PopStyleColor();
  }
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopFont();
}

void castling_and_en_passant(ToolbarState& toolbar) {
  ImGui::TextUnformatted("Castling:");
  ImGui::SameLine();
  ImGui::Checkbox("White O-O", &toolbar.editor_castling.white_king_side);
  ImGui::SameLine();
  ImGui::Checkbox("White O-O-O", &toolbar.editor_castling.white_queen_side);
  ImGui::SameLine();
  ImGui::Checkbox("Black O-O", &toolbar.editor_castling.black_king_side);
  ImGui::SameLine();
  ImGui::Checkbox("Black O-O-O", &toolbar.editor_castling.black_queen_side);

  ImGui::TextUnformatted("En passant:");
  ImGui::SameLine();
  // The target lies behind the pawn that just moved two squares: on rank 6 when White is to move,
  // on rank 3 when Black is. Only the file is stored, so a change of side turns e6 into e3 by
  // itself.
  const char target_rank = toolbar.editor_side == 0 ? '6' : '3';
  auto square_label = [target_rank](std::uint8_t file) {
    return std::string{static_cast<char>('a' + file), target_rank};
  };
  const std::string current =
      toolbar.editor_en_passant_file ? square_label(*toolbar.editor_en_passant_file) : std::string("none");
  ImGui::SetNextItemWidth(80.0f);
  if (ImGui::BeginCombo("##en_passant", current.c_str())) {
    if (ImGui::Selectable("none", !toolbar.editor_en_passant_file)) toolbar.editor_en_passant_file.reset();
    for (std::uint8_t file = 0; file < 8; ++file) {
      const std::string label = square_label(file);
      if (ImGui::Selectable(label.c_str(), toolbar.editor_en_passant_file == file)) toolbar.editor_en_passant_file = file;
    }
    ImGui::EndCombo();
  }
}

}  // namespace

void start_new_game(App& app) {
  confirm_new_game(app.state.game, app.toolbar);
  // Must come after the new game is in place, because an open header editor is refilled from the
  // game's metadata.
  app.state.board_game_replaced(app.toolbar);
}

void show_new_game_window(App& app) {
  ToolbarState& toolbar = app.toolbar;
  if (!toolbar.new_game_confirm_open) return;
  centre_next_window();
  if (ImGui::Begin("New Game", nullptr, kDialogFlags)) {
    ImGui::TextUnformatted("Start a new game? The current game will be lost.");
    if (ImGui::Button("Confirm")) start_new_game(app);
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) toolbar.new_game_confirm_open = false;
  }
  ImGui::End();
}

void show_save_fen_window(App& app) {
  ToolbarState& toolbar = app.toolbar;
  if (!toolbar.save_fen_open) return;
  centre_next_window();
  if (ImGui::Begin("Save FEN", nullptr, kDialogFlags)) {
    ImGui::TextUnformatted("Save the current position as FEN:");
    // Only one native file dialog at a time: a request already waiting
    // counts as a dialog pending.
    const bool dialog_pending = toolbar.fen_save_dialog_requested || app.file_dialogs.pending();
    ImGui::BeginDisabled(dialog_pending);
    if (ImGui::Button("Save to File")) {
      // The button only leaves a request and closes this window; the native dialog is not opened
      // here.
      toolbar.save_fen_open = false;
      toolbar.fen_save_dialog_requested = true;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Copy to Clipboard")) {
      toolbar.save_fen_open = false;
      // One string serves both the clipboard and the report, so the two cannot differ.
      const std::string fen = current_fen(app.state.game);
      ImGui::SetClipboardText(fen.c_str());
      report_fen_copied(toolbar, fen);
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) toolbar.save_fen_open = false;
  }
  ImGui::End();
}

void show_position_editor_window(App& app) {
  ToolbarState& toolbar = app.toolbar;
  // Cleared before the check below, so a closed editor leaves no old rectangles behind.
  g_drawn_editor.reset();
  if (!toolbar.position_editor_open) return;
  DrawnPositionEditor drawn;
  // ImGui sets this to false when the window's close button is pressed, which is then treated like
  // Cancel.
  bool open = true;
  bool cancel = false;
  bool confirm = false;
  centre_next_window();
  if (ImGui::Begin("Position Editor", &open, kDialogFlags)) {
    ImGui::TextUnformatted("Click a square to place the selected piece, or remove a piece.");
    editor_board(toolbar, drawn);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::TextUnformatted("Piece palette (click to select, click again to deselect):");
    palette_row(toolbar, 0, drawn);
    palette_row(toolbar, 1, drawn);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::TextUnformatted("Side to move:");
    ImGui::SameLine();
    // RadioButton works on an int while the toolbar keeps a byte, so the value is copied out and
    // back.
    int side = toolbar.editor_side;
    ImGui::RadioButton("White", &side, 0);
    ImGui::SameLine();
    ImGui::RadioButton("Black", &side, 1);
    drawn.black_to_move = last_item_rect();
    // Written back before the en passant list is drawn, so its squares already match the side just
    // chosen.
    toolbar.editor_side = static_cast<std::uint8_t>(side);
    castling_and_en_passant(toolbar);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    if (ImGui::Button("Clear Board")) editor_clear_board(toolbar);
    drawn.clear_board = last_item_rect();
    ImGui::SameLine();
    if (ImGui::Button("Start Position")) editor_start_position(toolbar);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    cancel = ImGui::Button("Cancel");
    ImGui::SameLine();
    confirm = ImGui::Button("Confirm");
    drawn.confirm = last_item_rect();
    // Stored only now, when all the rectangles have been filled in.
    g_drawn_editor = drawn;
    if (toolbar.editor_error) {
      ImGui::Dummy(ImVec2(0.0f, 4.0f));
      ImGui::PushStyleColor(ImGuiCol_Text, kErrorColor);
      // A fixed wrap width is needed because the window grows with its content; a long message
      // would otherwise stretch it.
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kErrorWrapWidth);
      ImGui::TextUnformatted(toolbar.editor_error->c_str());
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
    }
  }
  ImGui::End();
  // Acts only after End, so the editor's state does not change under widgets still being drawn.
  // Closing wins over Confirm, and when the confirm step gives false the move list data is left
  // alone.
  if (cancel || !open)
    cancel_position_editor(toolbar);
  else if (confirm && confirm_position_editor(toolbar, app.state.game))
    app.state.board_game_replaced(toolbar);
}

std::optional<DrawnPositionEditor> drawn_position_editor() { return g_drawn_editor; }

void show_board_windows(App& app) {
  show_new_game_window(app);
  show_save_fen_window(app);
  show_position_editor_window(app);
}

}  // namespace morvex::app
