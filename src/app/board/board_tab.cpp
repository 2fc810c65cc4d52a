/*
 * Works out the Board tab's values for a frame without drawing anything. slot_analysis filters
 * each engine's output by position, board_tab_values merges the two slots into arrows and a score,
 * and its show_eval_bar is the kind of flag board_tab_layout takes to divide the width.
 */
#include "app/board/board_tab.h"

#include <algorithm>

#include "app/board/board_geometry.h"
#include "app/board/eval_bar.h"

namespace morvex::app {

SlotAnalysis slot_analysis(const engine::EngineSession& session, const chess::Position& board) {
  if (!session.lines_belong_to(board)) return {};
  return SlotAnalysis{session.lines(), session.best_move()};
}

BoardTabValues board_tab_values(const SlotAnalysis& a, const SlotAnalysis& b, bool review_in_progress) {
  BoardTabValues values;
  const SlotAnalysis& source = !a.lines.empty() ? a : b;
  // The limit counts lines, not arrows: if the second of four lines has no moves, the arrows come
  // from lines one and three.
  for (std::size_t i = 0; i < source.lines.size() && i < 3; ++i)
    if (!source.lines[i].moves.empty()) values.engine_arrow_moves.push_back(source.lines[i].moves.front());
  if (values.engine_arrow_moves.empty()) {
    if (a.best_move)
      values.engine_arrow_moves.push_back(*a.best_move);
    else if (b.best_move)
      values.engine_arrow_moves.push_back(*b.best_move);
  }
  if (!source.lines.empty()) {
    const auto first_pv = std::find_if(source.lines.begin(), source.lines.end(),
                                       [](const engine::PvLine& line) { return line.multipv == 1; });
    values.eval_score = first_pv != source.lines.end() ? first_pv->score : source.lines.front().score;
  }
  values.show_eval_bar = !source.lines.empty() && !review_in_progress;
  return values;
}

BoardTabLayout board_tab_layout(float available_width, float available_height, bool show_eval_bar) {
  BoardTabLayout layout;
  layout.board_width = show_eval_bar ? available_width - kEvalBarReserve : available_width;
  layout.square = board_square_size(layout.board_width, available_height);
  // Taken from the square size rather than the available height, so the bar ends level with the
  // eighth rank.
  layout.bar_height = 8.0f * layout.square;
  return layout;
}

}  // namespace morvex::app
