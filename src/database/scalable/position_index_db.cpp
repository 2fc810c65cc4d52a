#include "database/scalable/position_index_db.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "database/duckdb/sql_text.h"
#include "database/scalable/engine_failure.h"
#include "database/scalable/index_rows.h"
#include "database/scalable/summary.h"
#include "util/log.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

std::optional<fs::file_time_type> modified_time(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  if (exists_quietly(path)) fs::remove(path, ec);
}

bool valid_utf8_name(const fs::path& path, std::string& name) {
  name = path.filename().string();
  return duckdb::is_valid_utf8(name);
}

// Latest modification time among the files of `dir` whose name starts with
// `prefix` and ends with ".parquet".
void latest_time(const fs::path& dir, std::string_view prefix, std::optional<fs::file_time_type>& latest) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::string name;
    if (!valid_utf8_name(it->path(), name)) continue;
    if (!name.starts_with(prefix) || !name.ends_with(".parquet")) continue;
    auto time = modified_time(it->path());
    if (time && (!latest || *time > *latest)) latest = time;
  }
}

std::string render_time(fs::file_time_type time) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  return std::to_string(ns) + "ns";
}

void report(const IndexProgressCallback& progress, std::uint64_t done, std::uint64_t total, IndexBuildPhase phase) {
  if (progress) progress(IndexBuildProgress{done, total, phase});
}

// DuckDB tracks how far a running statement is only while its progress bar
// is on; on, without printing and from the first moment, while this lives.
class ProgressTracking {
 public:
  explicit ProgressTracking(DuckDbEngine& engine) : engine_(engine) {
    // Only for the reports: a statement runs the same without them.
    (void)engine_.execute("SET enable_progress_bar_print = false");
    (void)engine_.execute("SET progress_bar_time = 0");
    (void)engine_.execute("SET enable_progress_bar = true");
  }
  ~ProgressTracking() { (void)engine_.execute("SET enable_progress_bar = false"); }
  ProgressTracking(const ProgressTracking&) = delete;
  ProgressTracking& operator=(const ProgressTracking&) = delete;

 private:
  DuckDbEngine& engine_;
};

// While one long statement of a phase runs, a thread reads DuckDB's
// estimate of how far it is four times a second and reports the rows done
// in proportion, never going back. Stopped and joined when it goes.
class StatementProgress {
 public:
  static constexpr std::chrono::milliseconds kInterval{250};

  StatementProgress(DuckDbEngine& engine, const IndexProgressCallback& progress, IndexBuildPhase phase,
                    std::uint64_t rows_before, std::uint64_t rows_of_statement, std::uint64_t rows_total)
      : connection_(engine.connection()), progress_(progress), phase_(phase), before_(rows_before),
        rows_(rows_of_statement), total_(rows_total) {
    if (progress_ && rows_ > 0) thread_ = std::thread([this] { run(); });
  }
  ~StatementProgress() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  StatementProgress(const StatementProgress&) = delete;  // owns a running thread
  StatementProgress& operator=(const StatementProgress&) = delete;

 private:
  void run() {
    std::uint64_t reported = 0;
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, kInterval, [this] { return stop_; })) {
      const std::optional<double> percent = connection_.query_progress();
      if (!percent) continue;
      const double share = std::clamp(*percent / 100.0, 0.0, 1.0);
      const auto done = static_cast<std::uint64_t>(share * static_cast<double>(rows_));
      if (done <= reported) continue;
      reported = done;
      report(progress_, before_ + done, total_, phase_);
    }
  }

  duckdb::Connection& connection_;
  const IndexProgressCallback& progress_;
  IndexBuildPhase phase_;
  std::uint64_t before_, rows_, total_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

fs::path index_path(const fs::path& store_dir) { return store_dir / kIndexFileName; }
fs::path index_wal_path(const fs::path& store_dir) { return store_dir / (std::string(kIndexFileName) + ".wal"); }

std::string_view index_status_name(IndexStatus status) {
  switch (status) {
    case IndexStatus::Ready: return "Ready";
    case IndexStatus::Missing: return "Missing";
    case IndexStatus::Stale: return "Stale";
    case IndexStatus::Corrupted: return "Corrupted";
    case IndexStatus::SchemaMismatch: return "SchemaMismatch";
  }
  return "Unknown";
}

