#pragma once
// The columns of the store's Parquet files in file order, as DuckDB table
// definitions and as the types of appended data chunks. Every writer of
// these files uses them, so the files cannot drift apart.

#include <duckdb.h>

namespace morvex::database {

inline constexpr const char* kGamesColumns =
    "game_id UBIGINT, white VARCHAR, black VARCHAR, white_elo USMALLINT, black_elo USMALLINT, date VARCHAR, "
    "event VARCHAR, site VARCHAR, round VARCHAR, eco VARCHAR, result VARCHAR, moves VARCHAR, comments VARCHAR, "
    "nags VARCHAR, variations VARCHAR, opening_tags VARCHAR";
inline constexpr duckdb_type kGamesTypes[] = {
    DUCKDB_TYPE_UBIGINT, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_USMALLINT,
    DUCKDB_TYPE_USMALLINT, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR,
    DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR,
    DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR};
inline constexpr const char* kGamesNames[] = {"game_id", "white", "black", "white_elo", "black_elo", "date",
                                       "event", "site", "round", "eco", "result", "moves",
                                       "comments", "nags", "variations", "opening_tags"};

inline constexpr const char* kPositionsColumns =
    "game_id UBIGINT, move_number USMALLINT, position_hash UBIGINT, pawn_structure_hash UBIGINT, "
    "next_move VARCHAR, game_result VARCHAR";
inline constexpr duckdb_type kPositionsTypes[] = {DUCKDB_TYPE_UBIGINT, DUCKDB_TYPE_USMALLINT, DUCKDB_TYPE_UBIGINT,
                                           DUCKDB_TYPE_UBIGINT, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR};

inline constexpr const char* kDeletionsColumns = "game_id UBIGINT, deleted_at BIGINT";
inline constexpr duckdb_type kDeletionsTypes[] = {DUCKDB_TYPE_UBIGINT, DUCKDB_TYPE_BIGINT};

}  // namespace morvex::database
