#include "database/scalable/import_batch_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "database/duckdb/connection.h"
#include "database/duckdb/sql_text.h"
#include "database/scalable/file_writers.h"
#include "database/scalable/migration.h"
#include "database/scalable/parquet_files.h"
#include "database/scalable/store_schema.h"
#include "util/atomic_file.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

// DuckDB's own memory: the row groups being encoded, and the sort of a
// batch that went to run files, which spills beyond it into the staging
// folder.
constexpr const char* kWriterMemoryLimit = "1GB";
// Batches written at once. DuckDB writes a file from the program's rows on
// one thread, so the parallelism is across batches; each holds its rows
// until written (about 400 MB for 100,000 games).
std::size_t max_batches_in_flight() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 3);
}
// The table functions through which DuckDB reads a batch's rows.
constexpr const char* kGamesSource = "morvex_import_games";
constexpr const char* kPositionsSource = "morvex_import_positions";
constexpr const char* kPositionsNames[] = {"game_id", "move_number", "position_hash", "pawn_structure_hash",
                                           "next_move", "game_result"};
// Run files are read back once, right away: no compression, and row
// groups of DuckDB's own size so that reading them back runs on all threads.
constexpr std::uint64_t kRunRowGroupSize = 122'880;
constexpr std::uint64_t kImportPositionsRowGroupSize = 122'880;
constexpr const char* kPositionsOrder = " ORDER BY position_hash, game_id, move_number";

StoreError duck_error(const duckdb::DuckError& error) { return StoreError::parquet_write(error.message); }

constexpr std::size_t kMaxMoveTextLength = 0xFFFF;
constexpr std::size_t kMaxPositionsPerGame = 0x10000;  // move numbers 0..65535

// A position of a batch as it is sorted and written, with what the writing
// needs: a move text of up to 8 bytes is kept in the entry (almost every
// SAN is), a longer one is found in its game; the result is one of the
// batch's result texts.
struct SortEntry {
  static constexpr std::size_t kInlineMove = 8;
  std::uint64_t position_hash;
  std::uint64_t game_id;
  std::uint64_t pawn_structure_hash;
  union {
    char text[kInlineMove];
    struct {
      std::uint32_t game;    // index in the batch
      std::uint32_t offset;  // in the game's move texts
    } at;
  } move;
  std::uint16_t move_length;
  std::uint16_t move_number;
  std::uint16_t result;  // index in the batch's result texts
};

