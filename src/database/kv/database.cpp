/*
 * Opens, creates and closes a game database and keeps its position index in line with the stored
 * games. An open checks the store, fills the in-memory tables from one walk over the games, then
 * lets the recorded migration state decide between keeping, repairing and rebuilding the index.
 * Rebuilds read games back from the store in batches, hash them in parallel and add them to the
 * index. Marks in the store say what is unfinished, so they are set before the index work and
 * cleared only after it has succeeded.
 */
#include "database/kv/database.h"

#include <algorithm>

#include <tbb/parallel_for.h>

#include "chess/position.h"
#include "database/kv/migration_state.h"
#include "game/record_codec.h"
#include "pgn/pgn_writer.h"
#include "util/siphash.h"
#include "util/log.h"

namespace morvex::database::kv {
namespace {

DbError index_error(std::string_view context, const StorageError& e) {
  return DbError::database(std::string(context) + e.display());
}

}  // namespace

// The start position matters because the same moves from another position give other hashes.
// Without a "FEN" tag start_fen stays empty, which means the standard start.
GameHashList record_position_hashes(const game::GameRecord& record, const chess::ZobristKeys& keys) {
  std::optional<std::string_view> start_fen;
  if (auto it = record.metadata.extra_tags.find("FEN"); it != record.metadata.extra_tags.end()) start_fen = it->second;
  return chess::game_position_hashes(record.moves, keys, start_fen);
}

// The order and framing of the fields are part of the result: changing either gives different
// fingerprints for the same game. Ratings and other tags are not hashed, so games that differ only
// there count as duplicates.
std::uint64_t game_fingerprint(const game::GameRecord& record) {
  const game::GameMetadata& m = record.metadata;
  util::SipHash13 h(0, 0);
  h.write_bytes(m.white);
  // Ends the text with a byte that cannot occur in UTF-8. Without it "ab" and "c" would feed the
  // hash the same bytes as "a" and "bc".
  h.write_byte(0xFF);
  h.write_bytes(m.black);
  h.write_byte(0xFF);
  h.write_u64(static_cast<std::uint64_t>(m.result));
  if (m.date) {
    // A leading 1 or 0 tells a present date from a missing one. Month and day together stay below
    // 512, so dates do not collide: 5 March 2024 packs to 2024 * 512 + 3 * 32 + 5 = 1036389.
    h.write_u64(1);
    // Any value that is equal for equal dates and differs otherwise.
    const auto packed = static_cast<std::uint32_t>(m.date->year) * 512u + m.date->month * 32u + m.date->day;
    h.write_u32(packed);
  } else {
    h.write_u64(0);
  }
  for (const auto* text : {&m.event, &m.site}) {
    if (*text) {
      // The same flag keeps an absent text apart from one that is present but empty.
      h.write_u64(1);
      h.write_bytes(**text);
      h.write_byte(0xFF);
    } else {
      h.write_u64(0);
    }
  }
  for (const std::string& san : record.moves) {
    h.write_bytes(san);
    h.write_byte(0xFF);
  }
  return h.finish();
}

Database::Database(std::filesystem::path path, std::unique_ptr<GameStore> store, std::unique_ptr<HybridIndex> index)
    : path_(std::move(path)), store_(std::move(store)), index_(std::move(index)), keys_(&chess::ZobristKeys::standard()) {}

Database::~Database() = default;

// The steps build on each other: the game count is needed to create the index, and the Database
// must exist before the walk can fill its tables. On an error the partly opened objects are
// released by their owners.
std::expected<std::unique_ptr<Database>, DbError> Database::open(const std::filesystem::path& path,
                                                                 DatabaseOptions options) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::unexpected(DbError::invalid_path("Database does not exist: " + path.string()));
  auto store = GameStore::open(path);
  if (!store) return std::unexpected(DbError::wrap(store.error()));
  auto scan = (*store)->verify_store_format();
  if (!scan) return std::unexpected(DbError::wrap(scan.error()));
  // Corrupt entries in the sample are only logged and the open goes on; a scan that itself fails
  // has already returned above.
  if (!scan->errors.empty()) {
    util::LogStream(util::LogLevel::Warning) << "[warn] " << scan->errors.size() << " of " << scan->sampled
              << " sampled game entries are corrupt and will be skipped in " << path.string() << " (first: "
              << scan->errors.front() << ")\n";
  }
  auto count = (*store)->count_games();
  if (!count) return std::unexpected(DbError::wrap(count.error()));

