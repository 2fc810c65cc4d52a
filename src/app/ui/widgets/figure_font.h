#pragma once

// The large font of chess figures and board texts (banner, promotion
// buttons, glyph pieces): loaded by the window beside the interface font and
// found here by its name. Without it the current font is scaled instead.

#include "chess/types.h"
#include "imgui.h"

namespace morvex::app {

inline constexpr const char* kFigureFontName = "figures";
inline constexpr float kFigureFontSize = 48.0f;

ImFont* figure_font();

// The figure of a piece ("♙" … "♚"), UTF-8.
const char* piece_figure(chess::Piece piece);

}  // namespace morvex::app
