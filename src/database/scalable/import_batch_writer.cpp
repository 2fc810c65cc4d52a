#include "database/scalable/import_batch_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/duckdb/connection.h"
#include "database/duckdb/sql_text.h"
#include "database/scalable/file_writers.h"
#include "database/scalable/import_batch_rows.h"
#include "database/scalable/migration.h"
#include "database/scalable/parquet_files.h"
#include "database/scalable/store_schema.h"
#include "util/atomic_file.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

// DuckDB's own memory: the row groups being encoded; a statement that needs
// more spills beyond it into the staging folder.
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
// Compression of the published files. A positions file is mostly random
// 64-bit hashes that no level shrinks much: level 1 gives a file about 3 %
// larger than level 3 for half the compression time, the largest single
// cost of writing it. The games files are small and compress better at
// the default level.
constexpr const char* kGamesCompression = "ZSTD, COMPRESSION_LEVEL 3";
constexpr const char* kPositionsCompression = "ZSTD, COMPRESSION_LEVEL 1";

StoreError duck_error(const duckdb::DuckError& error) { return StoreError::parquet_write(error.message); }

// The games and positions of one batch, as added.
struct Batch {
  std::vector<PreparedGame> games;
  std::uint64_t game_count = 0;  // in memory and in runs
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
  // A batch that went to run files is read back by DuckDB on all
  // processors: a database of its own, opened when first needed.
  std::optional<duckdb::Database> runs_database;
  std::mutex runs_database_mutex;
  std::shared_ptr<Batch> pending = std::make_shared<Batch>();
  std::shared_future<bool> last_published;     // whether the latest batch was published
  std::atomic<std::uint64_t> games_published{0};  // raised by each job as it publishes
  std::atomic<bool> abandoned{false};            // batches not yet published are dropped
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

  std::expected<duckdb::Database*, StoreError> database_for_runs() {
    std::lock_guard lock(runs_database_mutex);
    if (!runs_database) {
      const std::pair<std::string, std::string> options[] = {
          {"threads", std::to_string(std::max(1u, std::thread::hardware_concurrency()))},
          {"memory_limit", kWriterMemoryLimit},
          {"temp_directory", (staging / "spill").string()},
      };
      auto opened = duckdb::Database::open(":memory:", options);
      if (!opened) return std::unexpected(duck_error(opened.error()));
      runs_database.emplace(std::move(*opened));
    }
    return &*runs_database;
  }

  // Writes one file of a batch into the staging folder from `select`,
  // trying twice.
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
        const char* compression = kind == ImportFileKind::Games ? kGamesCompression : kPositionsCompression;
        auto written = con ? copy(*con, select, tmp, row_group_size, compression)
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

  // The two files of a batch in the staging folder, still under their
  // temporary names; a batch without positions has no positions file.
  struct StagedBatch {
    std::expected<fs::path, StoreError> games;
    std::optional<std::expected<fs::path, StoreError>> positions;
    std::uint64_t game_count = 0;
  };

  // Writes both files of a batch at once, each by DuckDB on one thread. A
  // batch from run files is read back by DuckDB on all processors (were
  // that database not to open, the one-thread database reads it). Either
  // way the positions go in the order the games were added, each game's in
  // ply order: run files hold them so, and DuckDB keeps the order of what it
  // copies.
  StagedBatch write_batch_files(Batch& batch, std::uint32_t index, std::uint32_t number) {
    const bool from_runs = !batch.game_runs.empty();
    duckdb::Database* db = &*database;
    if (from_runs) {
      if (auto all_threads = database_for_runs()) db = *all_threads;
    }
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
      SourceLease source(sources, [&batch](duckdb_data_chunk out, std::uint64_t& cursor) {
        return fill_positions_as_added(batch.games, out, cursor);
      });
      const std::string select = from_runs ? "SELECT * FROM read_parquet(" + file_list(batch.position_runs) + ")"
                                           : "SELECT * FROM " + source.call(kPositionsSource);
      positions_tmp = write_file(*db, index, ImportFileKind::Positions, select,
                                 dir / "positions" / main_positions_file_name(number), kImportPositionsRowGroupSize,
                                 "Positions Parquet write failed after retry: ");
    }
    return StagedBatch{games_job.get(), std::move(positions_tmp), batch.game_count};
  }

  // Moves the staged files of a batch into the store once every earlier
  // batch is published: nothing of this batch is published when an earlier
  // one was not. A batch's files are published together or not at all: a
  // games file without its positions would hold games that position search
  // never finds, so when the positions file could not be written (a full
  // disk) or moved in, the games file goes too. Tells the next batch through
  // `published` whether this one was.
  std::expected<void, StoreError> publish_batch(StagedBatch& staged, std::uint32_t index, std::uint32_t number,
                                                std::shared_future<bool> previous, std::promise<bool>& published) {
    std::vector<fs::path> written;
    if (staged.games) written.push_back(*staged.games);
    if (staged.positions && *staged.positions) written.push_back(**staged.positions);
    auto discard = [&](StoreError error) -> std::expected<void, StoreError> {
      remove_files(written);
      published.set_value(false);
      return std::unexpected(std::move(error));
    };
    if (!staged.games) {
      previous.wait();
      return discard(staged.games.error());
    }
    if (staged.positions && !*staged.positions) {
      previous.wait();
      return discard(staged.positions->error());
    }
    const bool earlier_published = previous.get();
    if (abandoned.load()) {
      // Dropped, not failed: the batch after it must not report an error.
      remove_files(written);
      published.set_value(false);
      return {};
    }
    if (!earlier_published) return discard(StoreError::import_aborted(index, 0, "an earlier batch failed"));
    const fs::path games_file = dir / "games" / main_games_file_name(number);
    if (auto done = publish_new_file(*staged.games, games_file); !done) return discard(done.error());
    written.front() = games_file;
    if (staged.positions) {
      if (auto done = publish_new_file(**staged.positions, dir / "positions" / main_positions_file_name(number));
          !done) {
        return discard(done.error());
      }
    }
    games_published.fetch_add(staged.game_count);
    published.set_value(true);
    return {};
  }

  // The background job of one batch: both files into the staging folder,
  // then into the store.
  std::expected<void, StoreError> write_batch(Batch& batch, std::uint32_t index, std::uint32_t number,
                                              std::shared_future<bool> previous, std::promise<bool>& published) {
    if (abandoned.load()) {
      // Nothing to write: the batch is dropped once the one before it ended.
      previous.wait();
      published.set_value(false);
      return {};
    }
    StagedBatch staged = write_batch_files(batch, index, number);
    return publish_batch(staged, index, number, std::move(previous), published);
  }
};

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
  ++batch.game_count;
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
  // The next batch is most likely as large as this one: room for its games
  // at once spares moving every game each time the list would grow.
  s.pending->games.reserve(batch->games.size());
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

std::uint64_t ImportBatchWriter::games_published() const { return state_->games_published.load(); }

void ImportBatchWriter::abandon_unpublished() { state_->abandoned.store(true); }

bool ImportBatchWriter::all_written_within(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (InFlight& job : in_flight_) {
    if (job.done.wait_until(until) != std::future_status::ready) return false;
  }
  return true;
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