  auto index = HybridIndex::create(*count, kBatchFlushSize, options.index_threshold, path, options.compaction_step);
  if (!index) return std::unexpected(index_error("Failed to open hybrid index: ", index.error()));
  std::unique_ptr<Database> db(new Database(path, std::move(*store), std::move(*index)));
  db->options_ = options;
  // Whatever the size: a search without them decodes every hit game's
  // record, and at a few million games that costs seconds, not milliseconds.
  auto walked = db->store_->for_each(Tree::Games, [&](auto key, auto value) {
    // The games tree also holds entries that are not games; returning true passes over them and
    // continues the walk.
    if (is_metadata_key(key)) return true;
    // Header and main line are decoded separately, so a record may enter one table without the
    // other. A failed decode does not end the walk.
    if (auto head = game::decode_record_head(value)) db->metadata_.add_game(head->id, head->metadata);
    if (auto line = game::decode_record_main_line(value)) db->moves_.add(line->id, line->result, line->moves);
    return true;
  });
  if (!walked) return std::unexpected(DbError::wrap(walked.error()));
  if (auto ready = db->bring_index_up_to_date(*count); !ready) return std::unexpected(ready.error());
  return db;
}

// Chooses by migration state, game count and index content. Up to 100,000 games are indexed here
// while the caller waits; a larger database that needs it gets pending_rebuild_ set and opens at
// once, leaving the work to run_pending_rebuild.
std::expected<void, DbError> Database::bring_index_up_to_date(std::uint64_t game_count) {
  auto state = read_migration_metadata(*store_);
  if (!state) return std::unexpected(DbError::wrap(state.error()));
  const bool rebuildable = game_count >= 1 && game_count <= kOpenRebuildLimit;
  switch (state->kind) {
    case MigrationState::Kind::UpToDate: {
      // With no games an empty index is correct, so its entry count is not examined. The list may
      // still name games that have since been deleted.
      if (game_count == 0) return index_unindexed_games();
      auto stats = index_->stats();
      if (!stats) return std::unexpected(index_error("Failed to get index stats: ", stats.error()));
      // A filled index needs only the listed games repaired. An empty one beside stored games has
      // to be built from all of them.
      if (stats->entries != 0) return index_unindexed_games();
      if (rebuildable) return build_empty_index();
      // An on-disk index found empty (discarded after an interruption) for
      // a database too large to index while the open waits.
      pending_rebuild_ = PendingRebuild{false, 0};
      util::LogStream(util::LogLevel::Info) << "[index] index rebuild needed: " << path_.string() << " (" << game_count << " games)\n";
      return {};
    }
    case MigrationState::Kind::Outdated:
    case MigrationState::Kind::InProgress: {
      // Never resumed: an in-memory index starts empty at every open, and an
      // on-disk one may have lost buffered entries of games counted as done.
      const bool resume = false;
      const std::uint64_t progress = state->progress.value_or(0);
      if (game_count == 0) {
        // Nothing was indexed with the old hashing.
        if (state->kind == MigrationState::Kind::InProgress) {
          if (auto cleared = clear_reindex_state(*store_); !cleared) return std::unexpected(DbError::wrap(cleared.error()));
        }
        // With no games there is nothing to rehash, so writing the current version alone brings
        // the database up to date.
        if (auto written = write_hash_version(*store_, kCurrentHashVersion); !written) {
          return std::unexpected(DbError::wrap(written.error()));
        }
        return {};
      }
      if (rebuildable) return rebuild_index(resume, progress);
      // Too large to rebuild while the open waits: the old entries would give
      // wrong hits, so the version stays old until the rebuild has run.
      pending_rebuild_ = PendingRebuild{resume, progress};
      util::LogStream(util::LogLevel::Info) << "[index] index rebuild needed: " << path_.string() << " (" << game_count << " games)\n";
      return {};
    }
  }
  return {};
}

