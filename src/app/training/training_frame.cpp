/*
 * Joins the database manager's Openings database to the training features' shared state, one step
 * per frame. The queued line is served after the worker's replies are in, so its duplicate check
 * sees lines confirmed in this frame. Lines stored through the manager come back by a longer way:
 * a marked cache is read again by a query, and the lists follow the cache at the end of the step.
 */
#include "app/training/training_frame.h"

#include <algorithm>
#include <utility>

#include "app/database/display_text.h"
#include "training/repertoire_lines.h"
#include "training/repertoire_records.h"

namespace morvex::app {

std::optional<std::filesystem::path> openings_folder(const DatabaseManager& manager) {
  const std::optional<std::size_t> index = manager.designated_tab(DatabaseDesignation::Openings);
  if (!index) return std::nullopt;
  return manager.tabs[*index].path;
}

std::vector<game::GameRecord> cached_study_records(const DatabaseManager& manager, training::StudySide side) {
  const game::LineSide chosen = side == training::StudySide::Black ? game::LineSide::Black : game::LineSide::White;
  std::vector<game::GameRecord> out;
  for (const CachedRepertoireLine& line : manager.repertoire_lines) {
    if (!training::side_admits(line.side, chosen)) continue;
    // The record carries the line's own side, not the side chosen for the study.
    out.push_back(training::study_record(line.moves, line.name, line.game_id, line.side));
  }
  return out;
}

void serve_pending_repertoire_line(ActiveState& active, DatabaseManager& manager, game::GameState& game) {
  // The slot is emptied before any check, so a refused line is reported once and not tried again
  // in the next frame.
  std::optional<PendingRepertoireLine> request = std::exchange(active.pending_repertoire_line, std::nullopt);
  if (!request) return;
  const std::vector<std::string> moves = training::path_san_list(game.root, request->path);
  // The worker's entry is none until the worker has started; until then a line without an Openings
  // database goes on to the manager.
  if (!manager.designated_tab(DatabaseDesignation::Openings)) {
    // No Openings database, but a registered OpeningTree store: the line goes
    // there through the worker.
    if (active.worker_entry(database::kv::WorkerDesignation::OpeningTree)) {
      // Put back because the call below takes the line from the slot itself.
      active.pending_repertoire_line = std::move(request);
      active.add_current_line_to_repertoire(game.root);
      return;
    }
    // The manager's own refusal names what is missing.
    if (auto refused = manager.add_opening_line(moves, request->side, std::nullopt, std::nullopt, std::nullopt);
        !refused) {
      active.set_status(refused.error(), true);
    }
    return;
  }
  if (moves.empty()) return;  // the root holds no line
  // Only an equal move list counts as a duplicate, whatever its side: with e4 e5 Nf3 stored, e4 e5
  // still passes, and e4 e5 Nf3 queued for the other side is refused.
  if (std::ranges::find(active.lines.line_moves, moves) != active.lines.line_moves.end()) {
    active.set_status(std::string(training::kLineAlreadyExists), true);
    return;
  }
  // The lists may hold the OpeningTree store's lines instead of this cache, so both are searched.
  for (const CachedRepertoireLine& line : manager.repertoire_lines) {
    if (line.moves == moves) {
      active.set_status(std::string(training::kLineAlreadyExists), true);
      return;
    }
  }
  std::optional<std::string> variation;
  std::optional<std::string> sub_variation;
  // Either name may be missing by itself. The database gets the full names; only the board's texts
  // are clipped.
  if (auto names = manager.lookup_opening_name(moves)) {
    variation = names->first;
    sub_variation = names->second;
    if (variation) game.variation_text = clip_long_text(*variation);
    if (sub_variation) game.sub_variation_text = clip_long_text(*sub_variation);
  }
  if (auto added = manager.add_opening_line(moves, request->side, std::string(training::kRepertoireEvent), variation,
                                            sub_variation);
      !added) {
    active.set_status(added.error(), true);
  }
}

void repertoire_frame_step(ActiveState& active, DatabaseManager& manager, game::GameState& game) {
  // The worker starts only once there is an Openings database to follow; a
  // companion that was followed is stepped until it is closed (and removed).
  if (manager.designated_tab(DatabaseDesignation::Openings) || active.openings_companion.companion() ||
      active.openings_companion.catching_up()) {
    active.openings_companion.step(manager, active.client());
  }
  active.poll_worker_replies();
  serve_pending_repertoire_line(active, manager, game);
  // No second query is sent while one is pending; the mark is tested again in the next frame.
  if (manager.repertoire_lines_dirty && !manager.pending_repertoire_query) manager.request_opening_lines();
  active.follow_cached_lines(manager);
}

}  // namespace morvex::app