// An array filled once and sorted in place, in transparent huge pages
// where the system offers them: filling a few hundred megabytes then takes
// one page fault per 2 MB rather than one per 4 KB.
template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  LargeArray() = default;
  explicit LargeArray(std::size_t size) : size_(size) {
    if (size == 0) return;
    constexpr std::size_t kHugePage = 2u << 20;
    const std::size_t bytes = (size * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
    data_.reset(static_cast<T*>(std::aligned_alloc(kHugePage, bytes)));
    if (!data_) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    (void)::madvise(data_.get(), bytes, MADV_HUGEPAGE);  // a hint: without it the array works the same
#endif
  }
  T* begin() { return data_.get(); }
  T* end() { return data_.get() + size_; }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  std::span<const T> view() const { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> data_;
  std::size_t size_ = 0;
};

bool entry_before(const SortEntry& a, const SortEntry& b) {
  return std::tie(a.position_hash, a.game_id, a.move_number) < std::tie(b.position_hash, b.game_id, b.move_number);
}

std::uint64_t text_bytes(const GameRow& row) {
  std::uint64_t bytes = row.white.capacity() + row.black.capacity() + row.result.capacity() + row.moves.capacity();
  for (const auto* text : {&row.date, &row.event, &row.site, &row.round, &row.eco, &row.comments, &row.nags,
                           &row.variations, &row.opening_tags}) {
    if (*text) bytes += (*text)->capacity();
  }
  return bytes;
}

std::uint64_t memory_of(const PreparedGame& game) {
  std::uint64_t bytes = sizeof(PreparedGame) + text_bytes(game.row) + game.positions.capacity() * sizeof(PositionKey);
  if (game.move_texts) bytes += game.move_texts->capacity();
  if (game.result) bytes += game.result->capacity();
  return bytes;
}

// The games and positions of one batch, as added.
struct Batch {
  std::vector<PreparedGame> games;
  std::uint64_t memory = 0;     // what the games take, roughly
  std::uint64_t positions = 0;  // rows, in memory and in runs
  // Parts of the batch already moved to files (a batch too large for memory).
  std::vector<fs::path> game_runs;
  std::vector<fs::path> position_runs;

  bool empty() const { return games.empty() && game_runs.empty(); }
  void clear_games() {
    games = {};
    memory = 0;
  }
};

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
      if (!value.empty()) std::memcpy(cell.value.inlined.inlined, value.data(), value.size());
      return;
    }
    duckdb_vector_assign_string_element_len(vectors_[col], row, value.data(), value.size());
  }
  void null(std::size_t col, std::size_t row) {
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

std::size_t fill_games(std::span<const PreparedGame> games, duckdb_data_chunk output, std::uint64_t& cursor) {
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

// Positions in sorted order.
std::size_t fill_sorted_positions(const std::vector<PreparedGame>& games, const std::vector<std::string>& results,
                                  std::span<const SortEntry> order,
                                  duckdb_data_chunk output, std::uint64_t& cursor) {
  const std::size_t rows = std::min<std::uint64_t>(duckdb_vector_size(), order.size() - cursor);
  ChunkCells cells(output);
  for (std::size_t r = 0; r < rows; ++r) {
    const SortEntry& e = order[cursor + r];
    cells.set<std::uint64_t>(0, r, e.game_id);
    cells.set<std::uint16_t>(1, r, e.move_number);
    cells.set<std::uint64_t>(2, r, e.position_hash);
    cells.set<std::uint64_t>(3, r, e.pawn_structure_hash);
    if (e.move_length <= SortEntry::kInlineMove) {
      cells.text(4, r, std::string_view(e.move.text, e.move_length));
    } else {
      const PreparedGame& game = games[e.move.at.game];
      cells.text(4, r, game.move_text(PositionKey{0, 0, e.move.at.offset, e.move_length, 0}));
    }
    cells.text(5, r, results[e.result]);
  }
  cursor += rows;
  return rows;
}

// Positions in the order added; the cursor holds game << 32 | position.
std::size_t fill_positions_as_added(std::span<const PreparedGame> games, duckdb_data_chunk output,
                                    std::uint64_t& cursor) {
  std::uint64_t game = cursor >> 32;
  std::uint64_t position = cursor & 0xFFFF'FFFF;
  ChunkCells cells(output);
  std::size_t rows = 0;
  while (rows < duckdb_vector_size() && game < games.size()) {
    if (position >= games[game].positions.size()) {
      ++game;
      position = 0;
      continue;
    }
    cells.position(rows++, games[game], games[game].positions[position++]);
  }
  cursor = game << 32 | position;
  return rows;
}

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

void remove_files(const std::vector<fs::path>& files) {
  std::error_code ignored;
  for (const fs::path& file : files) fs::remove(file, ignored);
}

std::string file_list(const std::vector<fs::path>& files) {
  std::string list = "[";
  for (const fs::path& file : files) {
    if (list.size() > 1) list += ", ";
    list += duckdb::quote_literal(file.string());
  }
  return list + "]";
}

// A source of rows added for the statements of one scope.
class SourceLease {
 public:
  SourceLease(duckdb::TableSources& sources, duckdb::TableSources::Fill fill)
      : sources_(sources), id_(sources.add(std::move(fill))) {}
  ~SourceLease() { sources_.remove(id_); }
  SourceLease(const SourceLease&) = delete;
  SourceLease& operator=(const SourceLease&) = delete;
  std::string call(const char* function) const {
    return std::string(function) + "(" + std::to_string(id_) + "::UBIGINT)";
  }

 private:
  duckdb::TableSources& sources_;
  std::uint64_t id_;
};

}  // namespace

struct ImportBatchWriter::State {
  fs::path dir;
  fs::path staging;
  BeforeWrite before_write;
  std::uint64_t memory_budget;
  duckdb::TableSources sources;  // declared before the database that reads them
  // Each job's statements run on the job's own thread, reading one of our
  // sources: DuckDB's worker threads would only wait beside them, spinning.
  std::optional<duckdb::Database> database;
  // The sort of a batch that went to run files is DuckDB's own work, on
  // all processors: a database of its own, opened when first needed.
  std::optional<duckdb::Database> sort_database;
  std::mutex sort_database_mutex;
  std::shared_ptr<Batch> pending = std::make_shared<Batch>();
  std::shared_future<bool> last_published;     // whether the latest batch was published
  std::uint32_t next_number = 0;
  std::uint64_t next_run = 0;  // run files are written by the import's thread

  State(fs::path store, BeforeWrite hook, std::uint64_t budget)
      : dir(std::move(store)), staging(dir / kImportStagingName), before_write(std::move(hook)),
        memory_budget(budget) {
    std::promise<bool> nothing_before;
    nothing_before.set_value(true);
    last_published = nothing_before.get_future().share();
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

  static std::expected<void, StoreError> copy(duckdb::Connection& con, const std::string& select,
                                              const fs::path& target, std::uint64_t row_group_size,
                                              const char* compression) {
    std::string sql = "COPY (" + select + ") TO " + duckdb::quote_literal(target.string()) +
                      " (FORMAT PARQUET, COMPRESSION " + compression + ", ROW_GROUP_SIZE " +
                      std::to_string(row_group_size) + ")";
    if (auto copied = con.execute(sql); !copied) {
      std::error_code ignored;
      fs::remove(target, ignored);
      return std::unexpected(duck_error(copied.error()));
    }
    return {};
  }

  // Writes one file of a batch into the staging folder from `select`,
  // trying twice.
  std::expected<duckdb::Database*, StoreError> sorting_database() {
    std::lock_guard lock(sort_database_mutex);
    if (!sort_database) {
      const std::pair<std::string, std::string> options[] = {
          {"threads", std::to_string(std::max(1u, std::thread::hardware_concurrency()))},
          {"memory_limit", kWriterMemoryLimit},
          {"temp_directory", (staging / "spill").string()},
      };
      auto opened = duckdb::Database::open(":memory:", options);
      if (!opened) return std::unexpected(duck_error(opened.error()));
      sort_database.emplace(std::move(*opened));
    }
    return &*sort_database;
  }

  std::expected<fs::path, StoreError> write_file(duckdb::Database& db, std::uint32_t batch, ImportFileKind kind,
                                                 const std::string& select,
                                                 const fs::path& final_path, std::uint64_t row_group_size,
                                                 const char* reason) {
    const fs::path tmp = staging / (final_path.filename().string() + ".tmp");
    std::optional<StoreError> first;
    for (int attempt = 1; attempt <= 2; ++attempt) {
      std::optional<StoreError> failed;
      if (before_write) failed = before_write(batch, kind, attempt);
      if (!failed) {
        auto con = db.connect();
        auto written = con ? copy(*con, select, tmp, row_group_size, "ZSTD, COMPRESSION_LEVEL 3")
                           : std::expected<void, StoreError>(std::unexpected(duck_error(con.error())));
        if (written) {
          if (auto ec = util::sync_file(tmp)) failed = StoreError::io(ec);
          else return tmp;
        } else {
          failed = written.error();
        }
      }
      if (!first) first = failed;
    }
    return std::unexpected(StoreError::import_aborted(batch, 0, reason + first->display()));
  }

  // Moves the rows of a batch to run files: it no longer fits in memory.
  std::expected<void, StoreError> spill(Batch& batch) {
    if (batch.games.empty()) return {};
    const std::string number = std::to_string(next_run++);
    const fs::path games_run = staging / ("run_games_" + number + ".parquet");
    const fs::path positions_run = staging / ("run_positions_" + number + ".parquet");
    auto con = database->connect();
    if (!con) return std::unexpected(duck_error(con.error()));
    {
      SourceLease games(sources, [&batch](duckdb_data_chunk out, std::uint64_t& cursor) {
        return fill_games(batch.games, out, cursor);
      });
      if (auto done = copy(*con, "SELECT * FROM " + games.call(kGamesSource), games_run, kRunRowGroupSize,
                           "UNCOMPRESSED");
          !done) {
        return done;
      }
    }
    batch.game_runs.push_back(games_run);
    {
      SourceLease positions(sources, [&batch](duckdb_data_chunk out, std::uint64_t& cursor) {
        return fill_positions_as_added(batch.games, out, cursor);
      });
      if (auto done = copy(*con, "SELECT * FROM " + positions.call(kPositionsSource), positions_run,
                           kRunRowGroupSize, "UNCOMPRESSED");
          !done) {
        return done;
      }
    }
    batch.position_runs.push_back(positions_run);
    batch.clear_games();
    return {};
  }

  // The background job of one batch: both files into the staging folder,
  // then, once every earlier batch is published, into the store.
  std::expected<void, StoreError> write_batch(Batch& batch, std::uint32_t index, std::uint32_t number,
                                              std::shared_future<bool> previous, std::promise<bool>& published) {
    const bool from_runs = !batch.game_runs.empty();
    // The positions in file order (hash, game, ply), sorted on all cores;
    // each game's own list goes as its entries are made.
    LargeArray<SortEntry> order;
    std::vector<std::string> results;
    if (!from_runs) {
      order = LargeArray<SortEntry>(batch.positions);
      // Where each game's entries start, and its result's index.
      std::vector<std::size_t> first(batch.games.size() + 1, 0);
      std::vector<std::uint16_t> result_of(batch.games.size());
      for (std::size_t g = 0; g < batch.games.size(); ++g) {
        const PreparedGame& game = batch.games[g];
        first[g + 1] = first[g] + game.positions.size();
        const std::string& result = game.result_text();
        std::uint16_t slot = 0;
        while (slot < results.size() && results[slot] != result) ++slot;
        if (slot == results.size()) results.push_back(result);
        result_of[g] = slot;
      }
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, batch.games.size()),
                        [&](const tbb::blocked_range<std::size_t>& games) {
                          for (std::size_t g = games.begin(); g != games.end(); ++g) {
                            PreparedGame& game = batch.games[g];
                            std::size_t next = first[g];
                            for (const PositionKey& key : game.positions) {
                              SortEntry& e = order[next++];
                              e.position_hash = key.position_hash;
                              e.game_id = game.row.game_id;
                              e.pawn_structure_hash = key.pawn_structure_hash;
                              e.move_length = key.move_length;
                              e.move_number = key.move_number;
                              e.result = result_of[g];
                              if (key.move_length <= SortEntry::kInlineMove) {
                                std::memcpy(e.move.text, game.move_text(key).data(), key.move_length);
                              } else {
                                e.move.at = {static_cast<std::uint32_t>(g), key.move_offset};
                              }
                            }
                            std::vector<PositionKey>().swap(game.positions);
                          }
                        });
      tbb::parallel_sort(order.begin(), order.end(), entry_before);
    }

    std::vector<fs::path> written;
    auto discard = [&](StoreError error) -> std::expected<void, StoreError> {
      remove_files(written);
      published.set_value(false);
      return std::unexpected(std::move(error));
    };

    // A batch from run files is sorted by DuckDB on all processors (were
    // that database not to open, the one-thread database sorts it).
    duckdb::Database* db = &*database;
    if (from_runs) {
      if (auto sorting = sorting_database()) db = *sorting;
    }
    // The two files at once: each is written by DuckDB on one thread.
    auto write_games = [&]() -> std::expected<fs::path, StoreError> {
      SourceLease source(sources, [&batch](duckdb_data_chunk out, std::uint64_t& cursor) {
        return fill_games(batch.games, out, cursor);
      });
      const std::string select = from_runs ? "SELECT * FROM read_parquet(" + file_list(batch.game_runs) + ")"
                                           : "SELECT * FROM " + source.call(kGamesSource);
      return write_file(*db, index, ImportFileKind::Games, select, dir / "games" / main_games_file_name(number),
                        kGamesRowGroupSize, "Parquet write failed after retry: ");
    };
    std::future<std::expected<fs::path, StoreError>> games_job = std::async(std::launch::async, write_games);
    std::optional<std::expected<fs::path, StoreError>> positions_tmp;
    if (batch.positions > 0) {
      SourceLease source(sources, [&batch, &order, &results](duckdb_data_chunk out, std::uint64_t& cursor) {
        return fill_sorted_positions(batch.games, results, order.view(), out, cursor);
      });
      const std::string select =
          from_runs ? "SELECT * FROM read_parquet(" + file_list(batch.position_runs) + ")" + kPositionsOrder
                    : "SELECT * FROM " + source.call(kPositionsSource);
      positions_tmp = write_file(*db, index, ImportFileKind::Positions, select,
                                 dir / "positions" / main_positions_file_name(number), kImportPositionsRowGroupSize,
                                 "Positions Parquet write failed after retry: ");
    }
    std::expected<fs::path, StoreError> games_tmp = games_job.get();
    if (games_tmp) written.push_back(*games_tmp);
    if (positions_tmp && *positions_tmp) written.push_back(**positions_tmp);
    // Without its games file a batch stops here, and nothing of it is kept.
    if (!games_tmp) {
      previous.wait();
      return discard(games_tmp.error());
    }

    // In batch order: nothing of this batch is published when an earlier
    // one was not.
    if (!previous.get()) return discard(StoreError::import_aborted(index, 0, "an earlier batch failed"));
    if (auto done = publish_new_file(*games_tmp, dir / "games" / main_games_file_name(number)); !done) {
      return discard(done.error());
    }
    written.erase(written.begin());
    // The games file stays when the positions file could not be written.
    if (positions_tmp && !*positions_tmp) return discard(positions_tmp->error());
    if (positions_tmp) {
      if (auto done = publish_new_file(**positions_tmp, dir / "positions" / main_positions_file_name(number));
          !done) {
        return discard(done.error());
      }
    }
    published.set_value(true);
    return {};
  }
};

