#pragma once
// Writing the store's Parquet files through DuckDB.
//
// Rows go into a temporary table through the appender (one data chunk of up
// to 2,048 rows at a time), the table is copied to "<name>.parquet.tmp"
// (Zstandard level 3 on every column, the row-group size of the file kind),
// the temporary file is flushed to disk and renamed over the final name. A
// failed write removes its temporary file and never touches the final file.
//
// Column names, order and types are those of the games (16 columns),
// positions (6) and deletions (2) files; unsigned columns stay unsigned.
// DuckDB marks every column optional in the file, and its row groups follow
// the requested size to the nearest 2,048-row vector.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "database/duckdb/connection.h"
#include "database/scalable/duckdb_engine.h"
#include "database/types/position_row.h"
#include "database/types/store_row.h"
#include "database/types/store_error.h"

namespace morvex::database {

// Small enough that a page of games read by id decompresses only the row
// groups holding them (their game_id statistics rule out the others): a
// group of 100,000 games made every page decompress whole `moves` columns.
// One of DuckDB's 2,048-row vectors; measured against 4,096, 8,192 and
// 10,240 on a store of 350,000 games, it gave the fastest pages (a page of
// scattered games reads a few groups) with open and scans as fast.
inline constexpr std::uint64_t kGamesRowGroupSize = 2'048;
inline constexpr std::uint64_t kPositionsRowGroupSize = 1'000'000;
// The deletions file sets no size of its own; this is the common Parquet default.
inline constexpr std::uint64_t kDeletionsRowGroupSize = 1'048'576;

// One deletion as stored: a game id and the time in whole seconds since 1970.
struct DeletionRow {
  std::uint64_t game_id = 0;
  std::int64_t deleted_at = 0;
  bool operator==(const DeletionRow&) const = default;
};

// "<stem>.parquet" -> "<stem>.parquet.tmp".
std::filesystem::path temporary_path(const std::filesystem::path& final_path);

// References to `rows` in the order of a positions file: by game_id, then
// move_number (stable: equal pairs keep their given order). The rows
// themselves are not moved. A file in game order takes a third less room
// than one in hash order: the game ids, plies and results of a game's rows
// repeat or count up, and its pawn structures repeat from ply to ply. The
// position index sorts each file's rows by hash itself.
std::vector<const PositionRow*> in_file_order(std::span<const PositionRow> rows);

// The in-memory DuckDB that turns rows into Parquet files. Owns its own
// database so that writers never disturb a store's views. Opening one costs
// some milliseconds, so a store that adds many games keeps one and hands it
// to its DeltaWriters and deletions.
class ParquetFileWriter {
 public:
  // `threads` 0 means one per logical processor (large batch files); small
  // per-game files are written as fast with one. The database spills to a
  // folder of its own inside `spill_under` (the store's folder), or inside
  // the system's temporary folder when that is empty.
  [[nodiscard]] static std::expected<ParquetFileWriter, StoreError> create(unsigned threads = 0,
                                                             const std::filesystem::path& spill_under = {});

  // Each writes `final_path` (through its temporary name) and returns it.
  // `batch_context` prefixes a failure to fill the rows, e.g.
  // "failed to create delta games RecordBatch: ".
  [[nodiscard]] std::expected<std::filesystem::path, StoreError> write_games(std::span<const GameRow> rows,
                                                               const std::filesystem::path& final_path,
                                                               std::uint64_t row_group_size,
                                                               const std::string& batch_context);
  [[nodiscard]] std::expected<std::filesystem::path, StoreError> write_positions(std::span<const PositionRow* const> rows,
                                                                   const std::filesystem::path& final_path,
                                                                   std::uint64_t row_group_size,
                                                                   const std::string& batch_context);
  [[nodiscard]] std::expected<std::filesystem::path, StoreError> write_deletions(std::span<const DeletionRow> rows,
                                                                   const std::filesystem::path& final_path);

  // Reads a deletions file; columns by position (game_id UBIGINT, deleted_at BIGINT).
  [[nodiscard]] std::expected<std::vector<DeletionRow>, StoreError> read_deletions(const std::filesystem::path& file);

 private:
  struct Handles {
    SpillFolder spill;          // before the database: removed after it closes
    duckdb::Database database;  // before the connection: destroyed after it
    duckdb::Connection connection;
  };
  explicit ParquetFileWriter(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

  using Filler = std::function<std::expected<void, std::string>(duckdb::Appender&)>;
  [[nodiscard]] std::expected<std::filesystem::path, StoreError> write_table(const std::string& columns_sql, const Filler& fill,
                                                               const std::filesystem::path& final_path,
                                                               std::uint64_t row_group_size,
                                                               const std::string& batch_context);

  std::unique_ptr<Handles> handles_;
};

}  // namespace morvex::database
