#pragma once
// DuckDbEngine: the SQL engine of one store. An in-memory DuckDB with one
// connection, the views `games` and `positions` over the store's Parquet
// files, and the flag `index_attached` (the position index attached as `idx`).
//
// Used by one thread at a time (the thread that owns the store); DuckDB runs
// each statement on its own worker threads while the caller waits.
// Every failure is StoreError::DuckDb with a context text and DuckDB's message.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "database/duckdb/connection.h"
#include "database/scalable/header_index.h"
#include "database/scalable/move_stat.h"
#include "database/duckdb/sql_value.h"
#include "database/types/store_error.h"

namespace morvex::database {

using SqlValue = duckdb::SqlValue;
using SqlRow = duckdb::SqlRow;
using SqlParam = duckdb::SqlParam;

// The in-memory table of the header columns and its columns.
inline constexpr const char* kHeaderTable = "game_headers";
inline constexpr const char* kHeaderColumns =
    "game_id, white, black, white_elo, black_elo, date, event, site, round, eco, result, opening_tags";
// What the table holds besides: the names and events lower-cased and the
// dates with unknown parts read as the earliest and the latest day, so that
// a search compares them without working them out again for every game.
inline constexpr const char* kHeaderKeys =
    "lower(white) AS white_lower, lower(black) AS black_lower, lower(event) AS event_lower, "
    "replace(replace(date, '?\?.?\?', '01.01'), '?\?', '01') AS date_low, "
    "replace(replace(date, '?\?.?\?', '12.31'), '?\?', '31') AS date_high";

// Memory limits (MB) of the engines the store makes.
inline constexpr std::uint32_t kStoreEngineMemoryMb = 2048;
inline constexpr std::uint32_t kImportIdEngineMemoryMb = 256;
inline constexpr std::uint32_t kImportCheckEngineMemoryMb = 512;
inline constexpr std::uint32_t kMigrationEngineMemoryMb = 512;

// The SQL literal of a path (single quotes doubled).
std::string path_literal(const std::filesystem::path& path);
// The SQL literal of a file pattern: `dir` matches itself literally (its glob
// characters escaped), `file_pattern` keeps its "*".
std::string pattern_literal(const std::filesystem::path& dir, std::string_view file_pattern);
// The SQL literal of one file that DuckDB would otherwise expand as a pattern
// (read_parquet, parquet_metadata, parquet_schema).
std::string file_literal(const std::filesystem::path& file);

// True when `dir` exists and lists an entry whose UTF-8 name starts with the
// text before the "*" of `file_pattern` and ends with the text after it.
bool has_matching_files(const std::filesystem::path& dir, std::string_view file_pattern);
// The files of `dir` whose names match `file_pattern` (one '*'), in name order.
std::vector<std::filesystem::path> matching_files(const std::filesystem::path& dir, std::string_view file_pattern);
// The positions files the `positions` view reads: the main files, then the
// delta files, each in name order.
std::vector<std::filesystem::path> positions_files(const std::filesystem::path& store_dir);
// "WHERE game_id NOT IN (...)" over the store's deletions file, as the views
// filter their rows; empty when the store has no deletions file.
std::string deleted_games_filter(const std::filesystem::path& store_dir);

// Which sources the views are built from; the view texts follow from it.
struct ViewSources {
  bool main = false;
  bool delta = false;
  bool deletions = false;
};
ViewSources games_view_sources(const std::filesystem::path& store_dir);
ViewSources positions_view_sources(const std::filesystem::path& store_dir);
std::string games_view_sql(const std::filesystem::path& store_dir, ViewSources sources);
std::string positions_view_sql(const std::filesystem::path& store_dir, ViewSources sources);

// The folder one in-memory DuckDB spills to when a statement outgrows its
// memory limit: "<dir>/.duckdb_spill/<process>-<n>", a folder of its own so
// that two databases never write the same spill file. Made (empty) with the
// database; destroying this (after the database) removes it, and
// ".duckdb_spill" too once it is empty. Left alone, DuckDB would spill to
// ".tmp" in the process's working folder.
class SpillFolder {
 public:
  SpillFolder() = default;
  // Makes the folder (quietly: a folder we cannot write to only fails a
  // statement that would spill).
  static SpillFolder under(const std::filesystem::path& dir);
  SpillFolder(SpillFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  SpillFolder& operator=(SpillFolder&& other) noexcept;
  SpillFolder(const SpillFolder&) = delete;
  SpillFolder& operator=(const SpillFolder&) = delete;
  ~SpillFolder() { remove(); }

  const std::filesystem::path& path() const { return path_; }

 private:
  void remove();
  std::filesystem::path path_;
};

inline constexpr const char* kSpillFolderName = ".duckdb_spill";

// A games file of the `games` view and the ids its statistics say it holds
// (the whole range when it has none).
struct GamesFileRange {
  std::filesystem::path path;
  std::uint64_t min_id = 0;
  std::uint64_t max_id = 0;
};

class DuckDbEngine {
 public:
  // Opens an in-memory DuckDB with `memory_limit_mb`, as many threads as
  // the machine has logical processors and a spill folder inside
  // `store_dir`, then builds the views.
  [[nodiscard]] static std::expected<DuckDbEngine, StoreError> create(const std::filesystem::path& store_dir,
                                                        std::uint32_t memory_limit_mb);

