/*
 * Runs one game store on disk, with its Parquet files, metadata, duplicate filter and position
 * index, through a single DuckDB engine. open() repairs and checks the folder before it builds the
 * store, while create() starts an empty one. Adding or deleting a game writes the file first, then
 * updates the counters and metadata in memory, and refreshes the engine's views last. The position
 * index is kept up by separate calls, which do nothing while no index is attached. Errors from
 * searches and index work go to recover_after(), which replaces an engine that can no longer be
 * used and discards the index with it. close() saves the metadata and gives up the folder lock
 * last.
 */
#include "database/scalable/scalable_database.h"

#include <chrono>
#include <optional>
#include <system_error>

#include "database/scalable/compaction.h"
#include "database/scalable/engine_failure.h"
#include "database/scalable/file_writers.h"
#include "database/scalable/import_marker.h"
#include "database/scalable/index_maintenance.h"
#include "database/scalable/migration.h"
#include "database/scalable/store_recovery.h"
#include "database/scalable/stored_keys.h"
#include "database/types/game_row_validation.h"
#include "util/log.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

// Folders that already exist are no error, so both a new store and an opened one with a folder
// missing can use this.
std::expected<void, StoreError> create_folders(const fs::path& dir) {
  for (const char* name : {"games", "positions", "delta"}) {
    std::error_code ec;
    fs::create_directories(dir / name, ec);
    if (ec) return std::unexpected(StoreError::io(ec));
  }
  return {};
}

// A path that cannot be examined counts as absent, so callers need no error branch.
bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

// One trace of a store is enough: the metadata, the deletions or a Parquet file in one of the
// three folders. Empty folders do not count, so create() can go on in a folder where an earlier
// attempt only made the subfolders.
bool holds_store(const fs::path& dir) {
  return exists_quietly(dir / "metadata.json") || exists_quietly(dir / "deletions.parquet") ||
         has_matching_files(dir / "games", "*.parquet") || has_matching_files(dir / "positions", "*.parquet") ||
         has_matching_files(dir / "delta", "games_delta_*.parquet") ||
         has_matching_files(dir / "delta", "positions_delta_*.parquet");
}

Instant now_utc() { return Instant{std::chrono::system_clock::now()}; }

// "(SELECT ... game ids of the raw files ...)" or empty when there is no file.
std::string raw_ids_source(const fs::path& dir) {
  // Reads the raw files rather than the games view, because the view leaves out deleted games and
  // their ids must still be found here. With both main and delta files the list holds two
  // patterns, and union_by_name matches their columns by name instead of by order.
  ViewSources games = games_view_sources(dir);
  std::string parts;
  if (games.main || games.delta) {
    std::string list;
    if (games.main) list = pattern_literal(dir / "games", "*.parquet");
    if (games.delta) list += (list.empty() ? "" : ", ") + pattern_literal(dir / "delta", "games_delta_*.parquet");
    parts = "SELECT game_id FROM read_parquet([" + list + "], union_by_name=true)";
  }
  // Tombstones count as written ids even when no games file holds the id any more. With deletions
  // alone the query has just this part and no UNION.
  if (games.deletions) {
    if (!parts.empty()) parts += " UNION ALL ";
    parts += "SELECT game_id FROM read_parquet(" + file_literal(dir / "deletions.parquet") + ")";
  }
  return parts;
}

}  // namespace

// The query gives 0 both when there are no files and when the files hold no rows, so a caller that
// adds 1 starts ids at 1.
std::string max_written_id_sql(const fs::path& dir) {
  std::string source = raw_ids_source(dir);
  if (source.empty()) return "SELECT 0";
  return "SELECT COALESCE(MAX(game_id), 0) FROM (" + source + ") AS written";
}

// Takes parts that are already prepared: the steps that can fail are done by open() and create()
// beforehand, so building the store reports no error.
ScalableDatabase::ScalableDatabase(fs::path dir, StoreLock lock, DuckDbEngine engine, BloomFilter bloom,
                                   DatabaseMetadata metadata, std::uint64_t next_id, std::uint32_t delta_counter,
                                   bool stats_table_missing, IndexStatus status)
    : dir_(std::move(dir)),
      lock_(std::move(lock)),
      engine_(std::move(engine)),
      bloom_(std::move(bloom)),
      metadata_(std::move(metadata)),
      next_game_id_(next_id),
      delta_counter_(delta_counter),
      stats_table_missing_(stats_table_missing),
      index_status_(status) {}