std::string_view index_build_phase_name(IndexBuildPhase phase) {
  switch (phase) {
    case IndexBuildPhase::Counting: return "Counting";
    case IndexBuildPhase::Ingesting: return "Ingesting";
    case IndexBuildPhase::CreatingIndex: return "CreatingIndex";
    case IndexBuildPhase::BuildingStats: return "BuildingStats";
    case IndexBuildPhase::Complete: return "Complete";
  }
  return "Unknown";
}

bool has_schema_mismatch(DuckDbEngine& engine) {
  std::error_code ec;
  fs::directory_iterator it(engine.store_dir() / "positions", ec);
  if (ec) return false;
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::string name;
    if (valid_utf8_name(it->path(), name) && name.ends_with(".parquet")) files.push_back(it->path());
  }
  if (files.empty()) return false;
  std::sort(files.begin(), files.end());
  auto rows = engine.query_rows("DESCRIBE SELECT * FROM " + file_literal(files.front()) + " LIMIT 0");
  if (!rows) {
    util::LogStream(util::LogLevel::Warning) << "[index] has_schema_mismatch: DESCRIBE query failed: " << rows.error().display() << '\n';
    return false;
  }
  util::LogStream(util::LogLevel::Debug) << "[index] has_schema_mismatch: positions Parquet has " << rows->size() << " columns\n";
  return rows->size() == 4;
}

IndexStatus check_staleness(DuckDbEngine& engine) {
  const fs::path& dir = engine.store_dir();
  if (has_schema_mismatch(engine)) {
    util::LogStream(util::LogLevel::Debug) << "[index] check_staleness: schema mismatch detected, positions Parquet missing "
                 "next_move/game_result columns\n";
    return IndexStatus::SchemaMismatch;
  }
  fs::path index = index_path(dir);
  util::LogStream(util::LogLevel::Debug) << "[index] check_staleness: looking for index at " << index.string()
            << ", exists=" << (exists_quietly(index) ? "true" : "false") << '\n';
  std::error_code ec;
  auto index_time = fs::last_write_time(index, ec);
  if (ec) {
    util::LogStream(util::LogLevel::Debug) << "[index] check_staleness: metadata error for " << index.string() << ": " << ec.message() << '\n';
    return IndexStatus::Missing;
  }
  if (auto wal_time = modified_time(index_wal_path(dir)); wal_time && *wal_time > index_time) index_time = *wal_time;

  std::optional<fs::file_time_type> data_time;
  latest_time(dir / "positions", "", data_time);
  latest_time(dir / "delta", "positions_delta_", data_time);
  // A deletion written while the index was not kept up to date leaves rows of
  // the deleted game in the index; hits on them would load as nothing.
  if (auto deletions = modified_time(dir / "deletions.parquet"); deletions && (!data_time || *deletions > *data_time)) {
    data_time = deletions;
  }
  if (data_time && *data_time > index_time) {
    util::LogStream(util::LogLevel::Debug) << "[index] check_staleness: parquet mtime " << render_time(*data_time) << " > index mtime "
              << render_time(index_time) << ", status=Stale\n";
    return IndexStatus::Stale;
  }
  return IndexStatus::Ready;
}

AttachOutcome attach_position_index_checked(DuckDbEngine& engine) {
  const fs::path& dir = engine.store_dir();
  fs::path index = index_path(dir);
  if (!exists_quietly(index)) return AttachOutcome::NoFile;
  if (auto attached = engine.attach(index, kIndexAlias); !attached) {
    if (is_lock_conflict_message(attached.error().text)) {
      util::LogStream(util::LogLevel::Info) << "[index] Index file is locked by another process, left in place: " << attached.error().display()
                << '\n';
      return AttachOutcome::Locked;
    }
    remove_quietly(index);
    remove_quietly(index_wal_path(dir));
    return AttachOutcome::Discarded;
  }
  auto count = engine.query_count("SELECT COUNT(*) FROM idx.positions_indexed LIMIT 1");
  if (count) return AttachOutcome::Attached;
  if (is_fatal_duck_message(count.error().text)) {
    util::LogStream(util::LogLevel::Error) << "[index] Corruption detected: DuckDB panicked during index validation, deleting corrupted index\n";
  }
  (void)engine.detach(kIndexAlias);  // it may not be attached at all; the file goes either way
  remove_quietly(index);
  remove_quietly(index_wal_path(dir));
  return AttachOutcome::Discarded;
}

bool attach_position_index(DuckDbEngine& engine) {
  return attach_position_index_checked(engine) == AttachOutcome::Attached;
}