  DuckDbEngine(DuckDbEngine&&) noexcept = default;
  // Closes this engine's connection before its database.
  DuckDbEngine& operator=(DuckDbEngine&& other) noexcept;
  DuckDbEngine(const DuckDbEngine&) = delete;  // owns the only connection
  DuckDbEngine& operator=(const DuckDbEngine&) = delete;

  const std::filesystem::path& store_dir() const { return dir_; }
  // The memory limit the engine was opened with.
  std::uint32_t memory_limit_mb() const { return memory_limit_mb_; }

  // Recreates `games`, then `positions`, from the files present now.
  [[nodiscard]] std::expected<void, StoreError> refresh_views();
  // The same after the files were rewritten with the very same live games
  // (a compaction): the header table stays current, so the next search
  // does not read every game again.
  [[nodiscard]] std::expected<void, StoreError> refresh_views_same_games() { return build_views(); }

  // First column of the first row as a signed 64-bit number (unsigned values
  // reinterpreted, HugeInt's low 64 bits, NULL and non-integers 0).
  [[nodiscard]] std::expected<std::int64_t, StoreError> query_count(const std::string& sql);

  // All rows of `sql` with `params` bound to its "?" placeholders in order.
  [[nodiscard]] std::expected<std::vector<SqlRow>, StoreError> query_rows(const std::string& sql,
                                                            std::span<const SqlParam> params = {});

  // Runs a statement without rows; the error carries DuckDB's message alone.
  [[nodiscard]] std::expected<void, StoreError> execute(const std::string& sql);

  // A statement prepared once for many executions (run it with run_prepared).
  [[nodiscard]] std::expected<duckdb::PreparedStatement, StoreError> prepare(const std::string& sql);
  // Binds `params` and runs; the error carries DuckDB's message alone.
  [[nodiscard]] static std::expected<std::vector<SqlRow>, StoreError> run_prepared(duckdb::PreparedStatement& statement,
                                                                     std::span<const SqlParam> params);

  // The highest game id the store has used: the largest id of the `games`
  // view and of the ids listed in deletions.parquet, 0 for none. A new id
  // above it never revives a deleted game's tombstone.
  [[nodiscard]] std::expected<std::uint64_t, StoreError> query_highest_used_game_id();

  // ATTACH '<path>' AS <alias>. The alias must be a plain identifier.
  [[nodiscard]] std::expected<void, StoreError> attach(const std::filesystem::path& file, const std::string& alias);
  [[nodiscard]] std::expected<void, StoreError> detach(const std::string& alias);

  // True while the position index is attached as `idx`; set by the store.
  bool index_attached = false;
  // The position index's statistics table holds the positions from which at
  // least this many moves were played; the others are grouped from their
  // hits when asked for (a few rows each). Most positions of a database are
  // played once, so a table of every position was nearly as large as the
  // hits themselves. Tests lower it to put small fixtures on both sides.
  std::uint32_t stats_min_moves = kStatsMinMoves;
  static constexpr std::uint32_t kStatsMinMoves = 32;