// Atomics cannot be moved, so their values are loaded and copied; no other thread may be using the
// source meanwhile. A moved-from optional still counts as holding a value, so the source's engine
// is reset explicitly to make its engine test false.
ScalableDatabase::ScalableDatabase(ScalableDatabase&& other) noexcept
    : dir_(std::move(other.dir_)),
      lock_(std::move(other.lock_)),
      engine_(std::move(other.engine_)),
      bloom_(std::move(other.bloom_)),
      metadata_(std::move(other.metadata_)),
      next_game_id_(other.next_game_id_.load()),
      delta_counter_(other.delta_counter_.load()),
      stats_table_missing_(other.stats_table_missing_),
      index_status_(other.index_status_),
      writer_(std::move(other.writer_)),
      open_notices_(std::move(other.open_notices_)) {
  other.engine_.reset();
}

// The writer and the engine are replaced before the lock, the same order in which close() gives
// them up. The self-assignment test matters because the engine reset would otherwise drop the
// store's own engine.
ScalableDatabase& ScalableDatabase::operator=(ScalableDatabase&& other) noexcept {
  if (this != &other) {
    writer_ = std::move(other.writer_);
    engine_ = std::move(other.engine_);
    other.engine_.reset();
    lock_ = std::move(other.lock_);
    dir_ = std::move(other.dir_);
    bloom_ = std::move(other.bloom_);
    metadata_ = std::move(other.metadata_);
    next_game_id_.store(other.next_game_id_.load());
    delta_counter_.store(other.delta_counter_.load());
    stats_table_missing_ = other.stats_table_missing_;
    index_status_ = other.index_status_;
    open_notices_ = std::move(other.open_notices_);
  }
  return *this;
}