// Repairs the index game by game from the list of interrupted changes. Each game is removed and
// then added again if it is still stored, so the outcome is the same whether the earlier index
// write was missing, partial or complete.
std::expected<void, DbError> Database::index_unindexed_games() {
  auto ids = read_unindexed_games(*store_);
  if (!ids) return std::unexpected(DbError::wrap(ids.error()));
  if (ids->empty()) return {};
  // An in-memory index was just built from the stored games.
  if (index_->on_disk()) {
    for (const std::uint64_t id : *ids) {
      auto record = store_->load_record(id);
      // A record that does not decode is left out, as a rebuild would.
      if (!record && record.error().kind != StorageError::Kind::Serialization) {
        return std::unexpected(DbError::wrap(record.error()));
      }
      const bool stored = record && *record;
      // A deleted or unreadable game gets an empty hash list: it is still removed from the index
      // below but not added again.
      const GameHashList hashes = stored ? record_position_hashes(**record, *keys_) : GameHashList{};
      // Whatever the index holds of the game is hidden (a removal hides only
      // older entries), and a stored game's entries come back from its record.
      if (auto removed = index_->remove_game(id, hashes); !removed) {
        return std::unexpected(index_error("Failed to remove game from index: ", removed.error()));
      }
      if (stored) {
        if (auto added = index_->add_game(id, hashes); !added) {
          return std::unexpected(index_error("Failed to add game to index: ", added.error()));
        }
      }
    }
    // The flush must come before the list is cleared. Otherwise a stop in between could lose the
    // buffered entries along with the note that they are needed.
    if (auto flushed = index_->flush(); !flushed) {
      return std::unexpected(index_error("Failed to add game to index: ", flushed.error()));
    }
    util::LogStream(util::LogLevel::Info) << "[index] " << ids->size() << " game(s) indexed again after an interrupted write: "
                                          << path_.string() << '\n';
  }
  if (auto cleared = clear_unindexed_games(*store_); !cleared) return std::unexpected(DbError::wrap(cleared.error()));
  return {};
}

std::expected<void, DbError> Database::run_pending_rebuild() {
  if (!pending_rebuild_) return {};
  const PendingRebuild pending = *pending_rebuild_;
  auto rebuilt = rebuild_index(pending.resume, pending.progress);
  // Kept on failure, so rebuild_pending stays true and a later call can try again.
  if (rebuilt) pending_rebuild_.reset();
  return rebuilt;
}

std::vector<GameHashes> Database::hash_batch(const std::vector<game::GameRecord>& records) const {
  std::vector<GameHashes> batch(records.size());
  // The result is sized beforehand and each task writes only its own slot, so no lock is needed
  // and the hashes keep the order of the records.
  tbb::parallel_for(std::size_t{0}, records.size(), [&](std::size_t i) {
    batch[i] = GameHashes{records[i].id, record_position_hashes(records[i], *keys_)};
  });
  return batch;
}

// Fills an index that holds no entries, without marking a rebuild or touching the hash version.
// Records are held at most 1,000 at a time, which bounds the memory used.
std::expected<void, DbError> Database::build_empty_index() {
  std::vector<game::GameRecord> records;
  std::optional<DbError> failure;
  // The walk's callback can only answer true or false, so the error is kept in failure and false
  // stops the walk.
  auto add = [&]() -> bool {
    if (auto added = index_->add_batch(hash_batch(records)); !added) {
      failure = index_error("Failed to build index during rebuild: ", added.error());
      return false;
    }
    records.clear();
    return true;
  };
  auto walked = store_->for_each_game([&](game::GameRecord&& record) {
    records.push_back(std::move(record));
    return records.size() < kIndexBatchGames || add();
  });
  if (!walked) return std::unexpected(DbError::wrap(walked.error()));
  // Adds the last, partly filled batch: of 2,500 games, 2,000 are added during the walk and 500
  // here.
  if (!failure && !records.empty()) add();
  if (failure) return std::unexpected(*failure);
  if (auto flushed = index_->finish_bulk_load(); !flushed) {
    return std::unexpected(index_error("Failed to flush index after rebuild: ", flushed.error()));
  }
  // Every stored game is indexed now.
  if (auto cleared = clear_unindexed_games(*store_); !cleared) return std::unexpected(DbError::wrap(cleared.error()));
  return {};
}

