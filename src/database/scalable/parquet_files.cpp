/*
 * Turns rows held in memory into Parquet files through a private in-memory DuckDB, and reads
 * deletions back the same way. A write method supplies just a column list and a filler;
 * write_table runs the shared sequence of temporary file, table, COPY, sync and rename. The filler
 * goes through append_rows, which cuts the rows into chunks and lets a ChunkWriter store the
 * cells. Filling errors travel as plain strings until write_table wraps them in a StoreError. The
 * writes of one writer share a connection and a table name, so they must not overlap.
 */
#include "database/scalable/parquet_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <tuple>

#include "database/duckdb/sql_text.h"
#include "database/scalable/duckdb_engine.h"

#include "util/atomic_file.h"

#include "database/scalable/store_schema.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

// One name serves every write, which is why two writes on the same connection would replace each
// other's rows.
constexpr const char* kTable = "morvex_parquet_out";


std::string errno_text(int error) { return std::generic_category().message(error); }

// Writes the cells of one chunk through pointers fetched once per chunk
// rather than once per cell (the import appends tens of millions of rows).
class ChunkWriter {
 public:
  explicit ChunkWriter(duckdb::DataChunk& chunk) {
    std::size_t columns = chunk.column_count();
    vectors_.resize(columns);
    data_.resize(columns);
    // A null pointer here means the column has had no NULL in this chunk yet; such a column never
    // gets a validity mask.
    validity_.assign(columns, nullptr);
    for (std::size_t c = 0; c < columns; ++c) {
      vectors_[c] = chunk.column(c);
      data_[c] = duckdb_vector_get_data(vectors_[c]);
    }
  }
  // T must have exactly the width of the column's DuckDB type, since nothing checks it: in a
  // USMALLINT column row 10 lies at byte 20, but a 32-bit T would write it at byte 40.
  template <class T>
  void set_value(std::size_t col, std::size_t row, T value) {
    static_cast<T*>(data_[col])[row] = value;
  }
  // The length is passed along, so the text needs no terminating zero. DuckDB copies the bytes
  // into the vector, and the caller's string may go afterwards.
  void set_text(std::size_t col, std::size_t row, std::string_view text) {
    duckdb_vector_assign_string_element_len(vectors_[col], row, text.data(), text.size());
  }
  void set_null(std::size_t col, std::size_t row) {
    if (!validity_[col]) {
      // DuckDB gives no mask pointer until the mask has been made writable, so this has to come
      // before the pointer is fetched.
      duckdb_vector_ensure_validity_writable(vectors_[col]);
      validity_[col] = duckdb_vector_get_validity(vectors_[col]);
    }
    duckdb_validity_set_row_invalid(validity_[col], row);
  }

 private:
  std::vector<duckdb_vector> vectors_;
  std::vector<void*> data_;
  std::vector<std::uint64_t*> validity_;
};

// Fills one text cell; texts that are not UTF-8 are refused rather than stored.
std::expected<void, std::string> put_text(ChunkWriter& chunk, std::size_t col, std::size_t row,
                                          std::string_view text, const char* column, std::size_t row_index) {
  // The row named in the message is the zero-based index in the caller's whole span, not the row
  // within the chunk.
  if (!duckdb::is_valid_utf8(text)) {
    return std::unexpected("invalid UTF-8 in column " + std::string(column) + " of row " + std::to_string(row_index));
  }
  chunk.set_text(col, row, text);
  return {};
}

// Keeps absent and empty apart: nullopt becomes NULL, while an empty string is stored as an empty
// text.
std::expected<void, std::string> put_optional_text(ChunkWriter& chunk, std::size_t col, std::size_t row,
                                                   const std::optional<std::string>& text, const char* column,
                                                   std::size_t row_index) {
  if (!text) {
    chunk.set_null(col, row);
    return {};
  }
  return put_text(chunk, col, row, *text, column, row_index);
}

