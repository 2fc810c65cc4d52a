// Short store-worker commands: searches, loads, single-game edits,
// compaction and the migration placeholder. Each is answered by one event.

#include <chrono>
#include <span>
#include <string>
#include <thread>

#include "database/scalable/game_rows.h"
#include "database/services/worker_context.h"
#include "database/services/worker_log.h"
#include "database/types/game_row_validation.h"

namespace morvex::database {

namespace {

using Clock = std::chrono::steady_clock;
using std::to_string;

// An engine failure may have invalidated DuckDB's database; the store then
// builds a fresh engine so that the next command works again.
template <class T>
void recover_on_error(ScalableDatabase& store, const std::expected<T, StoreError>& result) {
  if (!result) store.recover_after(result.error());
}

// Gives `row` and its position rows the id `id`.
void assign_id(GameRow& row, std::vector<PositionRow>& positions, std::uint64_t id) {
  row.game_id = id;
  for (auto& p : positions) p.game_id = id;
}

bool is_id_refusal(const StoreError& error) {
  return error.kind == StoreError::Kind::Validation && error.field == "game_id";
}

}  // namespace

void handle_search(WorkerContext& context, const WorkerCommand::Search& c) {
  auto start = Clock::now();
  auto page = context.store.search(c.filter, c.sort, c.offset, c.limit, c.opening, c.content);
  worker_log("[search] Search metadata: query_id=" + to_string(c.query_id) +
             ", elapsed=" + format_elapsed(Clock::now() - start));
  context.send(WorkerEvent::SearchResult{std::move(page), c.query_id});
}

void handle_search_position(WorkerContext& context, const WorkerCommand::SearchPosition& c) {
  auto start = Clock::now();
  worker_log("[index] SearchPosition: hash=" + to_string(c.position_hash) + ", index_attached=" +
             std::string(bool_text(context.store.index_attached())) + ", limit=" + to_string(c.limit) +
             ", offset=" + to_string(c.offset));
  auto hits = context.store.search_position(c.position_hash, c.limit, c.offset);
  std::uint64_t total = 0;
  if (hits) {
    // Read now, the position's games are also at hand for the searches of
    // its games that follow.
    if (auto occurrences = context.store.position_occurrences(c.position_hash)) total = *occurrences;
  }
  if (hits) {
    worker_log("[index] SearchPosition result: " + to_string(hits->size()) +
               " matches found, elapsed=" + format_elapsed(Clock::now() - start));
  } else {
    worker_log("[index] SearchPosition ERROR: " + hits.error().display() +
               ", elapsed=" + format_elapsed(Clock::now() - start));
  }
  context.send(WorkerEvent::PositionResult{std::move(hits), c.query_id, total, c.position_hash});
}

void handle_search_position_for_stats(WorkerContext& context, const WorkerCommand::SearchPositionForStats& c) {
  auto start = Clock::now();
  auto stats = context.store.position_stats(c.position_hash);
  worker_log("[stats] SearchPositionForStats: query_id=" + to_string(c.query_id) +
             ", hash=" + to_string(c.position_hash) + ", elapsed=" + format_elapsed(Clock::now() - start));
  context.send(WorkerEvent::PositionStatsResult{std::move(stats), c.query_id});
}

void handle_get_game(WorkerContext& context, const WorkerCommand::GetGame& c) {
  auto row = get_game_by_id(context.store.engine(), c.game_id);
  recover_on_error(context.store, row);
  context.send(WorkerEvent::GameLoaded{std::move(row), c.request_id});
}

void handle_get_games(WorkerContext& context, const WorkerCommand::GetGames& c) {
  auto rows = get_games_by_ids(context.store.engine(), c.ids, kDefaultIdChunkSize);
  recover_on_error(context.store, rows);
  context.send(WorkerEvent::GamesLoaded{std::move(rows), c.request_id});
}

void handle_add_game(WorkerContext& context, WorkerCommand::AddGame c) {
  if (c.row.game_id == 0) assign_id(c.row, c.positions, context.store.take_next_game_id());
  auto result = context.store.add_game(c.row, c.positions);
  // The game files are the authority: a failed index update is repaired by
  // a later rebuild and never changes the reply.
  if (result) (void)context.store.index_game_added(c.row.game_id, c.positions);
  const std::uint64_t stored_id = result ? c.row.game_id : 0;
  context.send(WorkerEvent::GameAdded{std::move(result), c.request_id, stored_id});
}

void handle_delete_game(WorkerContext& context, const WorkerCommand::DeleteGame& c) {
  auto result = context.store.delete_game(c.game_id);
  // As for an added game: the files are the authority, a later rebuild repairs the index.
  if (result) (void)context.store.index_game_deleted(c.game_id);
  context.send(WorkerEvent::GameDeleted{std::move(result), c.request_id});
}

// Replaces a game without ever losing it: the replacement is checked and
// stored first, and only then is the old game tombstoned. The replacement
// never reuses the old id (the tombstone would hide it) nor any id a stored
// or deleted game has; it gets the next free id and the reply reports it.
void handle_upsert_game(WorkerContext& context, WorkerCommand::UpsertGame c) {
  ScalableDatabase& store = context.store;
  auto fail = [&](StoreError error, std::optional<std::uint64_t> stored_id = std::nullopt) {
    context.send(WorkerEvent::GameUpserted{stored_id, std::unexpected(std::move(error)), c.request_id});
  };

  bool fresh_id = c.row.game_id == 0 || c.row.game_id == c.old_game_id;
  GameRow checked = c.row;
  if (fresh_id) checked.game_id = 1;  // the id is chosen below; check the rest now
  if (auto valid = validate_game_row(checked); !valid) {
    worker_log("[upsert] ERROR: replacement for game " + to_string(c.old_game_id) +
               " is not valid: " + valid.error().display());
    fail(valid.error());
    return;
  }
  if (fresh_id) assign_id(c.row, c.positions, store.take_next_game_id());

  worker_log("[upsert] add_game: game_id=" + to_string(c.row.game_id) + ", white='" + c.row.white + "', black='" +
             c.row.black + "', result='" + c.row.result + "', moves_len=" + to_string(c.row.moves.size()) +
             ", delta_counter=" + to_string(store.delta_counter()));
  auto added = store.add_game(c.row, c.positions);
  if (!added && !fresh_id && is_id_refusal(added.error())) {
    // The requested id belongs to a stored or deleted game: take a fresh one.
    assign_id(c.row, c.positions, store.take_next_game_id());
    added = store.add_game(c.row, c.positions);
  }
  if (!added) {
    worker_log("[upsert] ERROR: add_game failed: " + added.error().display());
    fail(added.error());
    return;
  }
  const std::uint64_t new_id = c.row.game_id;
  worker_log("[upsert] add_game succeeded, new game_id=" + to_string(new_id) +
             ", delta_counter_after=" + to_string(store.delta_counter()));

  if (auto deleted = store.delete_game(c.old_game_id); !deleted) {
    worker_log("[upsert] ERROR: delete_game(" + to_string(c.old_game_id) + ") failed: " + deleted.error().display());
    // Take the replacement back so that the store holds the old game only.
    if (store.delete_game(new_id)) {
      fail(deleted.error());
    } else {
      (void)store.index_game_added(new_id, c.positions);  // a later rebuild repairs the index
      fail(deleted.error(), new_id);  // both games stay; nothing is lost
    }
    return;
  }
  worker_log("[upsert] delete_game(" + to_string(c.old_game_id) + ") succeeded");

  auto count = store.engine().query_count("SELECT COUNT(*) FROM games");
  worker_log("[upsert] games count after upsert: " + (count ? to_string(*count) : count.error().display()));

  if (store.index_attached()) {
    const std::string first_game = c.positions.empty() ? "none" : to_string(c.positions.front().game_id);
    const std::string first_hash = c.positions.empty() ? "none" : to_string(c.positions.front().position_hash);
    worker_log("[upsert] index update: old_game_id=" + to_string(c.old_game_id) +
               ", positions_count=" + to_string(c.positions.size()) + ", first_pos_game_id=" + first_game +
               ", first_pos_hash=" + first_hash);
    // Without position rows only the old game's rows go.
    auto indexed = c.positions.empty() ? store.index_game_deleted(c.old_game_id)
                                       : store.index_game_replaced(c.old_game_id, c.positions);
    if (indexed) {
      worker_log("[upsert] index upsert succeeded");
    } else if (indexed.error().kind == StoreError::Kind::IndexCorrupted) {
      worker_log("[index] Corruption detected during upsert: " + indexed.error().display());
      worker_log("[index] Corrupted index deleted, will rebuild on next open");
    } else {
      worker_log("[upsert] index update error (non-corruption): " + indexed.error().display());
    }
  } else {
    worker_log("[upsert] skipping index update: index_attached=false, positions_count=" +
               to_string(c.positions.size()));
  }
  context.send(WorkerEvent::GameUpserted{new_id, {}, c.request_id});
}

std::expected<void, StoreError> compact_giving_way(WorkerContext& context) {
  context.begin_cancellable();
  std::atomic<bool>& cancel = *context.cancel_flag;
  CancelWatch signals(context.cancel_receiver, cancel);
  // A command waiting means someone waits for its answer: a compaction is
  // never worth that wait, it is tried again at the next quiet moment.
  std::jthread arrivals;
  if (context.commands) {
    arrivals = std::jthread([&cancel, commands = context.commands](std::stop_token stop) {
      while (!stop.stop_requested() && !cancel.load()) {
        if (commands->has_waiting()) cancel.exchange(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  auto result = context.store.compact_if_needed(&cancel);
  arrivals = std::jthread();  // stopped and joined
  signals.finish();
  return result;
}

void handle_compact(WorkerContext& context) {
  context.send(WorkerEvent::CompactionComplete{compact_giving_way(context)});
}

void handle_migrate(WorkerContext& context, const WorkerCommand::Migrate& /*command*/) {
  // Schema migration happens when a store is opened, not on request.
  context.send(WorkerEvent::MigrationResult{std::unexpected(StoreError::migration("Migration not yet implemented"))});
}

}  // namespace morvex::database