// Replaces the index content under the current hashing. The mark is set before the old entries are
// cleared, and the new version is written only after the load is finished, so a stop at any point
// between leaves the rebuild visible to the next open.
std::expected<void, DbError> Database::rebuild_index(bool resume, std::uint64_t progress) {
  if (auto marked = set_reindex_in_progress(*store_); !marked) return std::unexpected(DbError::wrap(marked.error()));
  if (!resume) {
    if (auto cleared = index_->clear(); !cleared) return std::unexpected(index_error("Failed to clear index: ", cleared.error()));
  }
  std::vector<game::GameRecord> batch;
  std::optional<DbError> failure;
  auto commit_batch = [&]() -> std::expected<void, DbError> {
    if (auto added = index_->add_batch(hash_batch(batch)); !added) {
      return std::unexpected(index_error("Failed to build index batch: ", added.error()));
    }
    // Notes the last id of the batch after its entries were added. It reads the back of the batch,
    // so an empty batch must not get here.
    if (auto noted = set_reindex_progress(*store_, batch.back().id); !noted) {
      return std::unexpected(DbError::wrap(noted.error()));
    }
    batch.clear();
    return {};
  };
  auto walked = store_->for_each_game([&](game::GameRecord&& record) {
    // Skips by id, which relies on the walk going in ascending order: with progress 2000, the
    // first game taken is 2001.
    if (resume && record.id <= progress) return true;
    batch.push_back(std::move(record));
    if (batch.size() < kIndexBatchGames) return true;
    if (auto done = commit_batch(); !done) {
      failure = done.error();
      return false;
    }
    return true;
  });
  if (!walked) return std::unexpected(DbError::wrap(walked.error()));
  if (failure) return std::unexpected(*failure);
  if (!batch.empty()) {
    if (auto done = commit_batch(); !done) return done;
  }
  if (auto flushed = index_->finish_bulk_load(); !flushed) {
    return std::unexpected(index_error("Failed to flush index: ", flushed.error()));
  }
  if (auto written = write_hash_version(*store_, kCurrentHashVersion); !written) {
    return std::unexpected(DbError::wrap(written.error()));
  }
  if (auto cleared = clear_reindex_state(*store_); !cleared) return std::unexpected(DbError::wrap(cleared.error()));
  if (auto cleared = clear_unindexed_games(*store_); !cleared) return std::unexpected(DbError::wrap(cleared.error()));
  if (auto synced = store_->flush(); !synced) return std::unexpected(DbError::wrap(synced.error()));
  return {};
}

std::expected<std::unique_ptr<Database>, DbError> Database::create(const std::filesystem::path& path,
                                                                   DatabaseOptions options) {
  std::error_code ec;
  const std::filesystem::path parent = path.parent_path();
  // A bare folder name such as "games" has an empty parent path, meaning the working directory,
  // and is not checked.
  if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
    return std::unexpected(DbError::invalid_path("Parent directory does not exist: " + parent.string()));
  }
  {
    // The store belongs to this block, so it is released before open() at the end opens the same
    // folder again.
    auto store = GameStore::open(path);
    if (!store) return std::unexpected(DbError::wrap(store.error()));
    auto scan = (*store)->verify_store_format();
    if (!scan) return std::unexpected(DbError::wrap(scan.error()));
    auto count = (*store)->count_games();
    if (!count) return std::unexpected(DbError::wrap(count.error()));
    if (*count == 0) {
      // An empty database starts with the current version, so the next open does not take its
      // index for an outdated one.
      if (auto written = write_hash_version(**store, kCurrentHashVersion); !written) {
        return std::unexpected(DbError::wrap(written.error()));
      }
      auto index = HybridIndex::create(0, kBatchFlushSize, options.index_threshold, path, options.compaction_step);
      if (!index) return std::unexpected(index_error("Failed to open hybrid index: ", index.error()));
      std::unique_ptr<Database> db(new Database(path, std::move(*store), std::move(*index)));
      db->options_ = options;
      return db;
    }
  }
  // The folder already holds games: open it, which indexes them.
  return open(path, options);
}

