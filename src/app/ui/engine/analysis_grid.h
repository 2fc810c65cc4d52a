#pragma once

// A slot's analysis lines as a small table (number, evaluation, depth, first
// moves) and, while the Engine Line Preview setting is on, a small board in
// a tooltip with the position a line reaches after the hovered move.

#include <functional>
#include <vector>

#include "app/ui/engine/engine_panel_state.h"
#include "app/ui/widgets/figure_font.h"
#include "chess/position.h"
#include "chess/types.h"
#include "engine/engine_session.h"
#include "imgui.h"

namespace morvex::app {

// The texture of a piece in the chosen piece set, or 0 (no image: the
// preview draws the piece's figure instead). May be empty.
using PieceImageLookup = std::function<ImTextureID(chess::Piece)>;

// Preview board: 8 × 8 squares of 28 points.
inline constexpr float kPreviewSquare = 28.0f;
inline constexpr float kPreviewBoard = 8.0f * kPreviewSquare;

// Where the move labels were drawn, for tests and diagnostics: each label
// is recorded under "<prefix>pv <line>:<move>" when `drawn` is given.
struct MoveLabelSink {
  std::vector<DrawnEngineItem>* drawn = nullptr;
  const char* prefix = "";
};

void show_analysis_grid(const std::vector<engine::PvLine>& lines, bool black_to_move, bool preview_enabled,
                        const chess::Position& position, const PieceImageLookup& pieces, MoveLabelSink sink = {});

// One line's move cell: up to PV_PREVIEW_MOVES labels, then "..." when the
// line is longer; each label previews the position after it on hover.
void show_pv_moves(const engine::PvLine& line, std::size_t line_index, bool preview_enabled,
                   const chess::Position& position, const PieceImageLookup& pieces, MoveLabelSink sink = {});

// Draws the preview board of `position` with its top-left corner at `at`
// (rank 1 at the bottom, file a on the left, whatever the board's side).
void draw_preview_board(ImDrawList* draw, ImVec2 at, const chess::Position& position,
                        const PieceImageLookup& pieces);


}  // namespace morvex::app
