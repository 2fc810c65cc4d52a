/*
 * Turns DuckDB results into GameRow and PositionHit values by column position, so the select list
 * and the decoders must keep the same column order. Lookups by id go through the engine, which
 * returns rows of SqlValue, and each row passes through one decoder. The bulk path instead reads
 * text straight from DuckDB's chunk memory and falls back to SqlValue for the other columns. Both
 * paths share the small converters at the top, which decide whether a NULL or an unexpected kind
 * becomes an empty text, none or an error.
 */
#include "database/scalable/game_rows.h"

#include <algorithm>
#include <string>

namespace morvex::database {
namespace {

using Kind = SqlValue::Kind;

// Any integer kind as 64 bits: signed values sign-extended, HugeInt's low half.
std::optional<std::uint64_t> integer_bits(const SqlValue& v) {
  // A TinyInt of -1 comes out as 18446744073709551615, so callers that need a smaller type must
  // narrow the bits themselves. NULL, text and other kinds give none, which callers turn into an
  // error or a missing value.
  switch (v.kind) {
    case Kind::TinyInt: case Kind::SmallInt: case Kind::Int: case Kind::BigInt:
      return static_cast<std::uint64_t>(v.i);
    case Kind::HugeInt: case Kind::UTinyInt: case Kind::USmallInt: case Kind::UInt: case Kind::UBigInt:
      return v.u;
    default:
      return std::nullopt;
  }
}

// NULL reads as an empty text, so a caller cannot tell the two apart afterwards; any other kind
// that is not text is an error.
std::expected<std::string, StoreError> required_text(const SqlValue& v) {
  if (v.kind == Kind::Text) return v.text;
  if (v.kind == Kind::Null) return std::string();
  return std::unexpected(StoreError::duckdb("Expected string value, got " + v.debug()));
}

// Never fails: a value of the wrong kind is treated like NULL and gives none.
std::optional<std::string> optional_text(const SqlValue& v) {
  if (v.kind == Kind::Text) return v.text;
  return std::nullopt;
}

std::optional<std::uint16_t> optional_elo(const SqlValue& v) {
  // HugeInt is refused here because integer_bits would accept it and hand back only its low half.
  if (v.kind == Kind::HugeInt) return std::nullopt;
  auto bits = integer_bits(v);
  if (!bits) return std::nullopt;
  // Only the low 16 bits are kept, so values from 0 to 65535 pass unchanged.
  return static_cast<std::uint16_t>(*bits);
}

}  // namespace

std::expected<GameRow, StoreError> game_row_from_values(const SqlRow& row) {
  // Only the lower bound is checked: columns 12 to 15 are optional, and those past 15 are ignored.
  if (row.size() < 12) {
    return std::unexpected(
        StoreError::duckdb("Expected at least 12 columns in game row, got " + std::to_string(row.size())));
  }
  GameRow game;
  auto id = integer_bits(row[0]);
  if (!id) return std::unexpected(StoreError::duckdb("Expected integer value, got " + row[0].debug()));
  game.game_id = *id;
  auto white = required_text(row[1]);
  if (!white) return std::unexpected(white.error());
  game.white = std::move(*white);
  auto black = required_text(row[2]);
  if (!black) return std::unexpected(black.error());
  game.black = std::move(*black);
  game.white_elo = optional_elo(row[3]);
  game.black_elo = optional_elo(row[4]);
  game.date = optional_text(row[5]);
  game.event = optional_text(row[6]);
  game.site = optional_text(row[7]);
  game.round = optional_text(row[8]);
  game.eco = optional_text(row[9]);
  auto result = required_text(row[10]);
  if (!result) return std::unexpected(result.error());
  game.result = std::move(*result);
  auto moves = required_text(row[11]);
  if (!moves) return std::unexpected(moves.error());
  game.moves = std::move(*moves);
  std::optional<std::string>* json_columns[] = {&game.comments, &game.nags, &game.variations, &game.opening_tags};
  // With 14 columns the loop fills comments and nags, then stops, leaving variations and
  // opening_tags untouched.
  for (std::size_t k = 0; k < 4 && 12 + k < row.size(); ++k) *json_columns[k] = optional_text(row[12 + k]);
  return game;
}

// Rows are pushed one by one, so after an error `games` still holds those decoded before the
// failing row.
std::expected<void, StoreError> append_game_rows(duckdb::Result& result, std::vector<GameRow>& games) {
  const std::size_t columns = result.column_count();
  if (columns < 12) {
    return std::unexpected(
        StoreError::duckdb("Expected at least 12 columns in game row, got " + std::to_string(columns)));
  }
  std::vector<bool> is_text(columns);
  // Column types hold for the whole result, so they are looked up once rather than per chunk.
  for (std::size_t c = 0; c < columns; ++c) is_text[c] = result.column_type(c) == DUCKDB_TYPE_VARCHAR;
  while (auto chunk = result.next_chunk()) {
    const std::size_t rows = chunk->size();
    if (rows == 0) break;
    // The text of cell (c, r), none for NULL; DuckDB's documented layout:
    // up to 12 bytes inline, else a pointer.
    struct TextColumn {
      duckdb_string_t* strings = nullptr;
      std::uint64_t* validity = nullptr;
    };
    // These pointers lead into the current chunk's memory, so they are fetched again for each
    // chunk and must not outlive it.
    std::vector<TextColumn> texts(columns);
    for (std::size_t c = 0; c < columns; ++c) {
      if (!is_text[c]) continue;
      duckdb_vector vector = chunk->column(c);
      texts[c] = {static_cast<duckdb_string_t*>(duckdb_vector_get_data(vector)), duckdb_vector_get_validity(vector)};
    }
    auto text_at = [&](std::size_t c, std::size_t r) -> std::optional<std::string> {
      if (!is_text[c]) return optional_text(chunk->value(c, r));
      // A null validity mask means that the vector has no NULLs.
      if (texts[c].validity && !duckdb_validity_row_is_valid(texts[c].validity, r)) return std::nullopt;
      duckdb_string_t& text = texts[c].strings[r];
      // The length sits at the same place in both layouts, so it can be read before knowing which
      // one applies.
      const std::uint32_t size = text.value.inlined.length;
      const char* data = size <= sizeof text.value.inlined.inlined ? text.value.inlined.inlined : text.value.pointer.ptr;
      // The copy is needed because the bytes belong to the chunk, while the row outlives it.
      return std::string(data, size);
    };
    auto required_at = [&](std::size_t c, std::size_t r) -> std::expected<std::string, StoreError> {
      if (!is_text[c]) return required_text(chunk->value(c, r));
      // NULL becomes an empty text, matching required_text.
      return text_at(c, r).value_or(std::string());
    };
    games.reserve(games.size() + rows);
    for (std::size_t r = 0; r < rows; ++r) {
      GameRow game;
      const SqlValue id_value = chunk->value(0, r);
      auto id = integer_bits(id_value);
      if (!id) return std::unexpected(StoreError::duckdb("Expected integer value, got " + id_value.debug()));
      game.game_id = *id;
      std::string* required[] = {&game.white, &game.black};
      // Entry k belongs to column 1 + k: white is column 1 and black column 2.
      for (std::size_t k = 0; k < 2; ++k) {
        auto text = required_at(1 + k, r);
        if (!text) return std::unexpected(text.error());
        *required[k] = std::move(*text);
      }
      game.white_elo = optional_elo(chunk->value(3, r));
      game.black_elo = optional_elo(chunk->value(4, r));
      game.date = text_at(5, r);
      game.event = text_at(6, r);
      game.site = text_at(7, r);
      game.round = text_at(8, r);
      game.eco = text_at(9, r);
      auto result_text = required_at(10, r);
      if (!result_text) return std::unexpected(result_text.error());
      game.result = std::move(*result_text);
      auto moves = required_at(11, r);
      if (!moves) return std::unexpected(moves.error());
      game.moves = std::move(*moves);
      std::optional<std::string>* json_columns[] = {&game.comments, &game.nags, &game.variations, &game.opening_tags};
      for (std::size_t k = 0; k < 4 && 12 + k < columns; ++k) *json_columns[k] = text_at(12 + k, r);
      games.push_back(std::move(game));
    }
  }
  return {};
}

std::expected<std::optional<GameRow>, StoreError> get_game_by_id(DuckDbEngine& engine, std::uint64_t game_id) {
  // Bound as UBIGINT, the column's own type, so every id compares exactly.
  const SqlParam params[] = {game_id};
  auto rows = engine.query_rows(std::string("SELECT ") + kGameRowColumns + " FROM games WHERE game_id = ?", params);
  if (!rows) return std::unexpected(rows.error());
  // An unknown id is a success holding none; the error side is kept for failed queries and
  // undecodable rows.
  if (rows->empty()) return std::optional<GameRow>();
  auto game = game_row_from_values(rows->front());
  if (!game) return std::unexpected(game.error());
  return std::optional<GameRow>(std::move(*game));
}

// An id repeated within one chunk matches its row once, but repeated across chunks it is loaded
// again. The first failure drops everything gathered so far.
std::expected<std::vector<GameRow>, StoreError> get_games_by_ids(DuckDbEngine& engine,
                                                                 std::span<const std::uint64_t> ids,
                                                                 std::size_t chunk_size) {
  std::vector<GameRow> games;
  // A step of zero would never advance the loop below.
  if (chunk_size == 0) chunk_size = kDefaultIdChunkSize;
  for (std::size_t start = 0; start < ids.size(); start += chunk_size) {
    // 2500 ids with a chunk size of 1000 give statements of 1000, 1000 and 500 ids. Empty `ids`
    // runs no statement, so the IN list always has at least one entry.
    auto chunk = ids.subspan(start, std::min(chunk_size, ids.size() - start));
    // Ids are numbers written in decimal: nothing from outside enters the text.
    std::string sql = std::string("SELECT ") + kGameRowColumns + " FROM games WHERE game_id IN (";
    for (std::size_t k = 0; k < chunk.size(); ++k) {
      if (k) sql += ", ";
      sql += std::to_string(chunk[k]);
    }
    sql += ")";
    auto rows = engine.query_rows(sql);
    if (!rows) return std::unexpected(rows.error());
    for (const SqlRow& row : *rows) {
      auto game = game_row_from_values(row);
      if (!game) return std::unexpected(game.error());
      games.push_back(std::move(*game));
    }
  }
  return games;
}

// Columns after the second are ignored.
std::expected<PositionHit, StoreError> decode_position_hit_row(const SqlRow& row) {
  if (row.size() < 2) {
    return std::unexpected(StoreError::duckdb("Expected 2 columns in position row, got " + std::to_string(row.size())));
  }
  auto id = integer_bits(row[0]);
  if (!id) return std::unexpected(StoreError::duckdb("Expected integer value, got " + row[0].debug()));
  const SqlValue& ply = row[1];
  std::uint16_t move_number = 0;
  switch (ply.kind) {
    case Kind::TinyInt: case Kind::SmallInt: case Kind::Int: case Kind::BigInt:
      move_number = static_cast<std::uint16_t>(ply.i);  // TinyInt sign-extended, wider kinds truncated
      break;
    case Kind::UTinyInt: case Kind::USmallInt: case Kind::UInt: case Kind::UBigInt:
      move_number = static_cast<std::uint16_t>(ply.u);
      break;
    // NULL and HugeInt also end here, so a ply, unlike an Elo, is never silently missing.
    default:
      return std::unexpected(StoreError::duckdb("Expected small integer value, got " + ply.debug()));
  }
  return PositionHit{*id, move_number};
}

}  // namespace morvex::database