// Opens an existing folder and never creates the folder itself. The order matters: the lock comes
// before recovery changes files, recovery before the files are checked, and a migration before the
// metadata, filter and ids are read. A damaged games file or a failed id query refuses the open,
// while a missing or stale index only leaves the store without one.
std::expected<ScalableDatabase, StoreError> ScalableDatabase::open(const fs::path& dir) {
  std::error_code ec;
  auto status = fs::status(dir, ec);
  if (ec || !fs::exists(status)) return std::unexpected(StoreError::directory_not_found(dir));

  auto lock = StoreLock::acquire(dir);
  if (!lock) return std::unexpected(lock.error());
  // A compaction cut short is rolled back or finished before anything reads the folder.
  if (auto recovered = recover_compaction(dir); !recovered) return std::unexpected(recovered.error());
  if (auto made = create_folders(dir); !made) return std::unexpected(made.error());
  for (const fs::path& removed : remove_store_leftovers(dir)) {
    util::LogStream(util::LogLevel::Info) << "[recovery] Removed what interrupted work left behind: "
                                          << removed.string() << '\n';
  }
  // An empty or cut-short file would fail every statement over the views with
  // DuckDB's text; the user needs to know which file it is.
  if (auto damaged = find_badly_framed_file(store_parquet_files(dir))) return std::unexpected(*damaged);

  // The engine that checks the schema serves the store when no migration
  // rewrites its files.
  std::optional<DuckDbEngine> checked;
  // The marker alone decides. The files may be half rewritten, so no engine probes their schema
  // first and the migration starts over.
  if (exists_quietly(dir / kMigrationMarkerName)) {
    util::LogStream(util::LogLevel::Info) << "[migration] Interrupted migration detected on open — restarting from scratch\n";
    if (auto migrated = migrate_schema(dir); !migrated) return std::unexpected(migrated.error());
  } else {
    auto probe = DuckDbEngine::create(dir, kStoreEngineMemoryMb);
    if (!probe) return std::unexpected(probe.error());
    if (check_staleness(*probe) == IndexStatus::SchemaMismatch) {
      // Assigning an error destroys the engine held in the expected. The StoreError is a filler
      // that nothing reads.
      probe = std::unexpected(StoreError{});  // drop it before the migration opens its own
      util::LogStream(util::LogLevel::Info) << "[migration] Schema mismatch detected on open — running migration\n";
      if (auto migrated = migrate_schema(dir); !migrated) return std::unexpected(migrated.error());
    } else {
      checked.emplace(std::move(*probe));
    }
  }

  // Read after a possible migration, so the record matches the files now in the folder. A damaged
  // copy in the result means that the old record was set aside and this one has to be filled in
  // below.
  auto loaded = load_or_set_aside_metadata(dir);
  if (!loaded) return std::unexpected(loaded.error());
  DatabaseMetadata metadata = std::move(loaded->metadata);
  const bool metadata_rebuilt = loaded->damaged_copy.has_value();

  // The error is only a starting value; one of the two branches replaces it.
  std::expected<DuckDbEngine, StoreError> engine = std::unexpected(StoreError{});
  if (checked) {
    engine = std::move(*checked);
    checked.reset();
  } else {
    engine = DuckDbEngine::create(dir, kStoreEngineMemoryMb);
  }
  if (!engine) return std::unexpected(engine.error());

  // Searches filter and sort the header table in memory. A table that cannot
  // be loaded now is tried again at the first search, which reads the view
  // meanwhile; a games file that cannot be read through refuses the open.
  if (auto headers = engine->load_headers(); !headers) {
    if (auto damaged = find_unreadable_file(engine->connection(), store_games_files(dir))) {
      return std::unexpected(*damaged);
    }
    util::LogStream(util::LogLevel::Info) << "[search] " << headers.error().display() << '\n';
  }

  // A duplicate filter that cannot be filled would silently let every stored
  // game in again; only a failure that no file explains falls back to an
  // empty filter. The keys come from the record of an earlier open while the
  // games files are those it read (stored_keys.h); else from the games, and
  // the record is written for the next open.
  std::uint64_t stored_games = 0;
  std::expected<BloomFilter, StoreError> bloom = std::unexpected(StoreError{});
  // Without a signature the recorded keys are neither loaded nor saved, since nothing could tell
  // later whether they still match the games files.
  const std::optional<std::uint64_t> signature = games_files_signature(dir);
  if (auto recorded = signature ? load_stored_keys(dir, *signature) : std::nullopt) {
    stored_games = recorded->games;
    bloom = BloomFilter::of_keys(recorded->games, recorded->keys);
  } else {
    StoredKeys read;
    // Fills the filter and collects the game count and keys in the same pass, so saving the record
    // needs no second read of the games. A failed save costs the next open that read again and is
    // only logged.
    bloom = BloomFilter::populate(*engine, &read.games, &read.keys);
    stored_games = read.games;
    if (bloom && signature) {
      if (auto saved = save_stored_keys(dir, *signature, read); !saved) {
        util::LogStream(util::LogLevel::Warning) << "[bloom] " << saved.error().display() << '\n';
      }
    }
  }
  // Noted before the fallback puts an empty filter in place. When populating failed, the number of
  // stored games is not known, and the metadata count below must not be corrected from it.
  const bool counted = bloom.has_value();
  if (!bloom) {
    if (auto damaged = find_unreadable_file(engine->connection(), store_games_files(dir))) {
      return std::unexpected(*damaged);
    }
    util::LogStream(util::LogLevel::Warning) << "[bloom] Failed to populate bloom filter: " << bloom.error().display() << ". Using empty filter.\n";
    bloom = BloomFilter::create(BloomFilter::kNewStoreGames);
  }

  // Ids of deleted games count too: handing one out again would hide the new
  // game behind the old tombstone. A failed query must fail the open rather
  // than restart ids at 1.
  auto max_id = engine->query_count(max_written_id_sql(dir));
  if (!max_id) return std::unexpected(max_id.error());
  // With 41 as the highest id ever written the next is 42; an empty store gives 0 and starts at 1.
  std::uint64_t next_id = static_cast<std::uint64_t>(*max_id) + 1;

  std::uint32_t delta_counter = next_delta_number(dir);

  // Checked on the engine that will serve the store, since a migration may have run after the
  // first check. Any status but Ready leaves the index unattached and the open goes on.
  IndexStatus index_status = check_staleness(*engine);
  util::LogStream(util::LogLevel::Info) << "[index] Database open: staleness check = " << index_status_name(index_status) << '\n';
  if (index_status != IndexStatus::Ready) {
    util::LogStream(util::LogLevel::Info) << "[index] Index not ready (" << index_status_name(index_status)
              << "), background worker will rebuild\n";
  } else {
    // An index held by another process refuses the open. One that is absent or was discarded does
    // not: the store opens with status Corrupted and reads positions from the view.
    switch (attach_position_index_checked(*engine)) {
      case AttachOutcome::Attached:
        engine->index_attached = true;
        util::LogStream(util::LogLevel::Info) << "[index] Index attached successfully on open\n";
        break;
      case AttachOutcome::Locked:
        return std::unexpected(StoreError::io("The position index " + index_path(dir).string() +
                                              " is in use by another process"));
      case AttachOutcome::NoFile:
      case AttachOutcome::Discarded:
        index_status = IndexStatus::Corrupted;
        util::LogStream(util::LogLevel::Info) << "[index] Index attach returned false (corrupted/missing), status=Corrupted\n";
        break;
    }
  }

  bool stats_missing = false;
  // The table lives in the attached index, so it can only be looked for while that is attached. A
  // failed query counts as missing too.
  if (metadata.stats_summary_enabled && engine->index_attached) {
    auto count = engine->query_count(
        "SELECT COUNT(*) FROM duckdb_tables() WHERE database_name = 'idx' AND table_name = 'position_stats'");
    if (!count || *count == 0) {
      stats_missing = true;
      util::LogStream(util::LogLevel::Info) << "[stats] stats_summary_enabled=true but position_stats table missing in index\n";
    }
  }

  std::vector<std::string> notices;
  // An import that a killed process left marked: its games are those from
  // its first id on, as many as it published before the kill.
  if (auto interrupted = read_import_marker(dir)) {
    std::uint64_t kept = 0;
    if (interrupted->import) {
      auto count = engine->query_count("SELECT COUNT(*) FROM games WHERE game_id >= " +
                                       std::to_string(interrupted->import->first_game_id));
      // A failed count leaves 0 in the notice and does not stop the open.
      if (count && *count > 0) kept = static_cast<std::uint64_t>(*count);
    }
    notices.push_back(interrupted_import_notice(*interrupted, kept));
    util::LogStream(util::LogLevel::Warning) << "[recovery] " << notices.back() << '\n';
    // Removed once the notice is made, so that the next open does not report the same import
    // again.
    remove_import_marker(dir);
  }
  // The count drifts between saves; a process killed before its close leaves
  // the file's count behind, and a rebuilt record starts from none.
  const std::uint64_t recorded = metadata.total_game_count;
  // The files win over the record. If it says 100 and the filter pass found 98 games, 98 is stored
  // and saved at once. A failed save is only logged, because the count in memory is already right.
  if (counted && (metadata_rebuilt || recorded != stored_games)) {
    metadata.total_game_count = stored_games;
    if (metadata_rebuilt) {
      // A rebuilt record takes this setting from the index: it is on exactly when an attached
      // index has the statistics table.
      metadata.stats_summary_enabled = engine->index_attached && has_position_stats_table(*engine);
    } else {
      util::LogStream(util::LogLevel::Info) << "[recovery] Game count of " << (dir / "metadata.json").string()
                                            << " corrected from " << recorded << " to " << stored_games << '\n';
    }
    if (auto saved = metadata.save(dir); !saved) {
      util::LogStream(util::LogLevel::Warning) << "[recovery] Cannot write " << (dir / "metadata.json").string()
                                               << ": " << saved.error().display() << '\n';
    }
  }
  if (metadata_rebuilt) {
    notices.push_back("The damaged " + (dir / "metadata.json").string() + " was rebuilt from the games files (" +
                      std::to_string(metadata.total_game_count) + " games); the damaged copy is kept as " +
                      loaded->damaged_copy->string());
    util::LogStream(util::LogLevel::Warning) << "[recovery] " << notices.back() << '\n';
  }

  // From here the store owns the lock and the engine. On the earlier error returns they are locals
  // and go away with the call.
  ScalableDatabase store(dir, std::move(*lock), std::move(*engine), std::move(*bloom), std::move(metadata), next_id,
                         delta_counter, stats_missing, index_status);
  store.open_notices_ = std::move(notices);
  return store;
}

