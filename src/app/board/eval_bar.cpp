/*
 * Turns an engine score into the primitives and label of the evaluation bar. The score must first
 * go through white_point_of_view, since white_share and eval_bar_paint read a positive value as
 * good for White. The label's box is worked out apart from the paint, because it needs the
 * measured size of the text.
 */
#include "app/board/eval_bar.h"

#include <algorithm>

#include "engine/uci_moves.h"

namespace morvex::app {

float white_share(const engine::Score& white_view) {
  if (white_view.kind == engine::Score::Kind::Mate) {
    if (white_view.value > 0) return 1.0f;
    if (white_view.value < 0) return 0.0f;
    return 0.5f;
  }
  // A score of 300 gives 300 / 2000 + 0.5 = 0.65; from 1000 upwards the bar is all White's.
  const float cp = static_cast<float>(std::clamp(white_view.value, -1000, 1000));
  return cp / 2000.0f + 0.5f;
}

engine::Score white_point_of_view(engine::Score score, chess::Color side_to_move) {
  if (side_to_move == chess::Color::Black) score.value = -score.value;
  return score;
}

EvalBarPaint eval_bar_paint(const engine::Score& white_view, const PointRect& bar) {
  EvalBarPaint paint;
  const float h = bar.max.y - bar.min.y;
  const float f = white_share(white_view);
  // y grows downwards and White's part is at the bottom: a share of 0.65 on a bar 400 high puts
  // the split 140 below the top.
  const float split = bar.min.y + (1.0f - f) * h;
  paint.split_y = split;
  auto& out = paint.fills_and_lines;
  // Two fills, 19 ticks and the middle line.
  out.reserve(22);
  out.emplace_back(RectPrim{{bar.min, {bar.max.x, split}}, Rgba{40, 40, 40, 255}});
  out.emplace_back(RectPrim{{{bar.min.x, split}, bar.max}, Rgba{240, 240, 240, 255}});
  for (int i = 1; i <= 19; ++i) {
    const float y = bar.min.y + (static_cast<float>(i) / 20.0f) * h;
    // A tick above the split lies on the dark part and needs the lighter colour.
    const Rgba color = split > y ? Rgba{180, 180, 180, 100} : Rgba{80, 80, 80, 100};
    out.emplace_back(LinePrim{{bar.min.x + 7.2f, y}, {bar.min.x + 16.8f, y}, 1.0f, color});
  }
  const float middle = bar.min.y + h / 2.0f;
  out.emplace_back(LinePrim{{bar.min.x, middle},
                            {bar.max.x, middle},
                            1.5f,
                            split > middle ? Rgba{200, 200, 200, 160} : Rgba{60, 60, 60, 160}});
  paint.label = engine::format_score(white_view);
  const float centre_y = (bar.min.y + bar.max.y) / 2.0f;
  if (split > centre_y) {
    paint.label_background = Rgba{0, 0, 0, 200};
    paint.label_text = Rgba{255, 255, 255, 255};
  } else {
    paint.label_background = Rgba{255, 255, 255, 200};
    paint.label_text = Rgba{0, 0, 0, 255};
  }
  return paint;
}

EvalLabelLayout eval_label_layout(const PointRect& bar, float text_width, float text_height) {
  EvalLabelLayout layout;
  // With a bar 24 wide this is 24 + 2 * (6 - 3) = 30. A text 40 wide is then scaled by 0.75, and
  // its box comes to 30 + 2 * 3 = 36, which is 6 beyond the bar on either side.
  const float widest_text = (bar.max.x - bar.min.x) + 2.0f * (kEvalLabelOverhang - kEvalLabelPadX);
  const float scale = text_width > widest_text ? widest_text / text_width : 1.0f;
  layout.text_size = kEvalLabelSize * scale;
  const float half_w = text_width * scale / 2.0f + kEvalLabelPadX;
  const float half_h = text_height * scale / 2.0f + kEvalLabelPadY;
  const Point centre{(bar.min.x + bar.max.x) / 2.0f, (bar.min.y + bar.max.y) / 2.0f};
  layout.box = PointRect{{centre.x - half_w, centre.y - half_h}, {centre.x + half_w, centre.y + half_h}};
  return layout;
}

}  // namespace morvex::app