void discard_partial_index(DuckDbEngine& engine) {
  (void)engine.detach(kIndexAlias);  // it may not be attached at all; the files go either way
  remove_quietly(index_path(engine.store_dir()));
  remove_quietly(index_wal_path(engine.store_dir()));
}

// The grouping of every (position, move) pair holds tens of millions of
// groups; DuckDB's memory in use runs to about twice its limit while it
// does, so the limit is lowered for it (it spills beyond) and then put back.
constexpr std::uint32_t kStatsMemoryLimitMb = 768;

class LoweredMemoryLimit {
 public:
  explicit LoweredMemoryLimit(DuckDbEngine& engine) : engine_(engine) {
    if (engine.memory_limit_mb() == 0) return;  // nothing known to put back
    const std::uint32_t lowered = std::min(kStatsMemoryLimitMb, engine.memory_limit_mb());
    // Only a tuning: the grouping also runs under the usual limit.
    (void)engine.execute("SET memory_limit = '" + std::to_string(lowered) + "MB'");
  }
  ~LoweredMemoryLimit() {
    if (engine_.memory_limit_mb() == 0) return;
    // A destructor has no one to tell; a limit left lower only slows later statements.
    (void)engine_.execute("SET memory_limit = '" + std::to_string(engine_.memory_limit_mb()) + "MB'");
  }
  LoweredMemoryLimit(const LoweredMemoryLimit&) = delete;
  LoweredMemoryLimit& operator=(const LoweredMemoryLimit&) = delete;

 private:
  DuckDbEngine& engine_;
};

std::expected<void, StoreError> build_position_stats(DuckDbEngine& engine,
                                                     const std::vector<std::uint64_t>* candidates) {
  engine.forget_stats_table();
  LoweredMemoryLimit lowered(engine);
  struct Step {
    const char* sql;
    const char* context;
  };
  // No primary key and no index: building one over every (position, move)
  // pair of a large store takes gigabytes beyond the engine's memory limit
  // (a key ran it out of memory at the commit). Rows are written in hash
  // order, so a lookup by hash reads only the row groups whose range holds
  // it; the per-game upkeep finds a pair by updating first and inserting
  // when nothing was updated. Only positions from which enough moves were
  // played are grouped (stats_min_moves): finding them first groups one
  // number per row instead of a pair with its move text, which also makes
  // the build several times faster. Each of them also gets a row with an
  // empty move: the games that reach it and their results, so its game
  // count is a lookup instead of a count of distinct games over its hits.
  const std::string results =
      "SUM(CASE WHEN game_result = '1-0' THEN 1 ELSE 0 END)::UINTEGER AS white_wins, SUM(CASE WHEN game_result = "
      "'1/2-1/2' THEN 1 ELSE 0 END)::UINTEGER AS draws, SUM(CASE WHEN game_result = '0-1' THEN 1 ELSE 0 "
      "END)::UINTEGER AS black_wins";
  // With the candidates of the ingest, only their rows are grouped to find
  // the frequent positions: a few hundred thousand hashes instead of every
  // one of tens of millions.
  const auto filled = [&](const std::string& candidates_table) {
    return
      "INSERT INTO idx.position_stats (position_hash, san, count, white_wins, draws, black_wins) WITH frequent AS "
      "MATERIALIZED (SELECT p.position_hash FROM idx.positions_indexed p " +
      (candidates_table.empty() ? std::string()
                                : "SEMI JOIN " + candidates_table + " c ON p.position_hash = c.position_hash ") +
      "WHERE next_move != '' GROUP BY p.position_hash HAVING COUNT(*) >= " + std::to_string(engine.stats_min_moves) +
      ") SELECT p.position_hash, next_move AS san, COUNT(*)::UINTEGER AS count, " + results +
      " FROM idx.positions_indexed p SEMI JOIN frequent f ON p.position_hash = f.position_hash WHERE next_move != "
      "'' GROUP BY p.position_hash, next_move UNION ALL SELECT position_hash, '' AS san, COUNT(*)::UINTEGER AS "
      "count, " + results +
      " FROM (SELECT DISTINCT p.position_hash, p.game_id, p.game_result FROM idx.positions_indexed p SEMI JOIN "
      "frequent f ON p.position_hash = f.position_hash) GROUP BY position_hash ORDER BY position_hash";
  };
  const Step kSteps[] = {
      {"DROP TABLE IF EXISTS idx.position_stats", "Failed to drop existing position_stats: "},
      {"CREATE TABLE idx.position_stats ( position_hash UBIGINT NOT NULL, san VARCHAR NOT NULL, count UINTEGER NOT "
       "NULL, white_wins UINTEGER NOT NULL, draws UINTEGER NOT NULL, black_wins UINTEGER NOT NULL )",
       "Failed to create position_stats table: "},
      {nullptr, "Failed to populate position_stats: "},
  };
  for (const Step& step : kSteps) {
    std::expected<void, StoreError> done;
    if (step.sql) {
      done = engine.execute(step.sql);
    } else if (candidates) {
      done = execute_with_hash_list(engine, *candidates, filled);
    } else {
      done = engine.execute(filled(""));
    }
    if (!done) {
      // A table left empty or half-filled would be taken for the statistics
      // of every position; without it the statistics are grouped instead.
      (void)engine.execute("DROP TABLE IF EXISTS idx.position_stats");
      return std::unexpected(StoreError::duckdb(step.context + done.error().text));
    }
  }
  return {};
}