// Makes the folders before taking the lock, which also creates the store folder itself if it was
// not there. The test for an existing store runs twice, because another process may write one
// before the lock is held.
std::expected<ScalableDatabase, StoreError> ScalableDatabase::create(const fs::path& dir) {
  // Creating over an existing store would restart its ids at 1 and replace
  // its metadata; the caller opens such a folder instead.
  if (holds_store(dir)) {
    return std::unexpected(StoreError::io("A game database already exists in " + dir.string()));
  }
  if (auto made = create_folders(dir); !made) return std::unexpected(made.error());
  auto lock = StoreLock::acquire(dir);
  if (!lock) return std::unexpected(lock.error());
  if (holds_store(dir)) {  // written between the test and the lock
    return std::unexpected(StoreError::io("A game database already exists in " + dir.string()));
  }
  DatabaseMetadata metadata = DatabaseMetadata::fresh();
  if (auto saved = metadata.save(dir); !saved) return std::unexpected(saved.error());
  auto engine = DuckDbEngine::create(dir, kStoreEngineMemoryMb);
  if (!engine) return std::unexpected(engine.error());
  // Ids start at 1 and delta files at 0. The index is Missing rather than stale, since none has
  // been built yet.
  return ScalableDatabase(dir, std::move(*lock), std::move(*engine), BloomFilter::create(BloomFilter::kNewStoreGames),
                          std::move(metadata), 1, 0, false, IndexStatus::Missing);
}

