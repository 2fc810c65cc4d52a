#pragma once
// The rows of an import batch as DuckDB reads them: the table functions of
// the batch writer fill DuckDB's output chunks straight from the prepared
// games.

#include <duckdb.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "database/scalable/prepared_game.h"

namespace morvex::database {

// The fills of the batch writer's table functions: each writes the rows
// from `cursor` on into `output`, advances the cursor and gives the number
// of rows written (0 at the end).
// The games rows, in the order added.
std::size_t fill_games(std::span<const PreparedGame> games, duckdb_data_chunk output, std::uint64_t& cursor);
// The positions rows in the order added; the cursor holds game << 32 | position.
std::size_t fill_positions_as_added(std::span<const PreparedGame> games, duckdb_data_chunk output,
                                    std::uint64_t& cursor);

}  // namespace morvex::database
