#pragma once
// ScalableDatabase: one open columnar store directory.
//
// Layout of the directory: folders `games` and `positions` (main files),
// `delta` (one games and one positions file per added game),
// deletions.parquet, metadata.json, summary.json, position_index.duckdb and
// its log, the imports' record of games read (known_games.bin), the keys
// the duplicate filter was last filled from (game_keys.bin), the lock
// file ".store.lock" and, while a schema migration runs or after one was
// interrupted, ".migration_in_progress".
//
// A store is a plain value: open or create makes it on the opening thread,
// it is then moved to the store worker, its only user, which releases it with
// close. While it exists, the directory is locked against other processes.
//
// An open also repairs what a crash or a bad disk can leave (store_recovery.h):
// it removes leftovers of killed work, refuses a damaged Parquet file with a
// CorruptedFile error naming it, rebuilds a damaged metadata.json (keeping
// the damaged copy) and corrects a game count that a kill left stale. What it
// repaired is told in `open_notices`, one line each, for the user to see.
//
// Ids: `next_game_id` is one more than the largest id ever written to the
// store, deleted games included, so an id is never handed out twice and a new
// game is never hidden by an old deletion.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "database/scalable/bloom_filter.h"
#include "database/scalable/duckdb_engine.h"
#include "database/scalable/parquet_files.h"
#include "database/scalable/position_index_db.h"
#include "database/scalable/position_search.h"
#include "database/types/position_row.h"
#include "database/scalable/store_lock.h"
#include "database/scalable/search.h"
#include "database/scalable/summary.h"
#include "database/types/store_row.h"
#include "database/types/store_error.h"

namespace morvex::database {

// Compaction merges delta files into main files once this many games delta files exist.
inline constexpr std::size_t kCompactionThreshold = 50;
inline constexpr std::uint32_t kCompactionMemoryMb = 512;

// SQL of "1 + the largest game id ever written" over the raw games files
// (main and delta, deleted games included) and deletions.parquet of `dir`.
std::string max_written_id_sql(const std::filesystem::path& dir);

class ScalableDatabase {
 public:
  // Opens an existing store directory: lock, folders, interrupted or needed
  // schema migration, metadata, engine and views, duplicate filter, counters,
  // index status and attach.
  [[nodiscard]] static std::expected<ScalableDatabase, StoreError> open(const std::filesystem::path& dir);
  // Makes a new store in `dir` (created with its parents). A directory that
  // already holds a store is refused: Io "A game database already exists in <dir>".
  [[nodiscard]] static std::expected<ScalableDatabase, StoreError> create(const std::filesystem::path& dir);

  ScalableDatabase(ScalableDatabase&& other) noexcept;
  ScalableDatabase& operator=(ScalableDatabase&& other) noexcept;
  ScalableDatabase(const ScalableDatabase&) = delete;
  ScalableDatabase& operator=(const ScalableDatabase&) = delete;
  ~ScalableDatabase() = default;

  // Counts the games into the metadata, writes metadata.json and releases
  // the store (engine, filter, lock) whatever the write gave.
  [[nodiscard]] std::expected<void, StoreError> close() &&;

  // Stores one game whose id is set (> 0), with its position rows (may be
  // empty), as a delta pair. An id below next_game_id that a stored or
  // deleted game has is refused (Validation on "game_id").
  [[nodiscard]] std::expected<void, StoreError> add_game(const GameRow& row, std::span<const PositionRow> positions);
  // Appends a tombstone for `game_id`; an id at or above next_game_id moves
  // the counter past it (a new game must never get a deleted id).
  [[nodiscard]] std::expected<void, StoreError> delete_game(std::uint64_t game_id);
  // Compacts (compaction.h) once kCompactionThreshold games delta files
  // exist; afterwards the delta numbering goes on from the folder's content
  // (0 when every delta file was merged). Setting `cancel` while the new
  // files are written gives Cancelled and leaves the store as it was.
  [[nodiscard]] std::expected<void, StoreError> compact_if_needed(const std::atomic<bool>* cancel = nullptr);
  // True when compact_if_needed would compact (one listing of `delta`).
  bool compaction_due() const;

  // After files were written beside the store's own writes (a PGN import, a
  // download): refreshes the views and moves next_game_id past every id now
  // written and delta_counter past every delta file. Without it, the next
  // game without an id would receive an id the import already used.
  [[nodiscard]] std::expected<void, StoreError> refresh_after_import();

  // The id for a game that arrives without one (fetch-and-add).
  std::uint64_t take_next_game_id() { return next_game_id_.fetch_add(1); }

