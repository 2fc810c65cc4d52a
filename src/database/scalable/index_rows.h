#pragma once
// The rows of the position index in hash order.
//
// Positions files hold each game's rows together (a third smaller than in
// hash order), but a lookup in `idx.positions_indexed` reads only the row
// groups whose hash range holds the hash, so each file's rows go into the
// table sorted by hash: read into memory, sorted on all cores and handed to
// DuckDB through a table function. DuckDB's own ORDER BY did the same work
// at four to five times the processor time. A file of the earlier layout,
// already in hash order, goes in the same way.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "database/scalable/duckdb_engine.h"
#include "database/types/store_error.h"

namespace morvex::database {

// Appends the rows of the positions file `file` that `row_filter` keeps (a
// WHERE clause over its columns, or empty for all) to the attached
// `idx.positions_indexed` (game_id, move_number, position_hash, next_move,
// game_result), ordered by position_hash as an unsigned number, equal hashes
// by game_id, then move_number. A NULL read from a foreign file counts as 0
// or the empty text. Runs in the engine's current transaction, if any.
// Gives the number of rows appended.
[[nodiscard]] std::expected<std::uint64_t, StoreError> append_in_hash_order(DuckDbEngine& engine,
                                                                           const std::filesystem::path& file,
                                                                           const std::string& row_filter);

}  // namespace morvex::database
