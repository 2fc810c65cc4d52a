#pragma once

// What the Board tab works out each frame before it draws: the engine moves
// shown as arrows, the score for the evaluation bar, whether the bar is shown
// and how the space is shared between the board and the bar.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/engine_session.h"

namespace morvex::app {

// One engine slot's analysis as the Board tab reads it.
struct SlotAnalysis {
  std::span<const engine::PvLine> lines;
  std::optional<std::string> best_move;
};

// The slot's lines and best move when they are the analysis of `board`;
// nothing otherwise (a search of another position, or one not yet begun on
// this one), so no arrow or score stands beside a position it was not made for.
SlotAnalysis slot_analysis(const engine::EngineSession& session, const chess::Position& board);

struct BoardTabValues {
  std::vector<std::string> engine_arrow_moves;  // at most three SAN texts
  std::optional<engine::Score> eval_score;      // as the engine reported it (side to move)
  bool show_eval_bar = false;
};

// The source is slot A when it has a line, else slot B. Arrows: the first
// move of each of the source's first three lines (an empty line gives nothing
// but counts); when that gives none, slot A's best move, else slot B's. The
// score is the one of the source's line with MultiPV 1, else its first line.
// The bar shows while the source has a line and no Game Review run is going.
BoardTabValues board_tab_values(const SlotAnalysis& a, const SlotAnalysis& b, bool review_in_progress);

struct BoardTabLayout {
  float board_width = 0.0f;   // the width handed to the board
  float square = 0.0f;        // the board's square size
  float bar_height = 0.0f;    // 8 squares: the bar is as tall as the board
};

BoardTabLayout board_tab_layout(float available_width, float available_height, bool show_eval_bar);

}  // namespace morvex::app
