#pragma once
// GameRow from engine rows, and the loads of games by id.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "database/scalable/duckdb_engine.h"
#include "database/types/store_row.h"
#include "database/types/store_error.h"

namespace morvex::database {

// The sixteen columns in file order, as the loads select them.
inline constexpr const char* kGameRowColumns =
    "game_id, white, black, white_elo, black_elo, date, event, site, round, eco, result, moves, comments, nags, "
    "variations, opening_tags";

inline constexpr std::size_t kDefaultIdChunkSize = 1000;

// One row of 12 (the search's short list) to 16 values in column order.
// Errors are StoreError::DuckDb with the value's debug rendering.
[[nodiscard]] std::expected<GameRow, StoreError> game_row_from_values(const SqlRow& row);

// Every row of `result` (the columns of kGameRowColumns, or its first 12)
// appended to `games`, read from DuckDB's chunks as they come: texts are
// copied once, straight into the rows. The same rows game_row_from_values
// gives.
[[nodiscard]] std::expected<void, StoreError> append_game_rows(duckdb::Result& result, std::vector<GameRow>& games);

// The game with that id from the `games` view, or none.
[[nodiscard]] std::expected<std::optional<GameRow>, StoreError> get_game_by_id(DuckDbEngine& engine, std::uint64_t game_id);

// The games of `ids`, loaded `chunk_size` ids per statement (0 means 1000);
// unknown ids contribute nothing; rows of one chunk come in engine order.
[[nodiscard]] std::expected<std::vector<GameRow>, StoreError> get_games_by_ids(DuckDbEngine& engine,
                                                                 std::span<const std::uint64_t> ids,
                                                                 std::size_t chunk_size = kDefaultIdChunkSize);

// One occurrence of a position: game and ply.
struct PositionHit {
  std::uint64_t game_id = 0;
  std::uint16_t move_number = 0;
  bool operator==(const PositionHit&) const = default;
};

// (game_id, move_number) of a position-search row.
[[nodiscard]] std::expected<PositionHit, StoreError> decode_position_hit_row(const SqlRow& row);

}  // namespace morvex::database
