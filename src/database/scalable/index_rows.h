#pragma once
// The rows of the position index in hash order.
//
// Positions files hold each game's rows together (a third smaller than in
// hash order), but a lookup in `idx.positions_indexed` reads only the row
// groups whose hash range holds the hash, so each file's rows go into the
// table sorted by hash: read into memory, sorted on all cores and handed to
// DuckDB through a table function that its threads read a row group's worth
// of rows at a time, each thread writing and compressing its own row groups.
// DuckDB's own ORDER BY did the same work at four to five times the
// processor time. A file of the earlier layout, already in hash order, goes
// in the same way.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "database/scalable/duckdb_engine.h"
#include "database/types/store_error.h"

namespace morvex::database {

// Appends the rows of each of the positions files `files` that `row_filter`
// keeps (a WHERE clause over their columns, or empty for all) to the
// attached `idx.positions_indexed` (game_id, move_number, position_hash,
// next_move, game_result), one file after another, each file's rows ordered
// by position_hash as an unsigned number, equal hashes by game_id, then
// move_number, within each of its row groups (the groups of a file follow
// in the order DuckDB's threads finished them). A NULL read from a foreign file counts as 0 or the empty
// text. The next file is read and sorted on a second connection while one
// is appended, in the engine's current transaction, if any. After each file
// `file_done` gets the rows appended so far; false stops there (the rows
// appended stay). Gives the number of rows appended.
//
// With `candidates`, also gives (sorted, once each) every hash that may have
// at least `candidates->min_moves` rows with a move over all the files: each
// hash that has, in some file, at least that many times the file's share of
// all rows (one below its share in every file has fewer in all). Grouping
// only these rows finds the frequent positions without grouping every hash.
using IndexFileDone = std::function<bool(std::uint64_t rows_appended)>;
struct FrequentCandidates {
  std::uint32_t min_moves = 0;
  std::vector<std::uint64_t> hashes;
};
[[nodiscard]] std::expected<std::uint64_t, StoreError> append_in_hash_order(
    DuckDbEngine& engine, std::span<const std::filesystem::path> files, const std::string& row_filter,
    const IndexFileDone& file_done, FrequentCandidates* candidates = nullptr);

// The appends change settings of the engine for their statements and put
// them back after; inside a transaction a failed append cannot (DuckDB
// refuses every statement until the rollback): call this after it.
void reset_append_settings(DuckDbEngine& engine);

// Runs the statement `sql_of(table)` gives, where `table` is a table
// expression of one column, position_hash, holding `hashes`.
[[nodiscard]] std::expected<void, StoreError> execute_with_hash_list(
    DuckDbEngine& engine, std::span<const std::uint64_t> hashes,
    const std::function<std::string(const std::string& table)>& sql_of);

}  // namespace morvex::database
