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
constexpr const char* kHashListSource = "morvex_hash_list";
constexpr const char* kHashListNames[] = {"position_hash"};
constexpr duckdb_type kHashListTypes[] = {DUCKDB_TYPE_UBIGINT};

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
  std::vector<std::uint64_t> candidates;  // of the frequent positions, when asked for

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

// The rows of `file` as its footer gives them (before any filter).
std::expected<std::uint64_t, StoreError> footer_rows(duckdb::Connection& connection, const std::filesystem::path& file) {
  auto counted = connection.query("SELECT COUNT(*)::UBIGINT FROM read_parquet(" + file_literal(file) + ")");
  if (!counted) return std::unexpected(StoreError::duckdb(counted.error().message));
  auto chunk = counted->next_chunk();
  if (!chunk || chunk->size() != 1) return std::unexpected(StoreError::duckdb("no row count for " + file.string()));
  return static_cast<const std::uint64_t*>(duckdb_vector_get_data(chunk->column(0)))[0];
}

// The hashes of sorted `rows` with moves in at least `min_moves` times the
// file's share of `all_rows`: count / rows >= min_moves / all_rows.
void find_candidates(SortedRows& rows, std::uint32_t min_moves, std::uint64_t all_rows) {
  // moves * all_rows >= file_rows * min_moves holds exactly when moves
  // reaches the quotient rounded up (no product of two row counts, which
  // could pass 64 bits).
  const std::uint64_t share = static_cast<std::uint64_t>(rows.entries.size()) * min_moves;
  const std::uint64_t least_moves = all_rows == 0 ? 0 : share / all_rows + (share % all_rows != 0 ? 1 : 0);
  const std::vector<Entry>& entries = rows.entries;
  for (std::size_t first = 0; first < entries.size();) {
    std::size_t end = first;
    std::uint64_t moves = 0;
    for (; end < entries.size() && entries[end].position_hash == entries[first].position_hash; ++end) {
      moves += entries[end].move_length > 0 ? 1 : 0;
    }
    if (moves > 0 && moves >= least_moves) {
      rows.candidates.push_back(entries[first].position_hash);
    }
    first = end;
  }
}

// Reads the rows of `file` that `row_filter` keeps into `rows` (emptied
// first; its arrays are reused from file to file, so their pages are
// touched once, with room for `expected_rows` at once) and sorts
// them; with `min_moves`, finds its candidates of frequent positions among
// `all_rows`. The rows are streamed from the reader's threads rather than
// gathered into a result first.
std::expected<void, StoreError> read_sorted(duckdb::Connection& connection, const std::filesystem::path& file,
                                            const std::string& row_filter, std::uint64_t expected_rows,
                                            std::uint32_t min_moves, std::uint64_t all_rows, SortedRows& rows) {
  rows.entries.clear();
  rows.long_moves.clear();
  rows.results.clear();
  rows.candidates.clear();
  rows.entries.reserve(expected_rows);
  const std::string source = "read_parquet(" + file_literal(file) + ")";
  auto statement = connection.prepare(
      "SELECT game_id::UBIGINT, move_number::USMALLINT, position_hash::UBIGINT, next_move::VARCHAR, "
      "game_result::VARCHAR FROM " + source + (row_filter.empty() ? "" : " " + row_filter));
  if (!statement) return std::unexpected(StoreError::duckdb(statement.error().message));
  auto result = statement->execute_streaming();
  if (!result) return std::unexpected(StoreError::duckdb(result.error().message));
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
  if (auto failed = result->error()) return std::unexpected(StoreError::duckdb(failed->message));
  tbb::parallel_sort(rows.entries.begin(), rows.entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.position_hash, a.game_id, a.move_number) < std::tie(b.position_hash, b.game_id, b.move_number);
  });
  if (min_moves > 0) find_candidates(rows, min_moves, all_rows);
  return {};
}

void put_text(duckdb_vector vector, std::size_t row, std::string_view text) {
  duckdb_vector_assign_string_element_len(vector, row, text.data(), text.size());
}

