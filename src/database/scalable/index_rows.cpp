#include "database/scalable/index_rows.h"

#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <future>
#include <cstring>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "database/duckdb/connection.h"

namespace morvex::database {
namespace {

constexpr const char* kIndexRowsSource = "morvex_index_rows";
constexpr const char* kIndexRowsNames[] = {"game_id", "move_number", "position_hash", "next_move", "game_result"};
constexpr duckdb_type kIndexRowsTypes[] = {DUCKDB_TYPE_UBIGINT, DUCKDB_TYPE_USMALLINT, DUCKDB_TYPE_UBIGINT,
                                           DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR};

// The sources of every engine's table function: it outlives them all.
duckdb::TableSources& index_row_sources() {
  static duckdb::TableSources sources;
  return sources;
}

// One row as sorted. A move text of up to 8 bytes (almost every SAN) is
// kept in the entry, a longer one in the file's text store; the result is
// one of the file's few result texts.
struct Entry {
  static constexpr std::uint32_t kInlineMove = 8;
  std::uint64_t position_hash;
  std::uint64_t game_id;
  union {
    char text[kInlineMove];
    std::uint64_t offset;
  } move;
  std::uint32_t move_length;
  std::uint32_t result;
  std::uint16_t move_number;
};

// The rows of one file, sorted, with the texts their entries point into.
struct SortedRows {
  std::vector<Entry> entries;
  std::string long_moves;
  std::vector<std::string> results;

  std::string_view move_of(const Entry& e) const {
    if (e.move_length <= Entry::kInlineMove) return {e.move.text, e.move_length};
    return std::string_view(long_moves).substr(e.move.offset, e.move_length);
  }
};

template <class T>
T cell(duckdb_vector vector, std::uint64_t* validity, std::size_t row) {
  if (validity && !duckdb_validity_row_is_valid(validity, row)) return T{};
  return static_cast<const T*>(duckdb_vector_get_data(vector))[row];
}

std::string_view text_cell(duckdb_vector vector, std::uint64_t* validity, std::size_t row) {
  if (validity && !duckdb_validity_row_is_valid(validity, row)) return {};
  auto* strings = static_cast<duckdb_string_t*>(duckdb_vector_get_data(vector));
  return {duckdb_string_t_data(&strings[row]), duckdb_string_t_length(strings[row])};
}

// Reads the rows of `file` that `row_filter` keeps and sorts them.
std::expected<SortedRows, StoreError> read_sorted(duckdb::Connection& connection, const std::filesystem::path& file,
                                                  const std::string& row_filter) {
  auto result = connection.query(
      "SELECT game_id::UBIGINT, move_number::USMALLINT, position_hash::UBIGINT, next_move::VARCHAR, "
      "game_result::VARCHAR FROM read_parquet(" + file_literal(file) + ")" +
      (row_filter.empty() ? "" : " " + row_filter));
  if (!result) return std::unexpected(StoreError::duckdb(result.error().message));
  SortedRows rows;
  std::unordered_map<std::string, std::uint32_t> result_slots;
  std::string last_result;
  std::uint32_t last_slot = 0;
  while (auto chunk = result->next_chunk()) {
    const std::size_t count = chunk->size();
    if (count == 0) break;
    duckdb_vector columns[5];
    std::uint64_t* validity[5];
    for (std::size_t c = 0; c < 5; ++c) {
      columns[c] = chunk->column(c);
      validity[c] = duckdb_vector_get_validity(columns[c]);
    }
    for (std::size_t r = 0; r < count; ++r) {
      Entry e{};
      e.game_id = cell<std::uint64_t>(columns[0], validity[0], r);
      e.move_number = cell<std::uint16_t>(columns[1], validity[1], r);
      e.position_hash = cell<std::uint64_t>(columns[2], validity[2], r);
      const std::string_view move = text_cell(columns[3], validity[3], r);
      e.move_length = static_cast<std::uint32_t>(move.size());
      if (move.size() <= Entry::kInlineMove) {
        if (!move.empty()) std::memcpy(e.move.text, move.data(), move.size());
      } else {
        e.move.offset = rows.long_moves.size();
        rows.long_moves.append(move);
      }
      // A game's rows come together and share their result: the map is
      // asked once per game.
      const std::string_view outcome = text_cell(columns[4], validity[4], r);
      if (rows.results.empty() || outcome != last_result) {
        auto [slot, added] = result_slots.try_emplace(std::string(outcome), static_cast<std::uint32_t>(rows.results.size()));
        if (added) rows.results.emplace_back(outcome);
        last_result = outcome;
        last_slot = slot->second;
      }
      e.result = last_slot;
      rows.entries.push_back(e);
    }
  }
  tbb::parallel_sort(rows.entries.begin(), rows.entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.position_hash, a.game_id, a.move_number) < std::tie(b.position_hash, b.game_id, b.move_number);
  });
  return rows;
}

