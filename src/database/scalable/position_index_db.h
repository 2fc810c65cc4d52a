#pragma once
// The position index: position_index.duckdb in the store directory, attached
// to the store's engine as `idx`. It holds a copy of every position row but
// its pawn structure hash (`idx.positions_indexed`, in hash order) and, when
// built with statistics, the move counts of the positions from which at
// least `stats_min_moves` moves were played (`idx.position_stats`; a
// position is there with all its moves or not at all, and the others are
// grouped from their hits; a row with an empty move holds the games that
// reach the position and their results).
//
// It is derived data: rebuilt in one pass from the `positions` view and kept
// up to date game by game while the store is open (index_maintenance.h). At
// open it is compared with the files it was built from.
//
// Every function runs on the thread that owns the store's engine; only the
// cancel flag is touched by another thread.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "database/scalable/duckdb_engine.h"
#include "database/types/store_error.h"

namespace morvex::database {

inline constexpr const char* kIndexFileName = "position_index.duckdb";
inline constexpr const char* kIndexAlias = "idx";

std::filesystem::path index_path(const std::filesystem::path& store_dir);
// The index path with "duckdb" replaced by "duckdb.wal".
std::filesystem::path index_wal_path(const std::filesystem::path& store_dir);

// The state of the index found on opening.
enum class IndexStatus : std::uint8_t { Ready, Missing, Stale, Corrupted, SchemaMismatch };
std::string_view index_status_name(IndexStatus status);

enum class IndexBuildPhase : std::uint8_t { Counting, Ingesting, CreatingIndex, BuildingStats, Complete };
std::string_view index_build_phase_name(IndexBuildPhase phase);

struct IndexBuildProgress {
  std::uint64_t rows_done = 0;
  std::uint64_t rows_total = 0;
  IndexBuildPhase phase = IndexBuildPhase::Counting;
  bool operator==(const IndexBuildProgress&) const = default;
};

struct IndexRebuildResult {
  std::uint64_t rows_indexed = 0;
  bool stats_available = false;
  bool operator==(const IndexRebuildResult&) const = default;
};

using IndexProgressCallback = std::function<void(IndexBuildProgress)>;

// True when the first positions file (in path order) has the old layout of 4
// columns; a failed look counts as the current layout.
bool has_schema_mismatch(DuckDbEngine& engine);

// SchemaMismatch for the old positions layout; Missing without an index file;
// Stale when a file the index was built from (positions main and delta files,
// and deletions.parquet, whose deleted games must leave the index) is newer
// than both the index and its write-ahead log; Ready otherwise. Never fails.
IndexStatus check_staleness(DuckDbEngine& engine);

// How an attach at open ended.
enum class AttachOutcome : std::uint8_t {
  Attached,   // attached and validated
  NoFile,     // no index file; nothing done
  Discarded,  // did not attach or validate: detached, file and log deleted
  Locked,     // another process holds the file: left alone, not attached
};
AttachOutcome attach_position_index_checked(DuckDbEngine& engine);
// True only when attached and valid.
bool attach_position_index(DuckDbEngine& engine);

// Detaches `idx` and deletes the index file and its log, ignoring failures.
void discard_partial_index(DuckDbEngine& engine);

// Drops and rebuilds `idx.position_stats` from `idx.positions_indexed`
// (the positions from which at least `engine.stats_min_moves` moves were
// played). `candidates`, when given, holds (sorted) every hash that may be
// one of them, as the index's ingest finds them (index_rows.h).
[[nodiscard]] std::expected<void, StoreError> build_position_stats(
    DuckDbEngine& engine, const std::vector<std::uint64_t>* candidates = nullptr);

// The places where a cancellable rebuild looks at its cancel flag.
enum class RebuildCancelPoint : std::uint8_t {
  AfterCounting,       // old index untouched
  AfterIngesting,      // partial index discarded
  AfterCreatingIndex,  // partial index discarded
  BeforeBuildingStats, // index kept without statistics, success
  AfterBuildingStats,  // statistics kept in the file but reported unavailable
};

// Rebuilds the index from an empty file: count, copy, hash index and, with
// `with_stats`, the statistics; then rewrites summary.json. Reports each
// phase before its work. A cancel gives Cancelled (or, from the statistics
// phase on, a success without statistics). The caller sets or clears the
// engine's `index_attached` from the result.
[[nodiscard]] std::expected<IndexRebuildResult, StoreError> rebuild_cancellable(DuckDbEngine& engine, bool with_stats,
                                                                  const std::atomic<bool>& cancel,
                                                                  const IndexProgressCallback& progress);
// The same, asking `cancelled` at every cancel point (tests stop at one point).
[[nodiscard]] std::expected<IndexRebuildResult, StoreError> rebuild_cancellable_at(
    DuckDbEngine& engine, bool with_stats, const std::function<bool(RebuildCancelPoint)>& cancelled,
    const IndexProgressCallback& progress);
// Without cancel points.
[[nodiscard]] std::expected<IndexRebuildResult, StoreError> rebuild_index(DuckDbEngine& engine, bool with_stats,
                                                            const IndexProgressCallback& progress);

// Adds the rows of `positions_files` (positions files an import has just
// published, of games new to the store) to the attached index, and their
// moves to its statistics when it has them, in one transaction: the work of
// the new games alone. Reports Counting, then Ingesting and, with
// statistics, BuildingStats over the new rows, then Complete, and rewrites
// summary.json. On failure the index is as it was before.
[[nodiscard]] std::expected<IndexRebuildResult, StoreError> add_to_index(
    DuckDbEngine& engine, std::span<const std::filesystem::path> positions_files, const IndexProgressCallback& progress);

// The position rows of `positions_files`, read from their footers.
[[nodiscard]] std::expected<std::uint64_t, StoreError> count_position_rows(
    DuckDbEngine& engine, std::span<const std::filesystem::path> positions_files);

// True when the index is attached and has `idx.position_stats`.
bool has_position_stats_table(DuckDbEngine& engine);

}  // namespace morvex::database