std::expected<IndexRebuildResult, StoreError> rebuild_cancellable_at(
    DuckDbEngine& engine, bool with_stats, const std::function<bool(RebuildCancelPoint)>& cancelled,
    const IndexProgressCallback& progress) {
  auto stop = [&](RebuildCancelPoint point) { return cancelled && cancelled(point); };
  const fs::path& dir = engine.store_dir();

  report(progress, 0, 0, IndexBuildPhase::Counting);
  auto counted = engine.query_count("SELECT COUNT(*) FROM positions");
  if (!counted) return std::unexpected(counted.error());
  const auto total = static_cast<std::uint64_t>(*counted);
  if (stop(RebuildCancelPoint::AfterCounting)) {
    util::LogStream(util::LogLevel::Debug) << "[index] rebuild_cancellable: cancelled after Counting phase\n";
    return std::unexpected(StoreError::cancelled());
  }

  // Detached whatever the flag says: an earlier failed rebuild may have left
  // its file attached with the flag cleared, and a second ATTACH of the
  // alias would fail.
  (void)engine.detach(kIndexAlias);
  fs::path index = index_path(dir);
  if (exists_quietly(index)) {
    std::error_code ec;
    if (!fs::remove(index, ec) && ec) {
      return std::unexpected(
          StoreError::duckdb("Failed to delete old index file '" + index.string() + "': " + ec.message()));
    }
  }
  remove_quietly(index_wal_path(dir));
  if (auto attached = engine.attach(index, kIndexAlias); !attached) return std::unexpected(attached.error());

  report(progress, 0, total, IndexBuildPhase::Ingesting);
  FrequentCandidates candidates;  // for the statistics
  {
    // The pawn structure hash stays in the positions files only: nothing
    // searches it here, and its random values took a third of the file. An
    // index written before still has the column; rows added to it leave it
    // empty.
    if (auto done = engine.execute(
            "CREATE TABLE idx.positions_indexed (game_id UBIGINT, move_number USMALLINT, position_hash UBIGINT, "
            "next_move VARCHAR, game_result VARCHAR)");
        !done) {
      return std::unexpected(StoreError::duckdb("Failed to create positions_indexed table: " + done.error().text));
    }
    // File by file, each sorted by hash: the rows of the games the `positions`
    // view shows. A cancel is seen after each file, not only after the last.
    const std::vector<fs::path> files = positions_files(dir);
    candidates.min_moves = engine.stats_min_moves;
    auto appended = append_in_hash_order(
        engine, files, deleted_games_filter(dir),
        [&](std::uint64_t done_rows) {
          if (stop(RebuildCancelPoint::AfterIngesting)) return false;
          report(progress, std::min(done_rows, total), total, IndexBuildPhase::Ingesting);
          return true;
        },
        with_stats ? &candidates : nullptr);
    if (!appended) {
      // The files before the one that failed are in: a table holding part of
      // the store must not be taken for the index at the next open.
      discard_partial_index(engine);
      return std::unexpected(StoreError::duckdb("Failed to create positions_indexed table: " + appended.error().text));
    }
  }
  if (stop(RebuildCancelPoint::AfterIngesting)) {
    util::LogStream(util::LogLevel::Debug) << "[index] rebuild_cancellable: cancelled after Ingesting phase\n";
    discard_partial_index(engine);
    return std::unexpected(StoreError::cancelled());
  }

  // No separate index on the hash: each positions file's rows went in
  // sorted by hash, so each of the table's row groups covers a narrow range
  // of hashes and a lookup reads only the groups whose range holds the hash.
  // An index on 29 million hashes took most of the rebuild's time and more
  // than 3 GB of memory.
  report(progress, total, total, IndexBuildPhase::CreatingIndex);
  if (stop(RebuildCancelPoint::AfterCreatingIndex)) {
    util::LogStream(util::LogLevel::Debug) << "[index] rebuild_cancellable: cancelled after CreatingIndex phase\n";
    discard_partial_index(engine);
    return std::unexpected(StoreError::cancelled());
  }

  bool stats_available = false;
  if (with_stats) {
    if (stop(RebuildCancelPoint::BeforeBuildingStats)) {
      util::LogStream(util::LogLevel::Debug) << "[index] rebuild_cancellable: cancelled before BuildingStats phase\n";
      report(progress, total, total, IndexBuildPhase::Complete);
      return IndexRebuildResult{total, false};
    }
    report(progress, 0, total, IndexBuildPhase::BuildingStats);
    std::expected<void, StoreError> built;
    {
      ProgressTracking tracking(engine);
      StatementProgress grouping(engine, progress, IndexBuildPhase::BuildingStats, 0, total, total);
      built = build_position_stats(engine, &candidates.hashes);
    }
    if (!built) {
      util::LogStream(util::LogLevel::Warning) << "[index] Warning: failed to build position_stats table: " << built.error().display() << '\n';
    } else if (stop(RebuildCancelPoint::AfterBuildingStats)) {
      util::LogStream(util::LogLevel::Debug) << "[index] rebuild_cancellable: cancelled during BuildingStats phase — stats discarded\n";
    } else {
      stats_available = true;
    }
  }

  report(progress, total, total, IndexBuildPhase::Complete);
  (void)refresh_summary_after_rebuild(engine);  // prints its own warning
  return IndexRebuildResult{total, stats_available};
}