PreparedGame prepare_game(GameRow row, std::span<const std::pair<std::uint64_t, std::uint64_t>> hashes) {
  PreparedGame game;
  game.row = std::move(row);
  const std::string_view moves = game.row.moves;
  const std::size_t count = std::min<std::size_t>(hashes.size(), kMaxPositionsPerGame);
  game.positions.resize(count);
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    PositionKey& key = game.positions[i];
    key.position_hash = hashes[i].first;
    key.pawn_structure_hash = hashes[i].second;
    key.move_number = static_cast<std::uint16_t>(i);
    // The next token of the moves text, if any.
    if (at < moves.size()) {
      std::size_t end = moves.find(' ', at);
      if (end == std::string_view::npos) end = moves.size();
      key.move_offset = static_cast<std::uint32_t>(at);
      key.move_length = static_cast<std::uint16_t>(std::min<std::size_t>(end - at, kMaxMoveTextLength));
      at = end + 1;
    }
  }
  return game;
}

std::expected<PreparedGame, StoreError> prepare_game(GameRow row, std::span<const PositionRow> positions) {
  PreparedGame game;
  game.row = std::move(row);
  std::string texts;
  game.positions.reserve(positions.size());
  for (const PositionRow& position : positions) {
    if (position.next_move.size() > kMaxMoveTextLength) {
      return std::unexpected(StoreError::parquet_write("a move text of " + std::to_string(position.next_move.size()) +
                                                       " bytes is too long to store"));
    }
    if (texts.size() > std::numeric_limits<std::uint32_t>::max() - position.next_move.size()) {
      return std::unexpected(StoreError::parquet_write("the move texts of one game are too long to store"));
    }
    if (position.game_result != game.result_text()) {
      if (game.result) {
        return std::unexpected(StoreError::parquet_write("the positions of one game hold different results"));
      }
      game.result = position.game_result;
    }
    game.positions.push_back(PositionKey{position.position_hash, position.pawn_structure_hash,
                                         static_cast<std::uint32_t>(texts.size()),
                                         static_cast<std::uint16_t>(position.next_move.size()),
                                         position.move_number});
    texts += position.next_move;
  }
  game.move_texts = std::move(texts);
  return game;
}

