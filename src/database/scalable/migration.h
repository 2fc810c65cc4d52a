#pragma once
// Schema migration: rebuilds every position row of a store from its games.
//
// Stores written before positions carried `next_move` and `game_result` have
// positions files of four columns. The migration deletes all positions files,
// derives the rows again from the `games` view, 5,000 games per page and one
// main positions file per page, and rebuilds the position index. The marker
// ".migration_in_progress" exists from its start until its successful end;
// every open that finds it runs the migration again from the start.
// Games files, games delta files and deletions.parquet are only read.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "database/types/store_error.h"

namespace morvex::database {

inline constexpr const char* kMigrationMarkerName = ".migration_in_progress";
inline constexpr const char* kMigrationMarkerContent = "schema_migration";
inline constexpr std::uint64_t kMigrationPageGames = 5000;

// Runs the migration on `dir`; gives the number of position rows written.
// Every failure before the index rebuild is StoreError::Migration; a failed
// rebuild passes its own error on. Any failure keeps the marker.
[[nodiscard]] std::expected<std::uint64_t, StoreError> migrate_schema(const std::filesystem::path& dir);

// One more than the largest N of the main files games/games_N.parquet and
// positions/positions_N.parquet of `dir` (0 when there is none). Writers of
// new main files number from here, so they never replace a file that the
// migration (which numbers its positions files by page) or an earlier
// import wrote.
std::uint32_t next_main_file_number(const std::filesystem::path& dir);

}  // namespace morvex::database