  // The header table: the columns game search filters and sorts on (every
  // column of `games` but the long texts moves, comments, nags, variations
  // and site), one row per game of the `games` view, kept in memory so a
  // search does not scan the Parquet files. refresh_views() marks it out of
  // date; load_headers() fills it from the view again.
  [[nodiscard]] std::expected<void, StoreError> load_headers();
  // True while the table holds exactly the rows of the `games` view.
  bool headers_current() const { return headers_current_; }
  // The header table in the program's memory, kept with it (what a page
  // of headers shows and every column a plain filter reads); none while the
  // table is out of date or it could not be held.
  const HeaderIndex* header_index() const {
    return headers_current_ && header_index_ && header_index_->usable() ? &*header_index_ : nullptr;
  }
  // Builds the views again after game `game_id` was added (or its deletion
  // written) and brings a current header table in step by that one row, so
  // that a single game never costs a reload of every header.
  [[nodiscard]] std::expected<void, StoreError> refresh_views_after_add(std::uint64_t game_id);
  [[nodiscard]] std::expected<void, StoreError> refresh_views_after_delete(std::uint64_t game_id);

  // The games that reach one position: their ids (sorted, each once) and how
  // often the position occurs in them, a game reaching it twice counted twice.
  struct PositionGames {
    std::uint64_t position_hash = 0;
    std::vector<std::uint64_t> ids;
    std::uint64_t occurrences = 0;
  };
  // The games at `position_hash`, from the position index while attached
  // and the positions view otherwise. The answer for the last position asked
  // is kept, so that the pages and sorts of one position read the position
  // rows once; anything that changes the views or the index forgets it
  // (forget_position_games). The pointer lives until then.
  [[nodiscard]] std::expected<const PositionGames*, StoreError> position_games(std::uint64_t position_hash);
  void forget_position_games() { position_games_.reset(); }

  // The index's statistics table (idx.position_stats), read whole at its
  // first use: a few tens of thousands of rows, so a frequent position's
  // moves and game count are a lookup in memory instead of a statement
  // each (about a millisecond apiece in DuckDB). Whatever writes the table
  // or attaches another index forgets it (forget_stats_table).
  struct StatsTable {
    std::vector<std::uint64_t> hashes;  // sorted, each position once
    std::vector<std::uint32_t> first;   // its moves: [first[i], first[i + 1]) of `moves`
    std::vector<MoveStat> moves;        // by count descending, then move text
    // The games reaching each position (its row with no move); kNotCounted
    // for a position of an index written before such rows existed.
    std::vector<std::uint64_t> games;
    static constexpr std::uint64_t kNotCounted = ~std::uint64_t{0};
    // The position's entry, or none when the table does not hold it.
    std::optional<std::size_t> find(std::uint64_t position_hash) const;
  };
  // None when the index is not attached or has no statistics table.
  [[nodiscard]] std::expected<const StatsTable*, StoreError> stats_table();
  void forget_stats_table() { stats_table_.reset(); }
  // The table of position rows searches read: the index's copy while it is
  // attached, the `positions` view otherwise.
  std::string position_rows_source() const { return index_attached ? "idx.positions_indexed" : "positions"; }

  // The header index able to order a page by `sort`, its order of names or
  // events (as written) read first when that sort needs it; none when there
  // is no usable header index or the order cannot be read.
  const HeaderIndex* header_index_for(const std::optional<SortSpec>& sort);

  // The main and delta games files of the views, in file name order, with
  // their id ranges: read once after the views were built, so that rows
  // wanted by id are read from the files that can hold them.
  [[nodiscard]] std::expected<const std::vector<GamesFileRange>*, StoreError> games_file_ranges();

  // For callers that need the connection itself (index maintenance).
  duckdb::Connection& connection() { return connection_; }
  // Another connection to the same database, for reading on a second thread
  // while this one writes; it must be closed before the engine.
  [[nodiscard]] std::expected<duckdb::Connection, StoreError> second_connection();

 private:
  DuckDbEngine(std::filesystem::path dir, SpillFolder spill, duckdb::Database database, duckdb::Connection connection)
      : dir_(std::move(dir)), spill_(std::move(spill)), database_(std::move(database)),
        connection_(std::move(connection)) {}

  [[nodiscard]] std::expected<void, StoreError> build_views();
  bool headers_current_ = false;
  std::uint32_t memory_limit_mb_ = 0;
  std::optional<HeaderIndex> header_index_;
  std::optional<std::vector<GamesFileRange>> games_files_;
  std::optional<PositionGames> position_games_;
  // Empty: not read yet; holding none: read, and there is no table.
  std::optional<std::optional<StatsTable>> stats_table_;

  std::filesystem::path dir_;
  SpillFolder spill_;              // declared before the database: removed after it closes
  duckdb::Database database_;      // declared before the connection: destroyed after it
  duckdb::Connection connection_;
};

}  // namespace morvex::database