// Appends `count` rows in chunks of one vector; `fill_row(writer, row_in_chunk, index)` fills one.
template <class FillRow>
std::expected<void, std::string> append_rows(duckdb::Appender& appender, std::span<const duckdb_type> types,
                                             std::size_t count, FillRow fill_row) {
  // With vectors of 2,048 rows, 5,000 rows go in as chunks of 2,048, 2,048 and 904. With no rows
  // the loop never runs, and the result is a file with columns but no rows.
  const std::size_t vector_size = duckdb_vector_size();
  auto chunk = duckdb::DataChunk::with_types(types);
  for (std::size_t start = 0; start < count; start += vector_size) {
    std::size_t rows = std::min(vector_size, count - start);
    chunk.reset();  // the appender has copied the previous rows
    // A reset can change the data and validity pointers, so each round needs a new writer made
    // after it; one kept from the previous chunk could write through old pointers.
    ChunkWriter writer(chunk);
    for (std::size_t r = 0; r < rows; ++r) {
      // The first refused row ends the whole write. Chunks appended before it are dropped with the
      // table by write_table.
      if (auto filled = fill_row(writer, r, start + r); !filled) return filled;
    }
    // The reset put the size at 0 and filling cells does not raise it; without this call the
    // appender would take no rows.
    chunk.set_size(rows);
    if (auto appended = appender.append(chunk); !appended) return std::unexpected(appended.error().message);
  }
  return {};
}

// Flushes a finished file to disk so that the rename publishes complete data.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

fs::path temporary_path(const fs::path& final_path) {
  fs::path tmp = final_path;
  // Only the last extension is replaced: games_3.parquet gives games_3.parquet.tmp. The file stays
  // in the same folder, so the rename never crosses file systems, and searches for names ending in
  // ".parquet" pass over it.
  tmp.replace_extension(".parquet.tmp");
  return tmp;
}

// The pointers lead into the caller's storage, so those rows must stay alive and unmoved until the
// file is written.
std::vector<const PositionRow*> in_file_order(std::span<const PositionRow> rows) {
  std::vector<const PositionRow*> refs;
  refs.reserve(rows.size());
  for (const auto& row : rows) refs.push_back(&row);
  std::stable_sort(refs.begin(), refs.end(), [](const PositionRow* a, const PositionRow* b) {
    // Game first, then ply: (5, 40) comes before (6, 1).
    return std::tie(a->game_id, a->move_number) < std::tie(b->game_id, b->move_number);
  });
  return refs;
}

std::expected<ParquetFileWriter, StoreError> ParquetFileWriter::create(unsigned threads, const fs::path& spill_under) {
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  std::error_code ec;
  fs::path spill_parent = spill_under.empty() ? fs::temp_directory_path(ec) : spill_under;
  SpillFolder spill = SpillFolder::under(spill_parent);
  const std::pair<std::string, std::string> options[] = {{"threads", std::to_string(threads)},
                                                         {"temp_directory", spill.path().string()}};
  auto database = duckdb::Database::open(":memory:", options);
  if (!database) return std::unexpected(StoreError::parquet_write(database.error().message));
  auto connection = database->connect();
  if (!connection) return std::unexpected(StoreError::parquet_write(connection.error().message));
  // Locals are destroyed in reverse order, so on the early returns above the database also closes
  // before its spill folder goes.
  return ParquetFileWriter(std::make_unique<Handles>(Handles{std::move(spill), std::move(*database), std::move(*connection)}));
}

