#include "database/scalable/import_batch_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "database/duckdb/connection.h"
#include "database/duckdb/sql_text.h"
#include "database/scalable/file_writers.h"
#include "database/scalable/migration.h"
#include "database/scalable/parquet_files.h"

#include "util/atomic_file.h"

#include "database/scalable/store_schema.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;


// DuckDB's own memory for the batch tables and the sort; beyond it DuckDB
// moves table blocks to its file and spills sort runs, both in the staging
// folder.
constexpr const char* kWriterMemoryLimit = "640MB";

StoreError duck_error(const duckdb::DuckError& error) { return StoreError::parquet_write(error.message); }

// Cells of one chunk written through pointers fetched once per chunk.
class ChunkFiller {
 public:
  ChunkFiller(std::span<const duckdb_type> types) : chunk_(duckdb::DataChunk::with_types(types)) { bind(); }

  std::size_t rows() const { return rows_; }
  bool full() const { return rows_ == duckdb_vector_size(); }

  template <class T>
  void set(std::size_t col, T value) {
    static_cast<T*>(data_[col])[rows_] = value;
  }
  void text(std::size_t col, std::string_view value) {
    duckdb_vector_assign_string_element_len(vectors_[col], rows_, value.data(), value.size());
  }
  void null(std::size_t col) {
    if (!validity_[col]) {
      duckdb_vector_ensure_validity_writable(vectors_[col]);
      validity_[col] = duckdb_vector_get_validity(vectors_[col]);
    }
    duckdb_validity_set_row_invalid(validity_[col], rows_);
  }
  void optional_text(std::size_t col, const std::optional<std::string>& value) {
    if (value) text(col, *value);
    else null(col);
  }
  void next_row() { ++rows_; }

  duckdb::Expected<void> flush(duckdb::Appender& appender) {
    if (rows_ == 0) return {};
    chunk_.set_size(rows_);
    auto appended = appender.append(chunk_);
    chunk_.reset();
    rows_ = 0;
    bind();
    return appended;
  }

 private:
  void bind() {
    std::size_t columns = chunk_.column_count();
    vectors_.assign(columns, nullptr);
    data_.assign(columns, nullptr);
    validity_.assign(columns, nullptr);
    for (std::size_t c = 0; c < columns; ++c) {
      vectors_[c] = chunk_.column(c);
      data_[c] = duckdb_vector_get_data(vectors_[c]);
    }
  }

  duckdb::DataChunk chunk_;
  std::vector<duckdb_vector> vectors_;
  std::vector<void*> data_;
  std::vector<std::uint64_t*> validity_;
  std::size_t rows_ = 0;
};

// Moves `from` to `to` unless `to` exists.
std::expected<void, StoreError> publish_new_file(const fs::path& from, const fs::path& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int error = errno;
  if (error != EINVAL && error != ENOSYS) {
    return std::unexpected(StoreError::io(std::error_code(error, std::generic_category())));
  }
#endif
  // Without an atomic no-replace rename: a hard link fails on an existing name.
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) return std::unexpected(StoreError::io(ec));
  std::error_code ignored;
  fs::remove(from, ignored);
  return {};
}

// One of the two table pairs: one fills while the other is copied out.
struct Slot {
  std::string games_table;
  std::string positions_table;
  std::optional<duckdb::Appender> games_appender;
  std::optional<duckdb::Appender> positions_appender;
  std::uint64_t positions = 0;
};

}  // namespace

struct ImportBatchWriter::State {
  fs::path dir;
  fs::path staging;
  BeforeWrite before_write;
  duckdb::Database database;
  duckdb::Connection append_connection;  // the import's thread
  duckdb::Connection copy_connection;    // the background copy
  Slot slots[2];
  int filling = 0;
  ChunkFiller games_chunk{kGamesTypes};
  ChunkFiller positions_chunk{kPositionsTypes};
  std::uint32_t next_number = 0;

  State(fs::path store, BeforeWrite hook, duckdb::Database db, duckdb::Connection append, duckdb::Connection copy)
      : dir(std::move(store)), staging(dir / kImportStagingName), before_write(std::move(hook)),
        database(std::move(db)), append_connection(std::move(append)), copy_connection(std::move(copy)) {
    slots[0] = Slot{"import_games_0", "import_positions_0", {}, {}, 0};
    slots[1] = Slot{"import_games_1", "import_positions_1", {}, {}, 0};
  }

  std::expected<void, StoreError> open_appenders(Slot& slot) {
    auto games = append_connection.appender(slot.games_table);
    if (!games) return std::unexpected(duck_error(games.error()));
    auto positions = append_connection.appender(slot.positions_table);
    if (!positions) return std::unexpected(duck_error(positions.error()));
    slot.games_appender.emplace(std::move(*games));
    slot.positions_appender.emplace(std::move(*positions));
    return {};
  }

