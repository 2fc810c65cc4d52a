// The databases' share of the frame's poll: the store workers' events, the
// requests the panels left in the state during the last frame (a game to
// load, a repertoire line to add, a puzzle to cut), and a loaded game put on
// the board. Every step takes its request (reads and clears it), so it acts
// once.

#include <string>
#include <utility>

#include "app/database/game_conversion.h"
#include "app/model/toolbar_state.h"
#include "app/ui/app.h"
#include "chess/zobrist.h"
#include "database/analysis/persistence.h"
#include "database/columns/opening_fields.h"
#include "training/repertoire_lines.h"

namespace morvex::app {

namespace {

constexpr std::string_view kNoPuzzleDatabase =
    "No Puzzle database is designated. Please assign a Puzzle designation in Options → Database Designations.";

}  // namespace

game::LineSide repertoire_side_of_round(const std::optional<std::string>& round) {
  if (round == "White") return game::LineSide::White;
  if (round == "Black") return game::LineSide::Black;
  return game::LineSide::Both;
}

void AppState::poll_databases(ToolbarState& toolbar) {
  DatabaseManager& manager = db_manager;

  import_monitor.poll_events();

  // A position set up in the editor is searched again, even when it hashes
  // like the position searched last.
  if (std::exchange(game.position_replaced, false)) manager.last_searched_position.reset();

  // Store-worker events; while a Game Review moves the board the position
  // search rests.
  std::optional<std::uint64_t> board_hash;
  if (!training::review_in_progress(review.status))
    board_hash = chess::zobrist_hash(chess::ZobristKeys::standard(), game.current_position());
  manager.poll_events(board_hash);

  relink_updated_game();
  manager.poll_paste();

  // A move chosen in the selected browser's move statistics, played like
  // the user's own move: the board movement step after the databases
  // follows it.
  if (DatabaseTab* tab = manager.selected_tab()) play_stats_move_request(tab->browser, game);

  // A game the selected database's browser chose for the board: one load,
  // since the request is taken as it is sent.
  if (DatabaseTab* tab = manager.selected_tab()) {
    if (auto game_id = std::exchange(tab->browser.edit_request, std::nullopt))
      manager.request_game_load(*manager.selected, *game_id);
  }
  manager.apply_browser_action();

  if (auto loaded = manager.take_loaded_game()) put_loaded_game_on_board(std::move(*loaded), toolbar);
  add_requested_line(toolbar);
  cut_requested_puzzle(toolbar);
  save_requested_puzzle(toolbar);
}

void AppState::relink_updated_game() {
  auto updated = std::exchange(db_manager.upserted_game_id, std::nullopt);
  if (!updated) return;
  // The board game follows its stored game to the new id while it is still
  // that game.
  if (game.source_database == updated->database.value && game.source_game_id == updated->replaced_game_id)
    game.source_game_id = updated->new_game_id;
  if (updated->replaced_game_id == updated->new_game_id) return;
  // Its stored review moves with it; a review that cannot be read or written
  // stays where it was.
  const DatabaseTab* tab = db_manager.find_tab(updated->database);
  if (!tab) return;
  auto stored = database::load_game_review(tab->path, updated->replaced_game_id);
  if (!stored || !*stored) return;
  database::GameReviewRecord record = std::move(**stored);
  record.game_id = updated->new_game_id;
  static_cast<void>(database::save_game_review(tab->path, record));  // a failure leaves the old row
}

void AppState::put_loaded_game_on_board(LoadedGame loaded, ToolbarState& toolbar) {
  const game::GameRecord record = store_record_to_game(loaded.row);
  game::GameState fresh;
  // A game that did not load completely stays unlinked, so "Update in
  // Database" cannot overwrite the stored game with what did load.
  static_cast<void>(move_list::load_stored_game(fresh, record, loaded.database.value, loaded.row.game_id, toolbar));
  const auto index = db_manager.tab_index(loaded.database);
  if (index && db_manager.tabs[*index].designation == DatabaseDesignation::Openings) {
    const database::OpeningFields fields = database::OpeningFields::from_json(loaded.row.opening_tags);
    fresh.opening_fields_enabled = true;
    fresh.line_side = repertoire_side_of_round(loaded.row.round);
    fresh.opening_text = fields.opening.value_or("");
    fresh.variation_text = fields.variation.value_or("");
    fresh.sub_variation_text = fields.sub_variation.value_or("");
    fresh.line_end_marker = fields.line_end_ply;
  }
  game = std::move(fresh);
  last_seen_path.clear();
  board_game_replaced(toolbar);
}

void AppState::add_requested_line(ToolbarState& toolbar) {
  auto request = std::exchange(line_request, std::nullopt);
  if (!request) return;
  active.pending_repertoire_line = PendingRepertoireLine{request->side, request->path, request->create};
  serve_pending_repertoire_line(active, db_manager, game);
  if (std::exchange(active.status_raised, false)) toolbar.set_status(active.status_message, active.status_is_error);
}

void AppState::cut_requested_puzzle(ToolbarState& toolbar) {
  auto path = std::exchange(move_list_edit.puzzle_request, std::nullopt);
  if (!path) return;
  if (!db_manager.designated_tab(DatabaseDesignation::Puzzle)) {
    toolbar.set_status(std::string(kNoPuzzleDatabase), true);
    return;
  }
  auto clipped = game.clip_puzzle(*path);
  if (!clipped) {
    toolbar.set_status("Failed to create puzzle: " + clipped.error(), true);
    return;
  }
  game = std::move(clipped->state);
  clipped_puzzle_fen = std::move(clipped->fen);
  board_game_replaced(toolbar);
}

void AppState::save_requested_puzzle(ToolbarState& toolbar) {
  if (!std::exchange(puzzle_save_requested, false)) return;
  const auto index = db_manager.designated_tab(DatabaseDesignation::Puzzle);
  if (!index) {
    toolbar.set_status(std::string(kNoPuzzleDatabase), true);
    return;
  }
  auto record = game.to_record();
  if (!record) {
    toolbar.set_status("Failed to save puzzle: " + record.error(), true);
    return;
  }
  // The store's answer reaches the status line through the manager:
  // "Game saved to database." once the puzzle is stored, or the failure.
  const OpenDatabaseId puzzles = db_manager.tabs[*index].id;
  if (auto sent = db_manager.send_board_save(puzzles, *record, false); !sent) toolbar.set_status(sent.error(), true);
}

}  // namespace morvex::app