std::expected<IndexRebuildResult, StoreError> rebuild_cancellable(DuckDbEngine& engine, bool with_stats,
                                                                  const std::atomic<bool>& cancel,
                                                                  const IndexProgressCallback& progress) {
  return rebuild_cancellable_at(
      engine, with_stats, [&cancel](RebuildCancelPoint) { return cancel.load(); }, progress);
}

std::expected<IndexRebuildResult, StoreError> rebuild_index(DuckDbEngine& engine, bool with_stats,
                                                            const IndexProgressCallback& progress) {
  return rebuild_cancellable_at(engine, with_stats, nullptr, progress);
}

namespace {

// read_parquet's argument for several files: a list of literals.
std::string file_list(std::span<const fs::path> files) {
  std::string list = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) list += ", ";
    list += file_literal(files[i]);
  }
  return list + "]";
}

}  // namespace

std::expected<std::uint64_t, StoreError> count_position_rows(DuckDbEngine& engine,
                                                             std::span<const fs::path> positions_files) {
  if (positions_files.empty()) return std::uint64_t{0};
  auto counted = engine.query_count("SELECT COUNT(*) FROM read_parquet(" + file_list(positions_files) + ")");
  if (!counted) return std::unexpected(counted.error());
  return static_cast<std::uint64_t>(std::max<std::int64_t>(*counted, 0));
}

