/*
 * Copies prepared games into DuckDB's column vectors, one output chunk per call. Each fill resumes
 * from the caller's cursor, writes at most one vector of rows and stores the new cursor; the games
 * themselves are only read. The chunk's size is not set here, so the caller has to take it from
 * the returned count.
 */
#include "database/scalable/import_batch_rows.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace morvex::database {
namespace {

// Writes into the cells of one output chunk through pointers fetched once.
class ChunkCells {
  static constexpr std::size_t kInlineText = sizeof(duckdb_string_t{}.value.inlined.inlined);

 public:
  explicit ChunkCells(duckdb_data_chunk chunk) {
    const std::size_t columns = duckdb_data_chunk_get_column_count(chunk);
    vectors_.resize(columns);
    data_.resize(columns);
    for (std::size_t c = 0; c < columns; ++c) {
      vectors_[c] = duckdb_data_chunk_get_vector(chunk, c);
      data_[c] = duckdb_vector_get_data(vectors_[c]);
    }
  }
  template <class T>
  void set(std::size_t col, std::size_t row, T value) {
    // Nothing checks T against the column: it must have the width of the declared column type, or
    // the rows land at wrong offsets.
    static_cast<T*>(data_[col])[row] = value;
  }
  // A text of up to 12 bytes is written in place, in DuckDB's documented
  // inline form (zero-padded): no call into DuckDB for almost every cell of
  // a positions file. A longer one goes through DuckDB, which copies its
  // bytes into the vector's own heap.
  void text(std::size_t col, std::size_t row, std::string_view value) {
    if (value.size() <= kInlineText) {
      duckdb_string_t& cell = static_cast<duckdb_string_t*>(data_[col])[row];
      std::memset(&cell, 0, sizeof cell);
      cell.value.inlined.length = static_cast<std::uint32_t>(value.size());
      // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
      if (!value.empty()) std::memcpy(cell.value.inlined.inlined, value.data(), value.size());
      return;
    }
    duckdb_vector_assign_string_element_len(vectors_[col], row, value.data(), value.size());
  }
  void null(std::size_t col, std::size_t row) {
    // A vector has no validity mask until one is asked for, so this must come before the mask is
    // fetched.
    duckdb_vector_ensure_validity_writable(vectors_[col]);
    duckdb_validity_set_row_invalid(duckdb_vector_get_validity(vectors_[col]), row);
  }
  template <class T>
  void optional(std::size_t col, std::size_t row, const std::optional<T>& value) {
    if (!value) null(col, row);
    else if constexpr (std::is_same_v<T, std::string>) text(col, row, *value);
    else set<T>(col, row, *value);
  }
  // One positions row.
  void position(std::size_t r, const PreparedGame& game, const PositionKey& key) {
    // Columns are addressed by number, so this order must stay that of the names and types
    // registered for the positions source.
    set<std::uint64_t>(0, r, game.row.game_id);
    set<std::uint16_t>(1, r, key.move_number);
    set<std::uint64_t>(2, r, key.position_hash);
    set<std::uint64_t>(3, r, key.pawn_structure_hash);
    text(4, r, game.move_text(key));
    text(5, r, game.result_text());
  }

 private:
  std::vector<duckdb_vector> vectors_;
  std::vector<void*> data_;
};

}  // namespace

std::size_t fill_games(std::span<const PreparedGame> games, duckdb_data_chunk output, std::uint64_t& cursor) {
  // The cursor must not pass games.size(), or the unsigned difference wraps. With 5,000 games and
  // vectors of 2,048 rows, the calls give 2,048, 2,048, 904 and then 0.
  const std::size_t rows = std::min<std::uint64_t>(duckdb_vector_size(), games.size() - cursor);
  ChunkCells cells(output);
  for (std::size_t r = 0; r < rows; ++r) {
    const GameRow& g = games[cursor + r].row;
    cells.set<std::uint64_t>(0, r, g.game_id);
    cells.text(1, r, g.white);
    cells.text(2, r, g.black);
    cells.optional(3, r, g.white_elo);
    cells.optional(4, r, g.black_elo);
    cells.optional(5, r, g.date);
    cells.optional(6, r, g.event);
    cells.optional(7, r, g.site);
    cells.optional(8, r, g.round);
    cells.optional(9, r, g.eco);
    cells.text(10, r, g.result);
    cells.text(11, r, g.moves);
    cells.optional(12, r, g.comments);
    cells.optional(13, r, g.nags);
    cells.optional(14, r, g.variations);
    cells.optional(15, r, g.opening_tags);
  }
  cursor += rows;
  return rows;
}

std::size_t fill_positions_as_added(std::span<const PreparedGame> games, duckdb_data_chunk output,
                                    std::uint64_t& cursor) {
  std::uint64_t game = cursor >> 32;
  std::uint64_t position = cursor & 0xFFFF'FFFF;
  ChunkCells cells(output);
  std::size_t rows = 0;
  while (rows < duckdb_vector_size() && game < games.size()) {
    // Steps over a finished game as well as one without positions; neither uses up an output row.
    if (position >= games[game].positions.size()) {
      ++game;
      position = 0;
      continue;
    }
    cells.position(rows++, games[game], games[game].positions[position++]);
  }
  // A chunk that fills up on a game's last position leaves `position` equal to that game's count,
  // and the next call moves on. After position 39 of game 3 the cursor is 3 << 32 | 40. The
  // position must fit in 32 bits, or it would spill into the game number.
  cursor = game << 32 | position;
  return rows;
}

}  // namespace morvex::database
