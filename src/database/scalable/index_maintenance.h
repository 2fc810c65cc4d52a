#pragma once
// Keeps the position index in step with single-game changes between
// rebuilds: a game added, deleted or replaced.
//
// Each row operation runs in one transaction, so a failure leaves the index
// rows of the game as they were; the statistics (when `idx.position_stats`
// exists) are updated after the commit, so a failed row change never touches
// them. A DuckDB failure of the fatal or internal kind (which invalidates the
// engine's database) is reported as IndexCorrupted: the caller deletes the
// index and rebuilds the engine (ScalableDatabase does this).
//
// The Parquet files stay the authority: nothing here undoes a change to them.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "database/scalable/duckdb_engine.h"
#include "database/types/position_row.h"
#include "database/types/store_error.h"

namespace morvex::database {

// The index rows of one game, in engine order.
[[nodiscard]] std::expected<std::vector<PositionRow>, StoreError> read_indexed_positions(DuckDbEngine& engine, std::uint64_t game_id);

[[nodiscard]] std::expected<void, StoreError> delete_game_positions(DuckDbEngine& engine, std::uint64_t game_id);
// `game_id` is used in messages only; the rows carry their own ids.
[[nodiscard]] std::expected<void, StoreError> insert_game_positions(DuckDbEngine& engine, std::uint64_t game_id,
                                                      std::span<const PositionRow> rows);
// Replaces the rows of `old_game_id` by `rows` (which carry the new id).
[[nodiscard]] std::expected<void, StoreError> upsert_game_positions(DuckDbEngine& engine, std::uint64_t old_game_id,
                                                      std::span<const PositionRow> rows);

// Statistics upkeep; problems are written to standard error only. Nothing
// happens when the index has no `idx.position_stats`.
void upsert_position_stats(DuckDbEngine& engine, std::span<const PositionRow> rows, std::string_view result);
void decrement_position_stats(DuckDbEngine& engine, std::span<const PositionRow> rows, std::string_view result);

}  // namespace morvex::database