// The table function's fill: `count` sorted rows from `first`.
void fill_sorted(const SortedRows& rows, duckdb_data_chunk output, std::uint64_t first, std::size_t count) {
  duckdb_vector columns[5];
  for (std::size_t c = 0; c < 5; ++c) columns[c] = duckdb_data_chunk_get_vector(output, c);
  auto* game_ids = static_cast<std::uint64_t*>(duckdb_vector_get_data(columns[0]));
  auto* plies = static_cast<std::uint16_t*>(duckdb_vector_get_data(columns[1]));
  auto* hashes = static_cast<std::uint64_t*>(duckdb_vector_get_data(columns[2]));
  for (std::size_t r = 0; r < count; ++r) {
    const Entry& e = rows.entries[first + r];
    game_ids[r] = e.game_id;
    plies[r] = e.move_number;
    hashes[r] = e.position_hash;
    put_text(columns[3], r, rows.move_of(e));
    put_text(columns[4], r, rows.results[e.result]);
  }
}

std::expected<void, StoreError> ensure_source_registered(DuckDbEngine& engine, const char* name,
                                                         std::span<const char* const> names,
                                                         std::span<const duckdb_type> types) {
  auto known = engine.query_count(std::string("SELECT COUNT(*) FROM duckdb_functions() WHERE function_name = '") +
                                  name + "'");
  if (!known) return std::unexpected(known.error());
  if (*known > 0) return {};
  if (auto made = engine.connection().register_table_source(name, names, types, index_row_sources()); !made) {
    return std::unexpected(StoreError::duckdb(made.error().message));
  }
  return {};
}

// The settings the appends change, each put back to the database's own
// value (no statement of the engine sets them otherwise).
constexpr const char* kAppendSettings[] = {"preserve_insertion_order", "disabled_compression_methods"};

// A setting of the engine changed while this lives, then reset. A failed
// statement inside a transaction leaves the reset to reset_append_settings
// after the rollback.
class ScopedSetting {
 public:
  ScopedSetting(DuckDbEngine& engine, const std::string& name, const std::string& value)
      : engine_(engine), name_(name), set_(static_cast<bool>(engine.execute("SET " + name + " = '" + value + "'"))) {}
  ~ScopedSetting() {
    // A destructor has no one to tell; a setting left changed only tunes later writes.
    if (set_) (void)engine_.execute("RESET " + name_);
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  DuckDbEngine& engine_;
  std::string name_;
  bool set_ = false;
};

// DuckDB's rows per row group in a table of its own file.
constexpr std::uint64_t kRowGroupRows = 122'880;

// Appends sorted rows through the table function, on all of DuckDB's
// threads. Each thread takes whole row groups' worth of consecutive rows,
// so each row group it writes holds one narrow range of hashes, as a
// single-thread append made them; only the order of the row groups in the
// table follows the threads (lookups filter row groups by their hash range
// and order what they read). Without insertion order kept, DuckDB writes
// and compresses each thread's row groups on that thread.
std::expected<void, StoreError> append_sorted(DuckDbEngine& engine, const SortedRows& sorted) {
  if (sorted.entries.empty()) return {};
  duckdb::TableSources& sources = index_row_sources();
  const std::uint64_t id = sources.add_range(
      sorted.entries.size(), kRowGroupRows,
      [&sorted](duckdb_data_chunk out, std::uint64_t first, std::size_t count) { fill_sorted(sorted, out, first, count); });
  std::expected<void, StoreError> inserted;
  {
    ScopedSetting unordered(engine, kAppendSettings[0], "false");
    ScopedSetting no_fsst(engine, kAppendSettings[1], "fsst");
    inserted = engine.execute(
        "INSERT INTO idx.positions_indexed (game_id, move_number, position_hash, next_move, game_result) SELECT * "
        "FROM " + std::string(kIndexRowsSource) + "(" + std::to_string(id) + "::UBIGINT)");
  }
  sources.remove(id);
  return inserted;
}

}  // namespace

