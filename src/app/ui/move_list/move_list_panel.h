#pragma once

// The body of the "Move List" tab: heading, game header, opening fields, the
// view selector, the selected view (main line, whole tree or stored review),
// the navigation bar and the save row. It edits the board game directly and
// leaves work that needs the databases to the save service and the poll.

#include <cstddef>
#include <optional>
#include <string>

#include "app/model/app_mode.h"
#include "app/move_list/move_list_state.h"
#include "app/move_list/review_summary.h"
#include "app/move_list/save_row.h"
#include "app/ui/widgets/drawn_items.h"
#include "game/game_state.h"
#include "training/repertoire_lines.h"

namespace morvex::app {

class App;

// Everything the panel reads and writes in one frame.
struct MoveListView {
  game::GameState& game;
  move_list::MoveListEditState& edit;
  move_list::CollapseMap& nodes;
  move_list::MoveListTab& tab;
  move_list::ReviewView& review_view;
  move_list::HeaderEditBuffers& header;
  move_list::SaveRowState& save;
  bool& scroll_to_current;
  std::optional<std::string>& clipped_puzzle_fen;
  std::optional<move_list::OpeningLineRequest>& line_request;
  bool& puzzle_save_requested;
  move_list::GameStoreService* store = nullptr;  // none: no database open
  std::optional<std::size_t> deviation;           // first main-line move off the repertoire
  // What the repertoire prepares after the moves leading to the current
  // position, shown under the save row; none: no guidance (another mode, or
  // no repertoire known).
  std::optional<training::RepertoireContinuations> guidance;
  AppMode mode = AppMode::GameReview;
  bool openings_designated = false;               // an open database holds the Openings role
  bool puzzle_database = false;                   // the puzzle database is known to the worker
  move_list::Clock::time_point now{};
  bool repaint_requested = false;                 // out: draw another frame at once
  // Out, when given: where the view entries ("Game view", "Analysis view",
  // "Game Review view"), the "Create Game Review" button, the collapse
  // buttons, the navigation buttons ("nav:|<" …), the header section
  // ("header section") with its fields and messages ("header:…") and the
  // guidance rows ("guidance:" and their text) were drawn, for the window
  // tests and diagnostics.
  DrawnItems* drawn = nullptr;
};

// Draws the panel into the current window.
void show_move_list(MoveListView& view);

// The tab body: the panel over the application state.
void show_move_list_panel(App& app);

}  // namespace morvex::app