  // ---- position index ----
  // Rebuilds the index (cancellable when `cancel` is given) and sets the
  // engine's index_attached from the outcome.
  [[nodiscard]] std::expected<IndexRebuildResult, StoreError> rebuild_position_index(bool with_stats,
                                                                       const std::atomic<bool>* cancel,
                                                                       const IndexProgressCallback& progress);
  // Brings the index up to date after an import published
  // `new_positions_files`: the new games' rows are added to the index when
  // it is attached and they are fewer than the rows it holds; otherwise (and
  // when adding fails) the index is rebuilt. No new file: nothing to do.
  [[nodiscard]] std::expected<IndexRebuildResult, StoreError> index_imported_files(
      const std::vector<std::filesystem::path>& new_positions_files, const IndexProgressCallback& progress);
  // Per-game index upkeep after add_game / delete_game / a replacement; they
  // do nothing while the index is not attached. A corrupted index (or an
  // engine that DuckDB invalidated) is deleted and the engine rebuilt, so the
  // store stays usable; the error is still returned.
  [[nodiscard]] std::expected<void, StoreError> index_game_added(std::uint64_t game_id, std::span<const PositionRow> positions);
  [[nodiscard]] std::expected<void, StoreError> index_game_deleted(std::uint64_t game_id);
  [[nodiscard]] std::expected<void, StoreError> index_game_replaced(std::uint64_t old_game_id, std::span<const PositionRow> positions);

  // ---- queries ----
  // The searches of search.h and position_search.h on this store's engine;
  // an error that invalidated the engine rebuilds it (recover_after) before
  // it is returned, so the next query works again.
  [[nodiscard]] std::expected<SearchPage, StoreError> search(const SearchFilter& filter, const std::optional<SortSpec>& sort,
                                               std::uint64_t offset, std::uint64_t limit,
                                               const std::optional<OpeningFilter>& opening = std::nullopt,
                                               RowContent content = RowContent::Whole);
  [[nodiscard]] std::expected<std::vector<PositionHit>, StoreError> search_position(std::uint64_t position_hash,
                                                                      std::uint64_t limit, std::uint64_t offset);
  [[nodiscard]] std::expected<std::vector<MoveStat>, StoreError> position_stats(std::uint64_t position_hash);
  // How often the position occurs in the stored games (a game reaching it
  // twice counts twice); the games themselves are kept for the searches of
  // that position (DuckDbEngine::position_games).
  [[nodiscard]] std::expected<std::uint64_t, StoreError> position_occurrences(std::uint64_t position_hash);
  [[nodiscard]] std::expected<std::uint64_t, StoreError> games_reaching(std::uint64_t position_hash);

  // Call with any error an engine operation gave: when DuckDB invalidated the
  // engine (fatal or internal error) or the index is corrupted, the index is
  // treated as corrupted and a fresh engine is built (views, and the index
  // attached again when it is sound). True when a recovery ran.
  bool recover_after(const StoreError& error);
  // Builds a fresh engine with its views; with `discard_index` the index file
  // is deleted first, otherwise it is attached again when it validates.
  [[nodiscard]] std::expected<void, StoreError> rebuild_engine(bool discard_index);

  // ---- fields ----
  const std::filesystem::path& dir() const { return dir_; }
  DuckDbEngine& engine() { return *engine_; }
  BloomFilter& bloom() { return bloom_; }
  DatabaseMetadata& metadata() { return metadata_; }
  const DatabaseMetadata& metadata() const { return metadata_; }
  std::uint64_t next_game_id() const { return next_game_id_.load(); }
  std::uint32_t delta_counter() const { return delta_counter_.load(); }
  bool stats_table_missing() const { return stats_table_missing_; }
  IndexStatus index_status() const { return index_status_; }
  bool index_attached() const { return engine_ && engine_->index_attached; }
  // What the open repaired, one line each naming the file ("" when nothing).
  const std::vector<std::string>& open_notices() const { return open_notices_; }

 private:
  ScalableDatabase(std::filesystem::path dir, StoreLock lock, DuckDbEngine engine, BloomFilter bloom,
                   DatabaseMetadata metadata, std::uint64_t next_id, std::uint32_t delta_counter,
                   bool stats_table_missing, IndexStatus status);

  [[nodiscard]] std::expected<bool, StoreError> id_in_use(std::uint64_t game_id);
  [[nodiscard]] std::expected<ParquetFileWriter*, StoreError> file_writer();
  [[nodiscard]] std::expected<void, StoreError> after_index_update(std::expected<void, StoreError> result);

  std::filesystem::path dir_;
  StoreLock lock_;
  std::optional<DuckDbEngine> engine_;
  BloomFilter bloom_;
  DatabaseMetadata metadata_;
  std::atomic<std::uint64_t> next_game_id_{1};
  std::atomic<std::uint32_t> delta_counter_{0};
  bool stats_table_missing_ = false;
  IndexStatus index_status_ = IndexStatus::Missing;
  std::unique_ptr<ParquetFileWriter> writer_;  // made on first add or delete
  std::vector<std::string> open_notices_;
};

}  // namespace morvex::database