ImportBatchWriter::ImportBatchWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

ImportBatchWriter::~ImportBatchWriter() {
  for (auto& job : in_flight_) job.done.wait();
  in_flight_.clear();
  if (!state_) return;
  fs::path staging = state_->staging;
  state_.reset();
  std::error_code ignored;
  fs::remove_all(staging, ignored);
}

std::expected<std::unique_ptr<ImportBatchWriter>, StoreError> ImportBatchWriter::create(const fs::path& store_dir,
                                                                                        BeforeWrite before_write,
                                                                                        std::uint64_t memory_budget) {
  const fs::path staging = store_dir / kImportStagingName;
  std::error_code ec;
  fs::remove_all(staging, ec);
  ec.clear();
  for (const fs::path& folder : {store_dir / "games", store_dir / "positions", staging}) {
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(StoreError::io(ec));
  }
  const std::pair<std::string, std::string> options[] = {
      {"threads", "1"},
      {"memory_limit", kWriterMemoryLimit},
      {"temp_directory", (staging / "spill").string()},
  };
  auto state = std::make_unique<State>(store_dir, std::move(before_write), memory_budget);
  auto database = duckdb::Database::open(":memory:", options);
  if (!database) return std::unexpected(duck_error(database.error()));
  state->database.emplace(std::move(*database));
  auto con = state->database->connect();
  if (!con) return std::unexpected(duck_error(con.error()));
  if (auto made = con->register_table_source(kGamesSource, kGamesNames, kGamesTypes, state->sources); !made) {
    return std::unexpected(duck_error(made.error()));
  }
  if (auto made = con->register_table_source(kPositionsSource, kPositionsNames, kPositionsTypes, state->sources);
      !made) {
    return std::unexpected(duck_error(made.error()));
  }
  state->next_number = next_main_file_number(store_dir);
  return std::unique_ptr<ImportBatchWriter>(new ImportBatchWriter(std::move(state)));
}