// Ends the store even when saving fails: the save error is kept, everything is released, and only
// then is it returned. The lock goes last so that no other process gets the folder while the
// writer or engine still has files open. The object must not be used afterwards, as its engine is
// gone.
std::expected<void, StoreError> ScalableDatabase::close() && {
  if (engine_) {
    // Replaces the running count with an exact one. If the query fails, the running count is saved
    // instead.
    if (auto count = engine_->query_count("SELECT COUNT(*) FROM games"); count) {
      metadata_.total_game_count = static_cast<std::uint64_t>(*count);
    }
  }
  auto saved = metadata_.save(dir_);
  writer_.reset();
  engine_.reset();
  lock_.release();
  return saved;
}

// Makes the writer on first use and keeps it, so that later adds and deletes share one. The store
// keeps ownership, and the pointer is good only until close() or a move assignment replaces the
// writer. A failed creation stores nothing, so the next call tries again.
std::expected<ParquetFileWriter*, StoreError> ScalableDatabase::file_writer() {
  if (!writer_) {
    auto made = ParquetFileWriter::create(1, dir_);
    if (!made) return std::unexpected(made.error());
    writer_ = std::make_unique<ParquetFileWriter>(std::move(*made));
  }
  return writer_.get();
}

// Deleted ids count as used, because a tombstone would hide a new game that took the same id.
std::expected<bool, StoreError> ScalableDatabase::id_in_use(std::uint64_t game_id) {
  std::string source = raw_ids_source(dir_);
  if (source.empty()) return false;
  SqlParam param = game_id;
  auto rows = engine_->query_rows("SELECT COUNT(*) FROM (" + source + ") AS written WHERE game_id = ?",
                                  std::span<const SqlParam>(&param, 1));
  if (!rows) return std::unexpected(rows.error());
  // An integer cell may carry its value in the signed or the unsigned field, so a nonzero value in
  // either means the id was found.
  return !rows->empty() && !(*rows)[0].empty() && (*rows)[0][0].is_integer() &&
         ((*rows)[0][0].i != 0 || (*rows)[0][0].u != 0);
}