// The final name is touched by the rename alone; every earlier failure leaves an existing file
// there as it was. The batch context goes in front of errors from opening, filling and closing the
// appender, not of those from creating the table or copying it.
std::expected<fs::path, StoreError> ParquetFileWriter::write_table(const std::string& columns_sql, const Filler& fill,
                                                                   const fs::path& final_path,
                                                                   std::uint64_t row_group_size,
                                                                   const std::string& batch_context) {
  duckdb::Connection& con = handles_->connection;
  const fs::path tmp = temporary_path(final_path);

  // Create (or truncate) the temporary file first, so that a folder we cannot
  // write to is reported as the file-system error it is.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(StoreError::io(errno_text(errno)));
  ::close(fd);

  auto fail = [&](StoreError error) -> std::expected<fs::path, StoreError> {
    // Clean-up on a path that already fails: the first error is the one reported.
    (void)con.execute(std::string("DROP TABLE IF EXISTS ") + kTable);
    remove_quietly(tmp);
    return std::unexpected(std::move(error));
  };

  // OR REPLACE matters because the drops elsewhere ignore their errors: a table left by an earlier
  // write must not add its rows to this file.
  if (auto made = con.execute(std::string("CREATE OR REPLACE TEMP TABLE ") + kTable + " (" + columns_sql + ")"); !made) {
    return fail(StoreError::parquet_write(made.error().message));
  }
  {
    // The block ends the appender's life before the COPY reads the table.
    auto appender = con.appender(kTable);
    if (!appender) return fail(StoreError::parquet_write(batch_context + appender.error().message));
    if (auto filled = fill(*appender); !filled) return fail(StoreError::parquet_write(batch_context + filled.error()));
    // Closing hands over the rows still buffered, so an error in them may show only here.
    if (auto closed = appender->close(); !closed) {
      return fail(StoreError::parquet_write(batch_context + closed.error().message));
    }
  }
  // The path is quoted as an SQL literal because a folder name may contain a quote. COPY writes
  // over the empty file created above.
  std::string copy = std::string("COPY ") + kTable + " TO " + duckdb::quote_literal(tmp.string()) +
                     " (FORMAT PARQUET, COMPRESSION ZSTD, COMPRESSION_LEVEL 3, ROW_GROUP_SIZE " +
                     std::to_string(row_group_size) + ")";
  if (auto copied = con.execute(copy); !copied) return fail(StoreError::parquet_write(copied.error().message));
  // The file is written; a table left behind dies with the connection.
  (void)con.execute(std::string("DROP TABLE IF EXISTS ") + kTable);

  // The sync must precede the rename; otherwise a crash could leave the final name on a file whose
  // data never reached the disk.
  if (auto ec = util::sync_file(tmp)) return fail(StoreError::io(ec));
  std::error_code ec;
  // The rename replaces an existing file in one step, so a reader opening the name finds either
  // the old file or the complete new one.
  fs::rename(tmp, final_path, ec);
  // The table is already dropped at this point, so only the temporary file is left to remove.
  if (ec) {
    remove_quietly(tmp);
    return std::unexpected(StoreError::io(ec));
  }
  return final_path;
}

// Cells are addressed by column number, so the numbers here, kGamesTypes, kGamesNames and
// kGamesColumns must all keep the same order; a change to one needs the same change in the others.
std::expected<fs::path, StoreError> ParquetFileWriter::write_games(std::span<const GameRow> rows,
                                                                   const fs::path& final_path,
                                                                   std::uint64_t row_group_size,
                                                                   const std::string& batch_context) {
  auto fill = [&](duckdb::Appender& appender) {
    return append_rows(appender, kGamesTypes, rows.size(),
                       [&](ChunkWriter& chunk, std::size_t r, std::size_t index) -> std::expected<void, std::string> {
                         const GameRow& game = rows[index];
                         chunk.set_value<std::uint64_t>(0, r, game.game_id);
                         if (auto ok = put_text(chunk, 1, r, game.white, kGamesNames[1], index); !ok) return ok;
                         if (auto ok = put_text(chunk, 2, r, game.black, kGamesNames[2], index); !ok) return ok;
                         // An unknown rating is stored as NULL, distinct from a rating of 0.
                         if (game.white_elo) chunk.set_value<std::uint16_t>(3, r, *game.white_elo);
                         else chunk.set_null(3, r);
                         if (game.black_elo) chunk.set_value<std::uint16_t>(4, r, *game.black_elo);
                         else chunk.set_null(4, r);
                         // Array order is column order from 5 on: k = 3 writes the round to column
                         // 8. The entries are pointers, so no text is copied per row.
                         const std::optional<std::string>* optional_texts[] = {&game.date, &game.event, &game.site,
                                                                              &game.round, &game.eco};
                         for (std::size_t k = 0; k < 5; ++k) {
                           if (auto ok = put_optional_text(chunk, 5 + k, r, *optional_texts[k], kGamesNames[5 + k], index); !ok) return ok;
                         }
                         if (auto ok = put_text(chunk, 10, r, game.result, kGamesNames[10], index); !ok) return ok;
                         if (auto ok = put_text(chunk, 11, r, game.moves, kGamesNames[11], index); !ok) return ok;
                         // These fill columns 12 to 15; k = 3 puts the opening tags in the last of
                         // the 16 columns.
                         const std::optional<std::string>* json_texts[] = {&game.comments, &game.nags, &game.variations,
                                                                          &game.opening_tags};
                         for (std::size_t k = 0; k < 4; ++k) {
                           if (auto ok = put_optional_text(chunk, 12 + k, r, *json_texts[k], kGamesNames[12 + k], index); !ok) return ok;
                         }
                         return {};
                       });
  };
  return write_table(kGamesColumns, fill, final_path, row_group_size, batch_context);
}