std::expected<IndexRebuildResult, StoreError> add_to_index(DuckDbEngine& engine,
                                                           std::span<const fs::path> positions_files,
                                                           const IndexProgressCallback& progress) {
  engine.forget_stats_table();  // the new games' moves are added to it
  report(progress, 0, 0, IndexBuildPhase::Counting);
  auto counted = count_position_rows(engine, positions_files);
  if (!counted) return std::unexpected(counted.error());
  const std::uint64_t rows = *counted;
  const std::string source = "read_parquet(" + file_list(positions_files) + ")";
  const bool with_stats = has_position_stats_table(engine);

  ProgressTracking tracking(engine);
  if (auto began = engine.execute("BEGIN TRANSACTION"); !began) return std::unexpected(began.error());
  auto fail = [&](const char* context, const StoreError& error) -> std::expected<IndexRebuildResult, StoreError> {
    (void)engine.execute("ROLLBACK");  // the index stays as it was
    reset_append_settings(engine);
    return std::unexpected(StoreError::duckdb(context + error.text));
  };
  report(progress, 0, rows, IndexBuildPhase::Ingesting);
  {
    // Each file's rows sorted by hash, as a rebuild lays them out; an index
    // written with the pawn structure column leaves it empty.
    auto appended = append_in_hash_order(engine, positions_files, "", [&](std::uint64_t done_rows) {
      report(progress, std::min(done_rows, rows), rows, IndexBuildPhase::Ingesting);
      return true;
    });
    if (!appended) return fail("Failed to add the new positions to the index: ", appended.error());
  }
  if (with_stats) {
    report(progress, 0, rows, IndexBuildPhase::BuildingStats);
    StatementProgress grouping(engine, progress, IndexBuildPhase::BuildingStats, 0, rows, rows);
    // The new games' moves, grouped once, are added to the pairs already
    // counted and inserted for the pairs that are new, of the positions the
    // table holds: a position is there with all its moves or not at all,
    // and one that is not is grouped from its hits. The games reaching a
    // position (the row with no move) are added to its row; an index of the
    // earlier layout has no such row and goes on counting them from hits. The work table lives in
    // the index: a transaction writes to one database.
    const std::string steps[] = {
        "CREATE TABLE idx.added_position_stats AS SELECT position_hash, next_move AS san, COUNT(*)::UINTEGER AS count, "
        "SUM(CASE WHEN game_result = '1-0' THEN 1 ELSE 0 END)::UINTEGER AS white_wins, SUM(CASE WHEN game_result = "
        "'1/2-1/2' THEN 1 ELSE 0 END)::UINTEGER AS draws, SUM(CASE WHEN game_result = '0-1' THEN 1 ELSE 0 "
        "END)::UINTEGER AS black_wins FROM " + source + " WHERE next_move != '' GROUP BY position_hash, next_move "
        "UNION ALL SELECT position_hash, '' AS san, COUNT(*)::UINTEGER AS count, SUM(CASE WHEN game_result = '1-0' "
        "THEN 1 ELSE 0 END)::UINTEGER AS white_wins, SUM(CASE WHEN game_result = '1/2-1/2' THEN 1 ELSE 0 "
        "END)::UINTEGER AS draws, SUM(CASE WHEN game_result = '0-1' THEN 1 ELSE 0 END)::UINTEGER AS black_wins FROM "
        "(SELECT DISTINCT position_hash, game_id, game_result FROM " + source + ") GROUP BY position_hash",
        "UPDATE idx.position_stats AS s SET count = s.count + n.count, white_wins = s.white_wins + n.white_wins, "
        "draws = s.draws + n.draws, black_wins = s.black_wins + n.black_wins FROM idx.added_position_stats AS n "
        "WHERE s.position_hash = n.position_hash AND s.san = n.san",
        "INSERT INTO idx.position_stats SELECT n.position_hash, n.san, n.count, n.white_wins, n.draws, n.black_wins "
        "FROM idx.added_position_stats AS n WHERE n.san != '' AND NOT EXISTS (SELECT 1 FROM idx.position_stats AS s WHERE "
        "s.position_hash = n.position_hash AND s.san = n.san) AND EXISTS (SELECT 1 FROM idx.position_stats AS h "
        "WHERE h.position_hash = n.position_hash) ORDER BY n.position_hash",
        "DROP TABLE idx.added_position_stats",
    };
    for (const std::string& step : steps) {
      if (auto done = engine.execute(step); !done) return fail("Failed to add the new moves to the statistics: ", done.error());
    }
  }
  if (auto committed = engine.execute("COMMIT"); !committed) {
    return fail("Failed to add the new positions to the index: ", committed.error());
  }
  // Durable now rather than at the next close; a failure only leaves it to the log.
  (void)engine.execute("CHECKPOINT idx");
  report(progress, rows, rows, IndexBuildPhase::Complete);
  (void)refresh_summary_after_rebuild(engine);  // prints its own warning
  auto total = engine.query_count("SELECT COUNT(*) FROM idx.positions_indexed");
  return IndexRebuildResult{total ? static_cast<std::uint64_t>(std::max<std::int64_t>(*total, 0)) : rows, with_stats};
}

bool has_position_stats_table(DuckDbEngine& engine) {
  if (!engine.index_attached) return false;
  auto count = engine.query_count(
      "SELECT COUNT(*) FROM duckdb_tables() WHERE database_name = 'idx' AND table_name = 'position_stats'");
  return count && *count != 0;
}

}  // namespace morvex::database