// Nothing in memory changes until the game is written, so a failure up to that point leaves the
// filter, ids and count as they were. An error from the final view refresh comes after the game is
// already on disk. The position index is not touched; index_game_added() does that.
std::expected<void, StoreError> ScalableDatabase::add_game(const GameRow& row, std::span<const PositionRow> positions) {
  if (auto valid = validate_game_row(row); !valid) return std::unexpected(valid.error());
  // Only ids below the counter need the query, since open() sets the counter above every written
  // id. With the counter at 42, a game with id 50 is taken without a query and moves it to 51; a
  // later one with id 45 is looked up in the files.
  if (row.game_id < next_game_id_.load()) {
    auto used = id_in_use(row.game_id);
    if (!used) return std::unexpected(used.error());
    if (*used) {
      return std::unexpected(StoreError::validation(
          "game_id", "game_id " + std::to_string(row.game_id) + " is already used by a stored or deleted game"));
    }
  }
  auto shared = file_writer();
  if (!shared) return std::unexpected(shared.error());
  auto writer = DeltaWriter::create(dir_, delta_counter_.load(), *shared);
  if (!writer) return std::unexpected(writer.error());
  if (auto written = writer->write_game(row, positions); !written) return std::unexpected(written.error());
  delta_counter_.store(writer->delta_number());
  bloom_.insert(game_key_hash(row));
  std::uint64_t next = next_game_id_.load();
  // Raises the counter and never lowers it. A failed exchange reloads the current value into next,
  // so the loop ends as soon as another thread has gone further.
  while (row.game_id >= next && !next_game_id_.compare_exchange_weak(next, row.game_id + 1)) {
  }
  metadata_.total_game_count += 1;
  metadata_.last_modified_at = now_utc();
  return engine_->refresh_views_after_add(row.game_id);
}

// Deletion appends a tombstone and leaves the games files alone; the refreshed views then leave
// the game out. The rows in the position index are removed by index_game_deleted().
std::expected<void, StoreError> ScalableDatabase::delete_game(std::uint64_t game_id) {
  auto shared = file_writer();
  if (!shared) return std::unexpected(shared.error());
  if (auto appended = append_deletion(dir_, game_id, *shared); !appended) return std::unexpected(appended.error());
  std::uint64_t next = next_game_id_.load();
  // A tombstone reserves its id even if no game ever had it, so the counter moves past it. The
  // highest 64-bit id is left out because adding 1 would wrap to 0.
  while (game_id >= next && game_id != UINT64_MAX && !next_game_id_.compare_exchange_weak(next, game_id + 1)) {
  }
  // Stops at 0, as the count is unsigned and would wrap to a huge number.
  if (metadata_.total_game_count > 0) metadata_.total_game_count -= 1;
  metadata_.last_modified_at = now_utc();
  return engine_->refresh_views_after_delete(game_id);
}

// An import writes its files without going through add_game(), so the views, the next id and the
// next delta number are read again from the folder. Both counters are only raised: if the files
// suggest 90 and the counter is already at 95, it stays at 95.
std::expected<void, StoreError> ScalableDatabase::refresh_after_import() {
  if (auto refreshed = engine_->refresh_views(); !refreshed) return refreshed;
  auto max_id = engine_->query_count(max_written_id_sql(dir_));
  if (!max_id) return std::unexpected(max_id.error());
  std::uint64_t wanted = static_cast<std::uint64_t>(*max_id) + 1;
  std::uint64_t next = next_game_id_.load();
  while (wanted > next && !next_game_id_.compare_exchange_weak(next, wanted)) {
  }
  std::uint32_t delta = next_delta_number(dir_);
  std::uint32_t current = delta_counter_.load();
  while (delta > current && !delta_counter_.compare_exchange_weak(current, delta)) {
  }
  return {};
}

// Counts the files on disk at each call, so delta files written by an import are included.
bool ScalableDatabase::compaction_due() const { return count_delta_files(dir_) >= kCompactionThreshold; }

// Succeeds without doing anything when too few delta files exist or when the compactor reports
// that it merged nothing. In both cases the views stay as they are.
std::expected<void, StoreError> ScalableDatabase::compact_if_needed(const std::atomic<bool>* cancel) {
  if (!compaction_due()) return {};
  auto compacted = Compactor::run(dir_, kCompactionMemoryMb, kCompactionThreshold, cancel);
  if (!compacted) return std::unexpected(compacted.error());
  if (!*compacted) return {};
  // The folder decides: 0 once every delta file is merged, and never the
  // number of a delta file that is still there.
  delta_counter_.exchange(next_delta_number(dir_));
  // Compaction changes which files hold the games but not the games themselves, so the refresh for
  // an unchanged set is enough.
  return engine_->refresh_views_same_games();
}