void put_text(duckdb_vector vector, std::size_t row, std::string_view text) {
  duckdb_vector_assign_string_element_len(vector, row, text.data(), text.size());
}

// The fill of the table function over sorted rows.
std::size_t fill_sorted(const SortedRows& rows, duckdb_data_chunk output, std::uint64_t& cursor) {
  const std::size_t count = std::min<std::uint64_t>(duckdb_vector_size(), rows.entries.size() - cursor);
  duckdb_vector columns[5];
  for (std::size_t c = 0; c < 5; ++c) columns[c] = duckdb_data_chunk_get_vector(output, c);
  auto* game_ids = static_cast<std::uint64_t*>(duckdb_vector_get_data(columns[0]));
  auto* plies = static_cast<std::uint16_t*>(duckdb_vector_get_data(columns[1]));
  auto* hashes = static_cast<std::uint64_t*>(duckdb_vector_get_data(columns[2]));
  for (std::size_t r = 0; r < count; ++r) {
    const Entry& e = rows.entries[cursor + r];
    game_ids[r] = e.game_id;
    plies[r] = e.move_number;
    hashes[r] = e.position_hash;
    put_text(columns[3], r, rows.move_of(e));
    put_text(columns[4], r, rows.results[e.result]);
  }
  cursor += count;
  return count;
}

std::expected<void, StoreError> ensure_source_registered(DuckDbEngine& engine) {
  auto known = engine.query_count(std::string("SELECT COUNT(*) FROM duckdb_functions() WHERE function_name = '") +
                                  kIndexRowsSource + "'");
  if (!known) return std::unexpected(known.error());
  if (*known > 0) return {};
  if (auto made = engine.connection().register_table_source(kIndexRowsSource, kIndexRowsNames, kIndexRowsTypes,
                                                            index_row_sources());
      !made) {
    return std::unexpected(StoreError::duckdb(made.error().message));
  }
  return {};
}

// Appends sorted rows through the table function.
std::expected<void, StoreError> append_sorted(DuckDbEngine& engine, const SortedRows& sorted) {
  if (sorted.entries.empty()) return {};
  duckdb::TableSources& sources = index_row_sources();
  const std::uint64_t id =
      sources.add([&sorted](duckdb_data_chunk out, std::uint64_t& cursor) { return fill_sorted(sorted, out, cursor); });
  auto inserted = engine.execute(
      "INSERT INTO idx.positions_indexed (game_id, move_number, position_hash, next_move, game_result) SELECT * FROM " +
      std::string(kIndexRowsSource) + "(" + std::to_string(id) + "::UBIGINT)");
  sources.remove(id);
  return inserted;
}

}  // namespace

std::expected<std::uint64_t, StoreError> append_in_hash_order(DuckDbEngine& engine,
                                                              std::span<const std::filesystem::path> files,
                                                              const std::string& row_filter,
                                                              const IndexFileDone& file_done) {
  if (files.empty()) return std::uint64_t{0};
  if (auto registered = ensure_source_registered(engine); !registered) return std::unexpected(registered.error());
  auto reader = engine.second_connection();
  if (!reader) return std::unexpected(reader.error());
  // DuckDB reads on its own threads; the sort runs on all cores. The read of
  // the next file overlaps the append of this one, whose statement runs on
  // a single thread. Declared after the connection, the pending read ends
  // before the connection closes, however the loop ends.
  auto read = [&](std::size_t k) {
    return std::async(std::launch::async, [&, k] { return read_sorted(*reader, files[k], row_filter); });
  };
  std::future<std::expected<SortedRows, StoreError>> next = read(0);
  std::uint64_t appended = 0;
  for (std::size_t k = 0; k < files.size(); ++k) {
    {
      std::expected<SortedRows, StoreError> rows = next.get();
      if (!rows) return std::unexpected(rows.error());
      if (k + 1 < files.size()) next = read(k + 1);
      if (auto done = append_sorted(engine, *rows); !done) return std::unexpected(done.error());
      appended += rows->entries.size();
    }  // the file's rows go before the next file's are taken
    if (file_done && !file_done(appended)) break;
  }
  return appended;
}

}  // namespace morvex::database