  // Empty tables for a slot (on the connection of the calling thread).
  static std::expected<void, StoreError> recreate_tables(duckdb::Connection& con, const Slot& slot) {
    for (auto [table, columns] : {std::pair{slot.games_table, kGamesColumns},
                                  std::pair{slot.positions_table, kPositionsColumns}}) {
      if (auto made = con.execute("CREATE OR REPLACE TABLE " + table + " (" + columns + ")"); !made) {
        return std::unexpected(duck_error(made.error()));
      }
    }
    return {};
  }

  // A number whose games or positions file exists is never used.
  std::uint32_t take_number() {
    std::uint32_t n = next_number;
    std::error_code ec;
    while (n < std::numeric_limits<std::uint32_t>::max() &&
           (fs::exists(dir / "games" / main_games_file_name(n), ec) ||
            fs::exists(dir / "positions" / main_positions_file_name(n), ec))) {
      ++n;
    }
    next_number = n + 1;
    return n;
  }

  std::expected<void, StoreError> copy_once(const std::string& select, const fs::path& final_path,
                                            std::uint64_t row_group_size) {
    const fs::path tmp = staging / (final_path.filename().string() + ".tmp");
    std::string sql = "COPY (" + select + ") TO " + duckdb::quote_literal(tmp.string()) +
                      " (FORMAT PARQUET, COMPRESSION ZSTD, COMPRESSION_LEVEL 3, ROW_GROUP_SIZE " +
                      std::to_string(row_group_size) + ")";
    auto fail = [&](StoreError error) -> std::expected<void, StoreError> {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      return std::unexpected(std::move(error));
    };
    if (auto copied = copy_connection.execute(sql); !copied) return fail(duck_error(copied.error()));
    if (auto ec = util::sync_file(tmp)) return fail(StoreError::io(ec));
    if (auto published = publish_new_file(tmp, final_path); !published) return fail(published.error());
    return {};
  }

  std::expected<void, StoreError> write_file(std::uint32_t batch, ImportFileKind kind, const std::string& select,
                                             const fs::path& final_path, std::uint64_t row_group_size,
                                             const char* reason) {
    std::optional<StoreError> first;
    for (int attempt = 1; attempt <= 2; ++attempt) {
      std::optional<StoreError> forced;
      if (before_write) forced = before_write(batch, kind, attempt);
      auto done = forced ? std::expected<void, StoreError>(std::unexpected(*forced))
                         : copy_once(select, final_path, row_group_size);
      if (done) return {};
      if (!first) first = done.error();
    }
    return std::unexpected(StoreError::import_aborted(batch, 0, reason + first->display()));
  }

  // Runs on the background thread: both files of a slot, then fresh tables.
  std::expected<void, StoreError> write_slot(int index, std::uint32_t batch, std::uint32_t number) {
    Slot& slot = slots[index];
    auto games = write_file(batch, ImportFileKind::Games, "SELECT * FROM " + slot.games_table,
                            dir / "games" / main_games_file_name(number), kGamesRowGroupSize,
                            "Parquet write failed after retry: ");
    if (games && slot.positions > 0) {
      games = write_file(batch, ImportFileKind::Positions,
                         "SELECT * FROM " + slot.positions_table + " ORDER BY position_hash, game_id, move_number",
                         dir / "positions" / main_positions_file_name(number), kPositionsRowGroupSize,
                         "Positions Parquet write failed after retry: ");
    }
    auto fresh = recreate_tables(copy_connection, slot);
    slot.positions = 0;
    if (!games) return games;
    return fresh;
  }
};

ImportBatchWriter::ImportBatchWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

ImportBatchWriter::~ImportBatchWriter() {
  if (in_flight_) in_flight_->wait();
  if (!state_) return;
  // The appenders belong to the connection: end them first.
  for (Slot& slot : state_->slots) {
    slot.games_appender.reset();
    slot.positions_appender.reset();
  }
  fs::path staging = state_->staging;
  state_.reset();
  std::error_code ignored;
  fs::remove_all(staging, ignored);
}