// Rows are written in the order given and not sorted here; in_file_order produces the expected
// order. No pointer may be null.
std::expected<fs::path, StoreError> ParquetFileWriter::write_positions(std::span<const PositionRow* const> rows,
                                                                       const fs::path& final_path,
                                                                       std::uint64_t row_group_size,
                                                                       const std::string& batch_context) {
  auto fill = [&](duckdb::Appender& appender) {
    return append_rows(appender, kPositionsTypes, rows.size(),
                       [&](ChunkWriter& chunk, std::size_t r, std::size_t index) -> std::expected<void, std::string> {
                         const PositionRow& row = *rows[index];
                         chunk.set_value<std::uint64_t>(0, r, row.game_id);
                         chunk.set_value<std::uint16_t>(1, r, row.move_number);
                         chunk.set_value<std::uint64_t>(2, r, row.position_hash);
                         chunk.set_value<std::uint64_t>(3, r, row.pawn_structure_hash);
                         // An empty move is stored as empty text rather than NULL; the index
                         // statistics leave such rows out of their move counts with next_move !=
                         // ''.
                         if (auto ok = put_text(chunk, 4, r, row.next_move, "next_move", index); !ok) return ok;
                         return put_text(chunk, 5, r, row.game_result, "game_result", index);
                       });
  };
  return write_table(kPositionsColumns, fill, final_path, row_group_size, batch_context);
}

// Writes the complete list, replacing the previous file: to add one deletion, the caller must pass
// the earlier ones as well.
std::expected<fs::path, StoreError> ParquetFileWriter::write_deletions(std::span<const DeletionRow> rows,
                                                                       const fs::path& final_path) {
  auto fill = [&](duckdb::Appender& appender) {
    return append_rows(appender, kDeletionsTypes, rows.size(),
                       [&](ChunkWriter& chunk, std::size_t r, std::size_t index) -> std::expected<void, std::string> {
                         chunk.set_value<std::uint64_t>(0, r, rows[index].game_id);
                         chunk.set_value<std::int64_t>(1, r, rows[index].deleted_at);
                         return {};
                       });
  };
  return write_table(kDeletionsColumns, fill, final_path, kDeletionsRowGroupSize, "");
}

// Loads the whole file into memory in the order DuckDB returns it, without sorting or removing
// duplicates.
std::expected<std::vector<DeletionRow>, StoreError> ParquetFileWriter::read_deletions(const fs::path& file) {
  auto result = handles_->connection.query("SELECT * FROM read_parquet(" + file_literal(file) + ")");
  if (!result) return std::unexpected(StoreError::parquet_write("read deletions: " + result.error().message));
  // The types are checked because the loop below reads the unsigned and signed members of the
  // values directly. The count is tested first, so a missing column is never asked for its type;
  // columns after the second are ignored.
  if (result->column_count() < 1 || result->column_type(0) != DUCKDB_TYPE_UBIGINT) {
    return std::unexpected(StoreError::parquet_write("invalid game_id column"));
  }
  if (result->column_count() < 2 || result->column_type(1) != DUCKDB_TYPE_BIGINT) {
    return std::unexpected(StoreError::parquet_write("invalid deleted_at column"));
  }
  std::vector<DeletionRow> rows;
  while (auto chunk = result->next_chunk()) {
    std::size_t count = chunk->size();
    if (count == 0) break;
    for (std::size_t r = 0; r < count; ++r) {
      SqlValue id = chunk->value(0, r);
      SqlValue at = chunk->value(1, r);
      // The store never writes NULLs here; a foreign NULL counts as 0.
      rows.push_back(DeletionRow{id.u, at.i});
    }
  }
  return rows;
}

}  // namespace morvex::database