// Has three outcomes. Success attaches the new index and sets the status to Ready; a cancel keeps
// the old index if it survived; another failure detaches what was built and may replace the
// engine. Remembered position lookups are dropped first, since they came from the old index.
std::expected<IndexRebuildResult, StoreError> ScalableDatabase::rebuild_position_index(
    bool with_stats, const std::atomic<bool>* cancel, const IndexProgressCallback& progress) {
  engine_->forget_position_games();
  std::expected<IndexRebuildResult, StoreError> result =
      cancel ? rebuild_cancellable(*engine_, with_stats, *cancel, progress)
             : rebuild_index(*engine_, with_stats, progress);
  if (result) {
    engine_->index_attached = true;
    index_status_ = IndexStatus::Ready;
    stats_table_missing_ = metadata_.stats_summary_enabled && !has_position_stats_table(*engine_);
    return result;
  }
  if (result.error().kind == StoreError::Kind::Cancelled) {
    // The first cancel point leaves the old index as it was; the later ones removed it.
    engine_->index_attached = engine_->index_attached && exists_quietly(index_path(dir_));
    // The file being there does not prove that the attachment still works, so a small query tests
    // it. If that fails, the flag goes off and searches read the view.
    if (engine_->index_attached) {
      auto count = engine_->query_count("SELECT COUNT(*) FROM idx.positions_indexed LIMIT 1");
      engine_->index_attached = count.has_value();
    }
    return result;
  }
  // A failed copy or index build leaves its partial file attached; the flag
  // and the attachment stay in step.
  (void)engine_->detach(kIndexAlias);
  engine_->index_attached = false;
  recover_after(result.error());
  return result;
}

// Brings the index up to date after an import, either by adding the new files or by building it
// anew. A rebuild is also the way out when no index is attached or when adding fails, so an error
// from here comes from a rebuild.
std::expected<IndexRebuildResult, StoreError> ScalableDatabase::index_imported_files(
    const std::vector<fs::path>& new_positions_files, const IndexProgressCallback& progress) {
  const bool with_stats = metadata_.stats_summary_enabled;
  if (!index_attached()) return rebuild_position_index(with_stats, nullptr, progress);
  engine_->forget_position_games();
  // With 1,000,000 rows held and 400,000 new ones the files are added; with 1,000,000 new ones the
  // index is rebuilt. An empty index is always rebuilt, as any number of new rows reaches 0. A
  // count that fails also leads to a rebuild.
  auto held = engine_->query_count("SELECT COUNT(*) FROM idx.positions_indexed");
  auto added = count_position_rows(*engine_, new_positions_files);
  // Many new rows against few held: one pass over all of them is cheaper.
  if (!held || !added || *added >= static_cast<std::uint64_t>(std::max<std::int64_t>(*held, 0))) {
    return rebuild_position_index(with_stats, nullptr, progress);
  }
  auto result = add_to_index(*engine_, new_positions_files, progress);
  if (!result) {
    util::LogStream(util::LogLevel::Warning) << "[index] Adding the imported games failed (" << result.error().display()
                                             << "), rebuilding the index\n";
    recover_after(result.error());  // a fresh engine when DuckDB gave up on this one
    return rebuild_position_index(with_stats, nullptr, progress);
  }
  index_status_ = IndexStatus::Ready;
  return result;
}

// Shared ending of the single-game index updates. The caller still gets the original error after a
// recovery, because the index was discarded rather than updated. Errors that leave the engine
// usable are passed on with the index still attached.
std::expected<void, StoreError> ScalableDatabase::after_index_update(std::expected<void, StoreError> result) {
  engine_->forget_position_games();  // the index rows changed
  if (!result && invalidates_engine(result.error())) {
    util::LogStream(util::LogLevel::Info) << "[index] " << result.error().display() << " — index deleted, engine rebuilt\n";
    recover_after(result.error());
  }
  return result;
}

// Without an index there is nothing to keep in step, so this counts as success. The later rebuild
// reads the game from the positions files.
std::expected<void, StoreError> ScalableDatabase::index_game_added(std::uint64_t game_id,
                                                                   std::span<const PositionRow> positions) {
  if (!index_attached() || positions.empty()) return {};
  return after_index_update(insert_game_positions(*engine_, game_id, positions));
}

