#include "app/move_list/save_row.h"

#include "app/model/toolbar_state.h"
#include "database/columns/opening_fields.h"

namespace morvex::app::move_list {

namespace {

std::optional<std::string> non_empty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The record of the board game, or the reason there is none (a tree nested
// too deeply to store).
std::expected<game::GameRecord, std::string> board_record(const game::GameState& game) { return game.to_record(); }

}  // namespace

bool is_stored(const game::GameState& game) { return game.source_game_id && game.source_database; }

OpeningColumns opening_columns(const game::GameState& game) {
  // A game set up from another position keeps its start among these columns.
  const std::string start = game.root.position.to_fen();
  std::optional<std::string> start_fen;
  if (start != game::kStandardStartFen) start_fen = start;
  database::OpeningFields fields{non_empty(game.opening_text), non_empty(game.variation_text),
                                 non_empty(game.sub_variation_text), game.line_end_marker, std::move(start_fen)};
  return {fields.to_json(), std::string(game::line_side_text(game.line_side))};
}

void save_to_database(game::GameState& game, SaveRowState& state, GameStoreService& store) {
  if (state.pending) return;
  const auto database = store.selected_database();
  if (!database) return;
  auto record = board_record(game);
  if (!record) {
    game.save_error = record.error();
    return;
  }
  // A refused save changes nothing and is not reported.
  if (auto sent = store.save_game(*database, *record))
    state.pending = PendingSave{SaveKind::Save, *database, *sent, game.source_game_id};
}

void update_in_database(game::GameState& game, SaveRowState& state, GameStoreService& store) {
  if (state.pending || !is_stored(game)) return;
  auto record = board_record(game);
  if (!record) {
    game.save_error = record.error();
    return;
  }
  std::optional<OpeningColumns> opening;
  if (game.opening_fields_enabled) opening = opening_columns(game);
  auto sent = store.update_game(*game.source_database, *game.source_game_id, *record, opening);
  if (!sent) {
    game.save_error = sent.error();
    return;
  }
  state.pending = PendingSave{SaveKind::Update, *game.source_database, *sent, game.source_game_id};
}

void save_as_copy(game::GameState& game, SaveRowState& state, GameStoreService& store) {
  if (state.pending || !is_stored(game)) return;
  auto record = board_record(game);
  if (!record) {
    game.save_error = record.error();
    return;
  }
  if (auto sent = store.save_game(*game.source_database, *record))
    state.pending = PendingSave{SaveKind::Copy, *game.source_database, *sent, game.source_game_id};
}

void cancel_edits(const game::GameState& game, GameStoreService& store) {
  // A database that has closed since the game was loaded has no folder.
  if (!is_stored(game) || !store.database_folder(*game.source_database)) return;
  // A reload that fails leaves the edited game on the board, which is all
  // the user can be offered then; the store reports its own error.
  static_cast<void>(store.reload_game(*game.source_database, *game.source_game_id));
}

void split_at_marker(game::GameState& game, SaveRowState& state, GameStoreService& store) {
  if (state.pending || !is_stored(game) || !game.line_end_marker) return;
  auto record = board_record(game);
  if (!record) {
    game.save_error = split_failure_text(record.error());
    return;
  }
  auto sent = store.split_game_at_marker(*game.source_database, *game.source_game_id, *record,
                                         opening_columns(game), *game.line_end_marker);
  if (!sent) {
    game.save_error = split_failure_text(sent.error());
    return;
  }
  state.pending = PendingSave{SaveKind::Split, *game.source_database, *sent, game.source_game_id};
}

void forget_board_game(SaveRowState& state) {
  if (state.pending) state.pending->board_game_replaced = true;
}

void poll_save_reply(game::GameState& game, SaveRowState& state, GameStoreService& store, Clock::time_point now) {
  if (!state.pending) return;
  auto reply = store.take_reply(state.pending->request_id);
  if (!reply) return;
  const PendingSave sent = *state.pending;
  state.pending.reset();
  // The board may hold another game by now; only the game the write was
  // made from takes its outcome.
  const bool same_game = !sent.board_game_replaced && game.source_game_id == sent.source_game_id;
  if (!*reply) {
    if (same_game)
      game.save_error = sent.kind == SaveKind::Split ? split_failure_text(reply->error()) : reply->error();
    return;
  }
  state.last_saved_at = now;
  if (!same_game) return;
  game.save_error.reset();
  switch (sent.kind) {
    case SaveKind::Save:
    case SaveKind::Update:
      game.source_game_id = **reply;
      game.source_database = sent.database;
      break;
    case SaveKind::Copy:
      break;
    case SaveKind::Split:
      game.source_game_id.reset();
      game.source_database.reset();
      game.line_end_marker.reset();
      break;
  }
}

bool saved_label_visible(SaveRowState& state, Clock::time_point now) {
  if (!state.last_saved_at) return false;
  const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *state.last_saved_at);
  if (whole_seconds.count() > 1) {
    state.last_saved_at.reset();
    return false;
  }
  return true;
}

std::string split_failure_text(std::string_view text) {
  if (text.starts_with(kSplitFailedPrefix)) return std::string(text);
  return std::string(kSplitFailedPrefix) + std::string(text);
}

bool load_stored_game(game::GameState& game, const game::GameRecord& record, std::size_t database,
                      std::uint64_t game_id, ToolbarState& toolbar) {
  auto loaded = game.load_record(record);
  if (!loaded) {
    // What did load stays on the board to look at, but unlinked.
    game.source_game_id.reset();
    game.source_database.reset();
    toolbar.set_status("Game " + std::to_string(game_id) + " loaded incompletely: " + loaded.error(), true);
    return false;
  }
  game.source_game_id = game_id;
  game.source_database = database;
  return true;
}

}  // namespace morvex::app::move_list