// Takes ownership, so the database is destroyed on each return, also after an error. A null
// pointer counts as already closed. If the index flush fails, the list of unindexed games is left
// as it is for the next open.
std::expected<void, DbError> Database::close(std::unique_ptr<Database> db) {
  if (!db) return {};
  if (auto flushed = db->index_->flush(); !flushed) {
    return std::unexpected(index_error("Failed to flush hybrid index: ", flushed.error()));
  }
  // Everything buffered is on disk now: no game waits to be indexed again,
  // unless one of this session's index writes failed.
  if (db->unindexed_.empty()) {
    if (auto cleared = clear_unindexed_games(*db->store_); !cleared) return std::unexpected(DbError::wrap(cleared.error()));
  }
  if (auto synced = db->store_->flush(); !synced) return std::unexpected(DbError::wrap(synced.error()));
  return {};
}

// Calls may nest, and the depth counts them. An in-memory index needs no mark because the next
// open builds it from the stored games anyway.
std::expected<void, DbError> Database::begin_bulk_index() {
  ++bulk_depth_;
  if (!index_->on_disk()) return {};
  if (auto marked = set_reindex_in_progress(*store_); !marked) return std::unexpected(DbError::wrap(marked.error()));
  // Marked for a rebuild, the index need not put each run on the device.
  index_->begin_bulk_write();
  return {};
}

std::expected<void, DbError> Database::prepare_index_for(std::uint64_t incoming) {
  if (index_->on_disk()) return {};
  const std::uint64_t stored = info().game_count;
  // At the default threshold of 50,000, 40,000 stored games and 9,999 incoming stay in memory,
  // while 10,000 incoming reach the threshold and move the index to disk.
  if (stored + incoming < options_.index_threshold) return {};
  if (auto moved = index_->move_to_disk(path_); !moved) {
    return std::unexpected(index_error("Failed to open hybrid index: ", moved.error()));
  }
  if (stored == 0) return {};
  return build_empty_index();
}

// Passing true finishes the bulk load, false only flushes. The depth drops even when the flush
// fails, so a later bulk write starts from the right count.
std::expected<void, DbError> Database::end_bulk_index(bool finish) {
  if (bulk_depth_ > 0) --bulk_depth_;
  auto done = finish ? index_->finish_bulk_load() : index_->flush();
  if (bulk_depth_ == 0) {
    // Single changes put their runs on the device again, whatever happened.
    auto synced = index_->end_bulk_write();
    // The first error wins: a failed flush is not replaced by what ending the bulk write reports.
    if (done && !synced) done = std::unexpected(synced.error());
  }
  // Returns before the mark is cleared, so after a failed flush an on-disk index is still rebuilt
  // at the next open.
  if (!done) return std::unexpected(index_error("Failed to flush index: ", done.error()));
  if (!index_->on_disk()) return {};
  // An outer bulk write still counts on the rebuild mark.
  if (bulk_depth_ > 0) return {};
  if (auto cleared = clear_reindex_state(*store_); !cleared) return std::unexpected(DbError::wrap(cleared.error()));
  return {};
}

std::vector<std::uint64_t> Database::search_metadata(const MetadataQuery& query) const {
  return metadata_.search(query);
}

DatabaseInfo Database::info() const {
  DatabaseInfo info;
  // A count or statistics read that fails leaves its zero defaults, so a zero here does not prove
  // that the database is empty.
  if (auto count = store_->count_games()) info.game_count = *count;
  if (auto stats = index_->stats()) info.index = *stats;
  return info;
}

}  // namespace morvex::database::kv