std::expected<void, StoreError> ScalableDatabase::index_game_deleted(std::uint64_t game_id) {
  if (!index_attached()) return {};
  return after_index_update(delete_game_positions(*engine_, game_id));
}

std::expected<void, StoreError> ScalableDatabase::index_game_replaced(std::uint64_t old_game_id,
                                                                      std::span<const PositionRow> positions) {
  if (!index_attached() || positions.empty()) return {};
  return after_index_update(upsert_game_positions(*engine_, old_game_id, positions));
}

// A failed search is not repeated here. The caller gets the error, and when the engine had to be
// replaced the next call runs on the new one.
std::expected<SearchPage, StoreError> ScalableDatabase::search(const SearchFilter& filter,
                                                               const std::optional<SortSpec>& sort,
                                                               std::uint64_t offset, std::uint64_t limit,
                                                               const std::optional<OpeningFilter>& opening,
                                                               RowContent content) {
  auto page = search_games(*engine_, filter, sort, offset, limit, opening, content);
  if (!page) recover_after(page.error());
  return page;
}

std::expected<std::vector<PositionHit>, StoreError> ScalableDatabase::search_position(std::uint64_t position_hash,
                                                                                      std::uint64_t limit,
                                                                                      std::uint64_t offset) {
  // The namespace is needed because the member of the same name hides the free function.
  auto hits = database::search_position(*engine_, position_hash, limit, offset);
  if (!hits) recover_after(hits.error());
  return hits;
}

// Counts every occurrence, so a game that reaches the position twice adds 2; games_reaching()
// counts such a game once.
std::expected<std::uint64_t, StoreError> ScalableDatabase::position_occurrences(std::uint64_t position_hash) {
  auto games = engine_->position_games(position_hash);
  if (!games) {
    recover_after(games.error());
    return std::unexpected(games.error());
  }
  return (*games)->occurrences;
}

std::expected<std::vector<MoveStat>, StoreError> ScalableDatabase::position_stats(std::uint64_t position_hash) {
  auto stats = compute_position_stats(*engine_, position_hash);
  if (!stats) recover_after(stats.error());
  return stats;
}

std::expected<std::uint64_t, StoreError> ScalableDatabase::games_reaching(std::uint64_t position_hash) {
  auto count = count_games_reaching(*engine_, position_hash);
  if (!count) recover_after(count.error());
  return count;
}

// Returns whether the error made the engine unusable, not whether the replacement worked. If that
// failed, the old engine stays in place and the failure is only logged. Other errors change
// nothing, so callers can pass in any error they get.
bool ScalableDatabase::recover_after(const StoreError& error) {
  if (!invalidates_engine(error)) return false;
  index_status_ = IndexStatus::Corrupted;
  if (auto rebuilt = rebuild_engine(true); !rebuilt) {
    util::LogStream(util::LogLevel::Warning) << "[index] Failed to rebuild the engine: " << rebuilt.error().display() << '\n';
  }
  return true;
}

// Replaces the engine, either dropping the index file or attaching it again. On failure nothing
// has changed yet, since the old engine and the index are touched only after the new engine
// exists.
std::expected<void, StoreError> ScalableDatabase::rebuild_engine(bool discard_index) {
  bool was_attached = engine_ && engine_->index_attached;
  // The new engine comes first, so a failure keeps the old one; the old
  // database (possibly invalidated) and its attachment go before the index
  // file is touched or attached again.
  auto engine = DuckDbEngine::create(dir_, kStoreEngineMemoryMb);
  if (!engine) return std::unexpected(engine.error());
  engine_.reset();
  if (discard_index) {
    std::error_code ec;
    fs::remove(index_path(dir_), ec);
    // The write-ahead log goes with its database; left behind, it would lie beside the next index
    // built at the same path. Removal errors are ignored, as a missing file is normal here.
    fs::remove(index_wal_path(dir_), ec);
  }
  engine_.emplace(std::move(*engine));
  // Attaches again only what was attached before. Any other outcome leaves the flag false, and
  // position queries then use the view.
  if (!discard_index && was_attached) {
    engine_->index_attached = attach_position_index_checked(*engine_) == AttachOutcome::Attached;
  }
  return {};
}

}  // namespace morvex::database