std::expected<std::unique_ptr<ImportBatchWriter>, StoreError> ImportBatchWriter::create(const fs::path& store_dir,
                                                                                        BeforeWrite before_write) {
  const fs::path staging = store_dir / kImportStagingName;
  std::error_code ec;
  fs::remove_all(staging, ec);
  ec.clear();
  for (const fs::path& folder : {store_dir / "games", store_dir / "positions", staging}) {
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(StoreError::io(ec));
  }
  // Half the processors: the other half parses and derives positions
  // meanwhile, and fewer sort threads need less memory each.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency() / 2);
  const std::pair<std::string, std::string> options[] = {
      {"threads", std::to_string(threads)},
      {"memory_limit", kWriterMemoryLimit},
      {"temp_directory", (staging / "spill").string()},
  };
  // A database file in the staging folder rather than memory: under the
  // memory limit DuckDB can then move table blocks out to it, so a batch of
  // any size fits.
  auto database = duckdb::Database::open((staging / "batches.duckdb").string(), options);
  if (!database) return std::unexpected(duck_error(database.error()));
  auto append = database->connect();
  if (!append) return std::unexpected(duck_error(append.error()));
  auto copy = database->connect();
  if (!copy) return std::unexpected(duck_error(copy.error()));
  auto state = std::make_unique<State>(store_dir, std::move(before_write), std::move(*database), std::move(*append),
                                       std::move(*copy));
  for (const Slot& slot : state->slots) {
    if (auto made = State::recreate_tables(state->append_connection, slot); !made) return std::unexpected(made.error());
  }
  if (auto opened = state->open_appenders(state->slots[0]); !opened) return std::unexpected(opened.error());
  state->next_number = next_main_file_number(store_dir);
  return std::unique_ptr<ImportBatchWriter>(new ImportBatchWriter(std::move(state)));
}

std::expected<void, StoreError> ImportBatchWriter::add_game(const GameRow& row, std::span<const PositionRow> positions) {
  State& s = *state_;
  Slot& slot = s.slots[s.filling];
  ChunkFiller& g = s.games_chunk;
  g.set<std::uint64_t>(0, row.game_id);
  g.text(1, row.white);
  g.text(2, row.black);
  if (row.white_elo) g.set<std::uint16_t>(3, *row.white_elo);
  else g.null(3);
  if (row.black_elo) g.set<std::uint16_t>(4, *row.black_elo);
  else g.null(4);
  g.optional_text(5, row.date);
  g.optional_text(6, row.event);
  g.optional_text(7, row.site);
  g.optional_text(8, row.round);
  g.optional_text(9, row.eco);
  g.text(10, row.result);
  g.text(11, row.moves);
  g.optional_text(12, row.comments);
  g.optional_text(13, row.nags);
  g.optional_text(14, row.variations);
  g.optional_text(15, row.opening_tags);
  g.next_row();
  if (g.full()) {
    if (auto flushed = g.flush(*slot.games_appender); !flushed) return std::unexpected(duck_error(flushed.error()));
  }
  ChunkFiller& p = s.positions_chunk;
  for (const PositionRow& position : positions) {
    p.set<std::uint64_t>(0, position.game_id);
    p.set<std::uint16_t>(1, position.move_number);
    p.set<std::uint64_t>(2, position.position_hash);
    p.set<std::uint64_t>(3, position.pawn_structure_hash);
    p.text(4, position.next_move);
    p.text(5, position.game_result);
    p.next_row();
    if (p.full()) {
      if (auto flushed = p.flush(*slot.positions_appender); !flushed) {
        return std::unexpected(duck_error(flushed.error()));
      }
    }
  }
  slot.positions += positions.size();
  ++pending_games_;
  return {};
}

std::expected<void, StoreError> ImportBatchWriter::submit_batch() {
  if (pending_games_ == 0) return {};
  State& s = *state_;
  const int index = s.filling;
  Slot& slot = s.slots[index];
  // Everything appended goes into the tables before they are copied.
  if (auto flushed = s.games_chunk.flush(*slot.games_appender); !flushed) {
    return std::unexpected(duck_error(flushed.error()));
  }
  if (auto flushed = s.positions_chunk.flush(*slot.positions_appender); !flushed) {
    return std::unexpected(duck_error(flushed.error()));
  }
  for (auto* appender : {&slot.games_appender, &slot.positions_appender}) {
    auto closed = (*appender)->close();
    appender->reset();
    if (!closed) return std::unexpected(duck_error(closed.error()));
  }
  // The other slot must be free again before it fills.
  auto previous = wait();
  if (!previous) return previous;
  const std::uint32_t batch = batch_number_++;
  const std::uint32_t number = s.take_number();
  in_flight_ = std::async(std::launch::async, [&s, index, batch, number] { return s.write_slot(index, batch, number); });
  pending_games_ = 0;
  s.filling = 1 - index;
  return s.open_appenders(s.slots[s.filling]);
}

std::expected<void, StoreError> ImportBatchWriter::wait() {
  if (!in_flight_) return {};
  auto result = in_flight_->get();
  in_flight_.reset();
  return result;
}

}  // namespace morvex::database
