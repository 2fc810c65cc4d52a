#pragma once
// What an open does about a store that a crash or a bad disk has left
// behind: leftovers of killed work, damaged Parquet files, a damaged
// metadata.json. Everything here runs while the store lock is held, so no
// live process of ours writes into the folder meanwhile.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/duckdb/connection.h"
#include "database/scalable/summary.h"
#include "database/types/store_error.h"

namespace morvex::database {

// Removes what killed work left in the store folder and no live process
// owns: the import's staging folder, Parquet files still under their
// temporary name (never published, so never part of the store), temporary
// copies of the JSON files, and the spill folders of DuckDBs whose process
// has gone. Gives what it removed.
std::vector<std::filesystem::path> remove_store_leftovers(const std::filesystem::path& dir);

// Whether the process `pid` still runs (a process we may not signal counts
// as running).
bool process_alive(long pid);

// The store's Parquet files: the main games and positions files, the delta
// files and deletions.parquet, in that order.
std::vector<std::filesystem::path> store_parquet_files(const std::filesystem::path& dir);
// The main positions files, in name order.
std::vector<std::filesystem::path> store_main_positions_files(const std::filesystem::path& dir);
// The games files the `games` view reads (main files, then games delta files).
std::vector<std::filesystem::path> store_games_files(const std::filesystem::path& dir);

// Why `file` cannot be a whole Parquet file, from its size and its framing
// alone ("PAR1" at both ends, a footer that fits); none when it looks whole.
std::optional<std::string> parquet_framing_fault(const std::filesystem::path& file);

// The CorruptedFile error of a damaged store file: the path, what is wrong
// and what the user can do about it.
StoreError damaged_store_file(const std::filesystem::path& file, const std::string& fault);

// The first of `files` whose framing is broken, as a CorruptedFile error.
std::optional<StoreError> find_badly_framed_file(const std::vector<std::filesystem::path>& files);

// The first of `files` that DuckDB cannot read through (every column of
// every row), as a CorruptedFile error with DuckDB's reason. Reads whole
// files: meant for the moment a read over the view has failed.
std::optional<StoreError> find_unreadable_file(duckdb::Connection& connection,
                                               const std::vector<std::filesystem::path>& files);

// metadata.json as the open reads it.
struct LoadedMetadata {
  DatabaseMetadata metadata;
  // Set when the file did not parse: it was kept under this name and the
  // record starts afresh, to be completed from the store's files.
  std::optional<std::filesystem::path> damaged_copy;
};

// Loads metadata.json of `dir`. A missing file gives fresh metadata; a file
// that reads but is not a valid record (garbage, cut short, not UTF-8) is
// renamed to "metadata.json.bak" (or ".bak.1", ... when that is taken) and
// fresh metadata is given with the name of the copy. A file that cannot be
// read, or a copy that cannot be made, is Io.
[[nodiscard]] std::expected<LoadedMetadata, StoreError> load_or_set_aside_metadata(const std::filesystem::path& dir);

}  // namespace morvex::database
