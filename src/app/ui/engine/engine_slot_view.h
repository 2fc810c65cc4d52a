#pragma once

// One engine slot inside its frame in the Engine tab: name, profile, status,
// start and stop, the number of lines, evaluation, best move, the analysis
// lines, the Active box and the load, unload, settings and profiles buttons.
// Stop, Unload, the line count and the Active box act on the slot at once;
// the other buttons come back to the panel as requests.

#include <optional>
#include <string>
#include <vector>

#include "app/ui/engine/analysis_grid.h"
#include "app/ui/engine/engine_panel_state.h"
#include "chess/position.h"
#include "engine/engine_session.h"

namespace morvex::app {

struct SlotViewContext {
  EngineSlot slot = EngineSlot::A;
  bool save_row_open = false;  // the save-profile row is open for this slot
  bool black_to_move = false;
  bool preview_enabled = true;
  bool file_dialog_pending = false;
  bool engine_help_hidden = false;  // a puzzle is being solved: no evaluation, no lines
};

// Slots at least this wide put their controls in a column on the left and
// the evaluation and lines on the right.
inline constexpr float kWideSlotWidth = 620.0f;

SlotViewRequests show_engine_slot(EnginePanelState& panel, engine::EngineSession& session,
                                  const SlotViewContext& context, const chess::Position& position,
                                  const PieceImageLookup& pieces);

// The best-move row's items: "Best move:", the move in strong text and, when
// the slot has lines, the first line's score from White's point of view.
void show_best_move_row(const std::string& best_move, const std::vector<engine::PvLine>& lines,
                        bool black_to_move);

}  // namespace morvex::app