std::expected<std::uint64_t, StoreError> append_in_hash_order(DuckDbEngine& engine,
                                                              std::span<const std::filesystem::path> files,
                                                              const std::string& row_filter,
                                                              const IndexFileDone& file_done,
                                                              FrequentCandidates* candidates) {
  if (candidates) candidates->hashes.clear();
  if (files.empty()) return std::uint64_t{0};
  if (auto registered = ensure_source_registered(engine, kIndexRowsSource, kIndexRowsNames, kIndexRowsTypes);
      !registered) {
    return std::unexpected(registered.error());
  }
  auto reader = engine.second_connection();
  if (!reader) return std::unexpected(reader.error());
  // The footers' row counts: room for each file's rows, and the shares that
  // find candidates of frequent positions (no fewer than the rows read).
  std::vector<std::uint64_t> footer_counts;
  std::uint64_t all_rows = 0;
  for (const std::filesystem::path& file : files) {
    auto counted = footer_rows(*reader, file);
    if (!counted) return std::unexpected(counted.error());
    footer_counts.push_back(*counted);
    all_rows += *counted;
  }
  const std::uint32_t min_moves = candidates ? std::max<std::uint32_t>(candidates->min_moves, 1) : 0;
  // DuckDB reads on its own threads; the sort runs on all cores. The read of
  // the next file overlaps the append of this one. File k's rows go into
  // buffer k % 2, which file k - 1 used and whose append has ended. Declared
  // after the connection and the buffers, the pending read ends before
  // they go, however the loop ends.
  SortedRows buffers[2];
  auto read = [&](std::size_t k) {
    return std::async(std::launch::async, [&, k] {
      return read_sorted(*reader, files[k], row_filter, footer_counts[k], min_moves, all_rows, buffers[k % 2]);
    });
  };
  std::future<std::expected<void, StoreError>> next = read(0);
  std::uint64_t appended = 0;
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (auto rows = next.get(); !rows) return std::unexpected(rows.error());
    if (k + 1 < files.size()) next = read(k + 1);
    const SortedRows& rows = buffers[k % 2];
    if (auto done = append_sorted(engine, rows); !done) return std::unexpected(done.error());
    appended += rows.entries.size();
    if (candidates) candidates->hashes.insert(candidates->hashes.end(), rows.candidates.begin(), rows.candidates.end());
    if (file_done && !file_done(appended)) break;
  }
  if (candidates) {
    std::sort(candidates->hashes.begin(), candidates->hashes.end());
    candidates->hashes.erase(std::unique(candidates->hashes.begin(), candidates->hashes.end()), candidates->hashes.end());
  }
  return appended;
}

void reset_append_settings(DuckDbEngine& engine) {
  // Only a tuning of later writes, and there is no one to tell.
  for (const char* name : kAppendSettings) (void)engine.execute(std::string("RESET ") + name);
}

std::expected<void, StoreError> execute_with_hash_list(DuckDbEngine& engine, std::span<const std::uint64_t> hashes,
                                                       const std::function<std::string(const std::string& table)>& sql_of) {
  if (auto registered = ensure_source_registered(engine, kHashListSource, kHashListNames, kHashListTypes);
      !registered) {
    return std::unexpected(registered.error());
  }
  duckdb::TableSources& sources = index_row_sources();
  const std::uint64_t id = sources.add([hashes](duckdb_data_chunk out, std::uint64_t& cursor) {
    const std::size_t count = std::min<std::uint64_t>(duckdb_vector_size(), hashes.size() - cursor);
    auto* column = static_cast<std::uint64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(out, 0)));
    std::copy_n(hashes.begin() + static_cast<std::ptrdiff_t>(cursor), count, column);
    cursor += count;
    return count;
  });
  auto done = engine.execute(sql_of(std::string(kHashListSource) + "(" + std::to_string(id) + "::UBIGINT)"));
  sources.remove(id);
  return done;
}

}  // namespace morvex::database
