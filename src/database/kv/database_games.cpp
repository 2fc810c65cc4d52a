// The game operations of a key-value database: saves, loads, updates,
// deletes, listings, searches and exports.
#include <algorithm>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "chess/position.h"
#include "database/kv/database.h"
#include "game/record_codec.h"
#include "pgn/pgn_writer.h"

namespace morvex::database::kv {
namespace {

DbError index_error(std::string_view context, const StorageError& e) {
  return DbError::database(std::string(context) + e.display());
}

std::size_t listing_slot(GameSortField field, bool descending) {
  return static_cast<std::size_t>(field) * 2 + (descending ? 1 : 0);
}

GameSortField sort_field_of(std::uint8_t value) {
  return value <= 5 ? static_cast<GameSortField>(value) : GameSortField::Date;
}

// -1, 0, 1 for a < b, a == b, a > b; a missing value sorts first.
template <class T>
int compare_optional(const std::optional<T>& a, const std::optional<T>& b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  if (*a < *b) return -1;
  if (*b < *a) return 1;
  return 0;
}

int compare_dates(const std::optional<game::CalendarDate>& a, const std::optional<game::CalendarDate>& b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  const DateOrder less;
  if (less(*a, *b)) return -1;
  if (less(*b, *a)) return 1;
  return 0;
}

int compare_by(GameSortField field, const game::GameMetadata& a, const game::GameMetadata& b) {
  switch (field) {
    case GameSortField::Date: return compare_dates(a.date, b.date);
    case GameSortField::White: return a.white.compare(b.white) < 0 ? -1 : (a.white == b.white ? 0 : 1);
    case GameSortField::Black: return a.black.compare(b.black) < 0 ? -1 : (a.black == b.black ? 0 : 1);
    case GameSortField::WhiteElo: return compare_optional(a.white_elo, b.white_elo);
    case GameSortField::BlackElo: return compare_optional(a.black_elo, b.black_elo);
    case GameSortField::Event: return compare_optional(a.event, b.event);
  }
  return 0;
}

}  // namespace

// A single game's change reaches the store first, in one transaction with
// the list of games whose index entries may not be on disk yet (when the
// index is on disk), and the index after it: a process killed in between
// leaves a game that the next open indexes again (see
// index_unindexed_games), never a stored game that searches miss or a
// removed one they still find.

std::expected<std::uint64_t, DbError> Database::save_game(const game::GameRecord& record) {
  game::GameRecord copy = record;
  // Outside a bulk write the game's entries are written at once, so that an
  // acknowledged game is indexed on disk; a bulk write marks the whole index
  // for a rebuild until it ends instead.
  const bool written_at_once = index_->on_disk() && bulk_depth_ == 0;
  auto id = store_->store_new_record(copy, written_at_once ? unindexed_note() : std::nullopt);
  if (!id) return std::unexpected(DbError::wrap(id.error()));
  step("stored");
  invalidate_listing();
  metadata_.add_game(*id, copy.metadata);
  moves_.add(*id, copy.metadata.result, copy.moves);
  if (auto added = index_->add_game(*id, record_position_hashes(copy, *keys_)); !added) {
    return std::unexpected(index_failure(*id, index_error("Failed to add game to index: ", added.error())));
  }
  if (written_at_once) {
    if (auto flushed = index_->flush(); !flushed) {
      return std::unexpected(index_failure(*id, index_error("Failed to add game to index: ", flushed.error())));
    }
    step("indexed");
  }
  return *id;
}

std::expected<std::uint64_t, DbError> Database::store_encoded_games(EncodedBatch& batch) {
  auto first = write_encoded_games(batch);
  if (!first) return first;
  if (auto indexed = index_stored_games(*first, batch); !indexed) return std::unexpected(indexed.error());
  if (auto flushed = flush_full_index(); !flushed) return std::unexpected(flushed.error());
  return *first;
}

std::expected<void, DbError> Database::flush_full_index() {
  if (auto flushed = index_->flush_if_full(); !flushed) {
    return std::unexpected(index_error("Failed to add game to index: ", flushed.error()));
  }
  return {};
}

std::expected<std::uint64_t, DbError> Database::write_encoded_games(EncodedBatch& batch) {
  std::vector<EncodedGame>& games = batch.games;
  if (games.empty()) return store_->peek_next_game_id();
  std::vector<std::vector<std::uint8_t>> encoded(games.size());
  for (std::size_t i = 0; i < games.size(); ++i) encoded[i] = std::move(games[i].bytes);
  auto first = store_->store_encoded_records(encoded);
  if (!first) return std::unexpected(DbError::wrap(first.error()));
  invalidate_listing();
  return *first;
}

std::expected<void, DbError> Database::index_stored_games(std::uint64_t first, EncodedBatch& batch) {
  const std::vector<EncodedGame>& games = batch.games;
  // The metadata index, the move table and the position index share
  // nothing: they are filled side by side, each reading only its own fields
  // of the games.
  std::expected<void, StorageError> added;
  tbb::parallel_invoke(
      [&] {
        for (std::size_t i = 0; i < games.size(); ++i) metadata_.add_game(first + i, games[i].metadata);
      },
      [&] {
        // Games parsed together share their texts: each text set is
        // numbered in the table once.
        const std::vector<std::string>* texts = nullptr;
        std::vector<std::uint16_t> numbers;
        for (std::size_t i = 0; i < games.size(); ++i) {
          const EncodedGame& game = games[i];
          if (!game.sans) {
            moves_.disable();
            break;
          }
          if (game.sans.get() != texts) {
            texts = game.sans.get();
            numbers = moves_.numbers_of(*texts).value_or(std::vector<std::uint16_t>{});
          }
          moves_.add_numbered(first + i, game.metadata.result, game.moves, numbers);
        }
      },
      [&] {
        for (std::vector<IndexEntry>& part : batch.entries) {
          for (IndexEntry& e : part) e.game_id += first;
        }
        added = index_->add_sorted_parts(std::move(batch.entries));
        batch.entries.clear();
      });
  if (!added) return std::unexpected(index_error("Failed to add game to index: ", added.error()));
  return {};
}

std::expected<std::uint64_t, DbError> Database::save_games(std::vector<game::GameRecord> records) {
  if (records.empty()) return store_->peek_next_game_id();
  if (auto begun = begin_bulk_index(); !begun) return std::unexpected(begun.error());
  if (auto stored = store_->store_new_records(records); !stored) return std::unexpected(DbError::wrap(stored.error()));
  invalidate_listing();
  const std::vector<GameHashes> batch = hash_batch(records);
  for (const game::GameRecord& r : records) {
    metadata_.add_game(r.id, r.metadata);
    moves_.add(r.id, r.metadata.result, r.moves);
  }
  if (auto added = index_->add_batch(batch); !added) {
    return std::unexpected(index_error("Failed to add game to index: ", added.error()));
  }
  if (auto ended = end_bulk_index(false); !ended) return std::unexpected(ended.error());
  return records.front().id;
}

std::expected<std::optional<game::GameRecord>, DbError> Database::load_game(std::uint64_t id) const {
  auto record = store_->load_record(id);
  if (!record) return std::unexpected(DbError::wrap(record.error()));
  return std::move(*record);
}

std::expected<void, DbError> Database::update_game(const game::GameRecord& record) {
  auto old = store_->load_record(record.id);
  if (!old) return std::unexpected(DbError::wrap(old.error()));
  if (!*old) return std::unexpected(DbError::wrap(StorageError::game_not_found(record.id)));
  const bool on_disk = index_->on_disk();
  if (auto replaced = store_->replace_record(record, on_disk ? unindexed_note() : std::nullopt); !replaced) {
    return std::unexpected(DbError::wrap(replaced.error()));
  }
  step("stored");
  invalidate_listing();
  metadata_.remove_game(record.id, (*old)->metadata);
  moves_.remove(record.id);
  metadata_.add_game(record.id, record.metadata);
  moves_.add(record.id, record.metadata.result, record.moves);
  // The old entries go first: on disk a removal hides every entry of the
  // game written before it, and only those.
  if (auto removed = index_->remove_game(record.id, record_position_hashes(**old, *keys_)); !removed) {
    return std::unexpected(index_failure(record.id, index_error("Failed to remove game from index: ", removed.error())));
  }
  step("removed");
  if (auto added = index_->add_game(record.id, record_position_hashes(record, *keys_)); !added) {
    return std::unexpected(index_failure(record.id, index_error("Failed to add game to index: ", added.error())));
  }
  if (on_disk) {
    if (auto flushed = index_->flush(); !flushed) {
      return std::unexpected(index_failure(record.id, index_error("Failed to add game to index: ", flushed.error())));
    }
    step("indexed");
  }
  return {};
}

std::expected<void, DbError> Database::delete_games(const std::vector<std::uint64_t>& ids) {
  for (const std::uint64_t id : ids) {
    auto old = store_->load_record(id);
    if (!old) return std::unexpected(DbError::wrap(old.error()));
    if (!*old) continue;
    if (auto gone = store_->remove_record(id, index_->on_disk() ? unindexed_note() : std::nullopt); !gone) {
      return std::unexpected(DbError::wrap(gone.error()));
    }
    step("stored");
    invalidate_listing();
    metadata_.remove_game(id, (*old)->metadata);
    moves_.remove(id);
    // On disk the removal (a tombstone) is written at once.
    if (auto removed = index_->remove_game(id, record_position_hashes(**old, *keys_)); !removed) {
      return std::unexpected(index_failure(id, index_error("Failed to remove game from index: ", removed.error())));
    }
    step("removed");
  }
  return {};
}

DbError Database::index_failure(std::uint64_t game_id, DbError error) {
  // The store already holds the change: until the next open indexes the game
  // again, every later change lists it too.
  if (index_->on_disk() && std::find(unindexed_.begin(), unindexed_.end(), game_id) == unindexed_.end()) {
    unindexed_.push_back(game_id);
  }
  return error;
}

void Database::invalidate_listing() const {
  std::lock_guard lock(listing_mutex_);
  for (auto& slot : listing_) slot.reset();
}

std::vector<std::uint64_t> Database::sorted_ids(GameSortField field, bool descending) const {
  {
    std::lock_guard lock(listing_mutex_);
    if (const auto& cached = listing_[listing_slot(field, descending)]) return *cached;
  }
  std::vector<GameSummary> summaries;
  (void)store_->for_each(Tree::Games, [&](auto key, auto value) {
    if (is_metadata_key(key)) return true;
    if (auto head = game::decode_record_head(value)) summaries.push_back({head->id, std::move(head->metadata)});
    return true;
  });
  // The walk is in id order and the sort is stable, so equal values keep
  // ascending ids in both directions.
  std::stable_sort(summaries.begin(), summaries.end(), [&](const GameSummary& a, const GameSummary& b) {
    const int c = compare_by(field, a.metadata, b.metadata);
    return descending ? c > 0 : c < 0;
  });
  std::vector<std::uint64_t> ids;
  ids.reserve(summaries.size());
  for (const GameSummary& s : summaries) ids.push_back(s.id);
  std::lock_guard lock(listing_mutex_);
  listing_[listing_slot(field, descending)] = ids;
  return ids;
}

std::vector<GameSummary> Database::list_games(const ListQuery& query) const {
  const std::vector<std::uint64_t> ids = sorted_ids(sort_field_of(query.sort_field), query.descending != 0);
  std::vector<GameSummary> page;
  if (query.offset >= ids.size()) return page;
  const std::uint64_t end = query.offset + std::min<std::uint64_t>(query.limit, ids.size() - query.offset);
  auto snap = store_->snapshot();
  if (!snap) return page;
  for (std::uint64_t i = query.offset; i < end; ++i) {
    auto bytes = snap->game_bytes(ids[i]);
    if (!bytes || !*bytes) continue;
    if (auto head = game::decode_record_head(**bytes)) page.push_back({head->id, std::move(head->metadata)});
  }
  return page;
}

std::expected<std::vector<PositionHit>, DbError> Database::search_position(std::string_view fen) const {
  std::vector<PositionHit> hits;
  if (auto found = search_position(fen, hits); !found) return std::unexpected(std::move(found.error()));
  return hits;
}

std::expected<void, DbError> Database::search_position(std::string_view fen, std::vector<PositionHit>& hits) const {
  hits.clear();
  auto position = chess::Position::from_fen(fen);
  if (!position) return std::unexpected(DbError::invalid_fen(position.error().display()));
  auto found = index_->search_position_into(chess::zobrist_hash(*keys_, *position),
                                            chess::pawn_structure_hash(*keys_, *position), hits);
  if (!found) return std::unexpected(index_error("Position search failed: ", found.error()));
  return {};
}

std::expected<std::vector<PositionHit>, DbError> Database::search_pawn_structure(std::string_view fen) const {
  auto position = chess::Position::from_fen(fen);
  if (!position) return std::unexpected(DbError::invalid_fen(position.error().display()));
  auto hits = index_->search_pawn_structure(chess::pawn_structure_hash(*keys_, *position));
  if (!hits) return std::unexpected(index_error("Pawn structure search failed: ", hits.error()));
  return std::move(*hits);
}

std::expected<std::string, DbError> Database::export_games(const std::vector<std::uint64_t>& ids) const {
  std::vector<game::GameRecord> records;
  for (const std::uint64_t id : ids) {
    auto record = store_->load_record(id);
    if (!record) return std::unexpected(DbError::wrap(record.error()));
    if (*record) records.push_back(std::move(**record));
  }
  return pgn::write_records_pgn(pgn::kPgnLineWidth, records);
}

}  // namespace morvex::database::kv
