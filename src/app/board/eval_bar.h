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
// Room between the label's text and the edges of its box.
inline constexpr float kEvalLabelPadX = 3.0f;
inline constexpr float kEvalLabelPadY = 2.0f;
// How far the label's box may stand out of the bar on either side: a score
// like "+0.36" is wider than the bar at a readable size, and the spacing
// between the board and the bar leaves this much free.
inline constexpr float kEvalLabelOverhang = 6.0f;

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

// The score label over the middle of the bar: its box centred on the bar's
// centre, the text set at kEvalLabelSize, or smaller when its box would
// stand out of the bar by more than kEvalLabelOverhang.
struct EvalLabelLayout {
  float text_size = kEvalLabelSize;
  PointRect box;
};
// `text_width` and `text_height`: the label's extent at kEvalLabelSize.
EvalLabelLayout eval_label_layout(const PointRect& bar, float text_width, float text_height);

// `bar` is the bar's rectangle (24 wide, as tall as the board).
EvalBarPaint eval_bar_paint(const engine::Score& white_view, const PointRect& bar);

}  // namespace morvex::app
