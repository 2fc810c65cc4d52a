#pragma once

// The evaluation bar beside the board, as primitives: Black's share on top in
// dark grey, White's below in light grey, ticks at every twentieth, the
// middle line and the score label.

#include <optional>
#include <string>

#include "app/board/paint.h"
#include "chess/types.h"
#include "engine/uci_parser.h"

namespace morvex::app {

inline constexpr float kEvalBarWidth = 24.0f;
// Width the Board tab gives up for the bar (the bar and the spacing).
inline constexpr float kEvalBarReserve = 28.0f;
inline constexpr float kEvalLabelSize = 11.0f;

// White's share of the bar: 1, 0 or 0.5 for mate scores by sign; else
// clamp(cp, -1000, 1000) / 2000 + 0.5.
float white_share(const engine::Score& white_view);

// An engine score (from the side to move) turned to White's point of view.
engine::Score white_point_of_view(engine::Score score, chess::Color side_to_move);

struct EvalBarPaint {
  float split_y = 0.0f;
  Primitives fills_and_lines;  // dark part, light part, 19 ticks, middle line
  std::string label;           // format_score of the score
  Rgba label_background;
  Rgba label_text;
};

// `bar` is the bar's rectangle (24 wide, as tall as the board).
EvalBarPaint eval_bar_paint(const engine::Score& white_view, const PointRect& bar);

}  // namespace morvex::app
