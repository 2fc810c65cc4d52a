#pragma once

// The body of the "Board" tab: the board with its pieces, arrows and result
// banner, taking moves and arrows by mouse; the evaluation bar beside it; the
// promotion window; and the Board tab's context menu. The logic lives in
// app/board; this is the ImGui layer over it.

#include <array>
#include <optional>
#include <span>
#include <string>

#include "app/board/board_geometry.h"
#include "app/images/piece_images.h"
#include "app/model/toolbar_state.h"
#include "chess/types.h"
#include "engine/uci_parser.h"
#include "game/game_state.h"
#include "imgui.h"

namespace morvex::app {

class App;

// Draws the board of the game's current node in the space given (points) and
// applies the frame's mouse input to the game. After it the layout cursor
// stands right of the board (for the evaluation bar); the flip button lies
// under the board.
void draw_board(game::GameState& game, bool show_legal_moves, const PieceTextures& textures,
                std::span<const std::string> engine_moves, bool& flipped, float available_width,
                float available_height);

// One piece centred on a point: its texture at 92 % of the square, or its
// glyph with a shadow when the set has no picture of it.
void draw_piece(ImDrawList* draw_list, chess::Piece piece, ImVec2 center, const PieceTextures& textures, float square);

// The content of the "Promote pawn" window.
void promotion_chooser(game::GameState& game);

// The evaluation bar, 24 wide and `height` tall, for a score from White's
// point of view.
void draw_eval_bar(const engine::Score& white_view, float height);

// The Board tab's context-menu entries. Gives true when a new game started
// (the caller empties the move list's per-game data).
bool board_tab_context_menu(game::GameState& game, bool& flipped, ToolbarState& toolbar);

// The whole Board tab.
void show_board_panel(App& app);

// Where the last frame drew the Board tab's board, and the promotion window's
// buttons (queen, rook, bishop, knight, Cancel): for window tests that click
// squares and buttons as a user would. Empty before the first drawing.
std::optional<BoardGeometry> drawn_board_geometry();
std::optional<std::array<PointRect, 5>> drawn_promotion_buttons();

}  // namespace morvex::app