std::expected<void, StoreError> ImportBatchWriter::add_game(GameRow row, std::span<const PositionRow> positions) {
  auto game = prepare_game(std::move(row), positions);
  if (!game) return std::unexpected(game.error());
  return add_game(std::move(*game));
}

std::expected<void, StoreError> ImportBatchWriter::add_game(PreparedGame game) {
  State& s = *state_;
  Batch& batch = *s.pending;
  batch.memory += memory_of(game);
  batch.positions += game.positions.size();
  batch.games.push_back(std::move(game));
  ++pending_games_;
  // A batch may take half the budget; beyond that its rows go to files.
  if (batch.memory + batch.games.capacity() * sizeof(PreparedGame) > s.memory_budget / 2) {
    if (auto spilled = s.spill(batch); !spilled) return spilled;
  }
  return {};
}

std::expected<void, StoreError> ImportBatchWriter::submit_batch() {
  if (pending_games_ == 0) return {};
  State& s = *state_;
  std::shared_ptr<Batch> batch = std::exchange(s.pending, std::make_shared<Batch>());
  pending_games_ = 0;
  const std::uint64_t memory = batch->memory;
  auto in_flight_memory = [&] {
    std::uint64_t total = 0;
    for (const InFlight& job : in_flight_) total += job.memory;
    return total;
  };
  // Room for this batch: the oldest batches are waited for first, and the
  // ones already done are counted out; an earlier batch that failed ends the
  // import before another starts.
  std::optional<StoreError> failure;
  while (!failure && !in_flight_.empty() &&
         (in_flight_.size() >= max_batches_in_flight() ||
          in_flight_memory() + memory > s.memory_budget / 2 + s.memory_budget / 4 ||
          in_flight_.front().done.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
    if (auto done = retire_oldest(); !done) failure = done.error();
  }
  if (failure) {
    if (!batch->game_runs.empty()) {
      remove_files(batch->game_runs);
      remove_files(batch->position_runs);
    }
    return std::unexpected(*failure);
  }
  if (auto spilled = batch->game_runs.empty() ? std::expected<void, StoreError>{} : s.spill(*batch); !spilled) {
    remove_files(batch->game_runs);
    remove_files(batch->position_runs);
    return spilled;
  }
  const std::uint32_t index = batch_number_++;
  const std::uint32_t number = s.take_number();
  std::shared_future<bool> previous = s.last_published;
  auto published = std::make_shared<std::promise<bool>>();
  s.last_published = published->get_future().share();
  in_flight_.push_back({std::async(std::launch::async, [&s, batch, index, number, previous, published] {
    std::expected<void, StoreError> done;
    try {
      done = s.write_batch(*batch, index, number, previous, *published);
    } catch (const std::exception& thrown) {
      // Out of memory, say: the batch fails like a failed write, and the
      // batch after it learns so instead of waiting for it forever.
      try {
        published->set_value(false);
      } catch (const std::future_error&) {
        // already told
      }
      done = std::unexpected(StoreError::import_aborted(index, 0, std::string("Parquet write failed: ") + thrown.what()));
    }
    remove_files(batch->game_runs);
    remove_files(batch->position_runs);
    return done;
  }), memory});
  return {};
}

std::expected<void, StoreError> ImportBatchWriter::retire_oldest() {
  auto done = in_flight_.front().done.get();
  in_flight_.pop_front();
  return done;
}

std::expected<void, StoreError> ImportBatchWriter::wait() {
  std::optional<StoreError> failure;
  while (!in_flight_.empty()) {
    if (auto done = retire_oldest(); !done && !failure) failure = done.error();
  }
  if (failure) return std::unexpected(*failure);
  return {};
}

}  // namespace morvex::database
