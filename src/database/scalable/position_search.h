#pragma once
// Position search and move statistics by position hash.
//
// Both read `idx.positions_indexed` while the position index is attached and
// the `positions` view otherwise. The statistics take the precomputed
// `idx.position_stats` when the index has it and it holds the position (one
// lookup by hash) and group the position's rows otherwise; both give the
// same numbers.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "database/scalable/duckdb_engine.h"
#include "database/scalable/game_rows.h"  // PositionHit
#include "database/scalable/move_stat.h"
#include "database/types/store_error.h"

namespace morvex::database {

// Occurrences ordered by game id, then ply.
[[nodiscard]] std::expected<std::vector<PositionHit>, StoreError> search_position(DuckDbEngine& engine, std::uint64_t position_hash,
                                                                    std::uint64_t limit, std::uint64_t offset);

// Moves from the position, by count descending, then move text.
[[nodiscard]] std::expected<std::vector<MoveStat>, StoreError> compute_position_stats(DuckDbEngine& engine,
                                                                        std::uint64_t position_hash);
// The number of games that reach the position: the statistics table's row
// for it when it has one (its frequent positions), a count of the distinct
// games among its hits otherwise.
[[nodiscard]] std::expected<std::uint64_t, StoreError> count_games_reaching(DuckDbEngine& engine,
                                                                            std::uint64_t position_hash);
// The grouping path alone over `table` ("positions" or "idx.positions_indexed").
[[nodiscard]] std::expected<std::vector<MoveStat>, StoreError> compute_position_stats_group_by(DuckDbEngine& engine,
                                                                                 const std::string& table,
                                                                                 std::uint64_t position_hash);

}  // namespace morvex::database
