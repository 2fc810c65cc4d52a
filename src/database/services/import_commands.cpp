// ImportPgn, ImportFiles and BuildIndex: the long store-worker commands that
// fill a store and its position index. They are cancellable: a watcher
// thread moves cancel signals into the worker's flag while the work runs.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "database/scalable/import.h"
#include "database/scalable/store_recovery.h"
#include "database/services/import_progress_threads.h"
#include "database/services/worker_context.h"
#include "database/services/worker_log.h"

namespace morvex::database {

namespace {

using Clock = std::chrono::steady_clock;

// One progress thread over one import's progress channel. The import gets
// the sending end; finish() drops what is left of it and joins. A thread
// that failed counts as having seen no progress.
template <class Result>
class ProgressThread {
 public:
  template <class Body>
  explicit ProgressThread(Body body) {
    auto [sender, receiver] = util::make_channel<pgn::ImportProgress>();
    sender_ = std::move(sender);
    thread_ = std::thread([this, body = std::move(body), receiver = std::move(receiver)]() mutable {
      try {
        result_ = body(std::move(receiver));
      } catch (...) {
        result_.reset();
      }
    });
  }
  ~ProgressThread() { finish(); }
  ProgressThread(const ProgressThread&) = delete;  // owns a running thread
  ProgressThread& operator=(const ProgressThread&) = delete;

  // The sending end for the import (the import drops it when it returns).
  util::Sender<pgn::ImportProgress> take_sender() { return std::move(sender_); }

  std::optional<Result> finish() {
    sender_.close();
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  util::Sender<pgn::ImportProgress> sender_;
  std::optional<Result> result_;
  std::thread thread_;
};

// The games the `games` view shows now, after the store has taken in the
// files written beside it (views, next id, delta numbering); none when the
// engine cannot say.
std::optional<std::uint64_t> stored_game_count(ScalableDatabase& store) {
  if (!store.refresh_after_import()) return std::nullopt;
  auto count = store.engine().query_count("SELECT COUNT(*) FROM games");
  if (!count || *count < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*count);
}

// Games written by an import between two counts (0 when either is unknown).
std::uint64_t games_written(std::optional<std::uint64_t> before, std::optional<std::uint64_t> after) {
  if (!before || !after || *after < *before) return 0;
  return *after - *before;
}

// Views refreshed (by stored_game_count or refresh_after_import) and metadata.json
// saved with the added games; failures are not reported.
void book_keeping(ScalableDatabase& store, std::uint64_t games_added) {
  store.metadata().total_game_count += games_added;
  (void)store.metadata().save(store.dir());  // not reported, as said above
}

// Runs the import of one file on the worker thread with the watcher beside it.
std::expected<ImportSummary, StoreError> watched_import(WorkerContext& context, const std::filesystem::path& file,
                                                        std::uint64_t batch_size,
                                                        util::Sender<pgn::ImportProgress> progress) {
  auto config = ImportConfig::create(context.store.dir(), batch_size, context.cancel_flag);
  if (context.hooks.configure_import) context.hooks.configure_import(config);
  CancelWatch watch(context.cancel_receiver, *context.cancel_flag);
  auto result = import_pgn_file(config, file, context.store.bloom(), std::move(progress));
  watch.finish();
  return result;
}

std::string file_name_text(const std::filesystem::path& path) {
  return path.filename().string();  // bytes as they are; shown as text
}

}  // namespace

IndexProgressCallback index_progress_callback(WorkerContext& context) {
  return [&context](IndexBuildProgress progress) { context.send(WorkerEvent::IndexProgress{progress}); };
}

PositionsFiles positions_files_now(const WorkerContext& context) {
  return store_main_positions_files(context.store.dir());
}

void index_after_import(WorkerContext& context, const PositionsFiles& before) {
  ScalableDatabase& store = context.store;
  PositionsFiles added;
  for (std::filesystem::path& file : positions_files_now(context)) {
    if (!std::binary_search(before.begin(), before.end(), file)) added.push_back(std::move(file));
  }
  // Nothing new to find: a file imported again ends at once.
  if (added.empty()) return;
  auto indexed = store.index_imported_files(added, index_progress_callback(context));
  context.send(WorkerEvent::IndexRebuilt{std::move(indexed)});
}

void handle_import_pgn(WorkerContext& context, const WorkerCommand::ImportPgn& c) {
  ScalableDatabase& store = context.store;
  context.begin_cancellable();
  auto before = stored_game_count(store);
  const PositionsFiles files_before = positions_files_now(context);

  util::Sender<WorkerEvent> relay_events = context.events;
  ProgressThread<bool> relay([relay_events](util::Receiver<pgn::ImportProgress> items) mutable {
    import_progress_relay(std::move(items),
                          [&](const pgn::ImportProgress& p) { relay_events.send(WorkerEvent::ImportProgress{p}); });
    return true;
  });
  auto result = watched_import(context, c.path, c.batch_size, relay.take_sender());
  relay.finish();  // every ImportProgress goes before ImportComplete

  // A failed import may still have written whole batches: count what the
  // store holds now, so that the metadata and the index include them.
  std::uint64_t written = result ? result->games_imported : games_written(before, stored_game_count(store));
  if (result) (void)store.refresh_after_import();  // not reported; the next open refreshes the views
  if (result || written > 0) book_keeping(store, written);
  if (!result) {
    worker_log("[import] Import of " + c.path.string() + " failed after writing " + std::to_string(written) +
               " games: " + result.error().display());
    // Whatever stopped it (a write that failed, a file that could no longer
    // be read), the games written before are stored: the outcome says so.
    auto error = result.error();
    error.games_written = written;
    result = std::unexpected(std::move(error));
  }
  context.send(WorkerEvent::ImportComplete{std::move(result)});
  index_after_import(context, files_before);
}

void handle_import_files(WorkerContext& context, const WorkerCommand::ImportFiles& c) {
  ScalableDatabase& store = context.store;
  const auto start = Clock::now();
  WorkerEvent::ImportFilesComplete done;
  done.files_total = c.paths.size();
  if (c.paths.empty()) {
    done.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    context.send(std::move(done));
    return;
  }

  std::uint64_t bytes_total = 0;
  for (const auto& path : c.paths) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec) bytes_total += size;
  }
  context.begin_cancellable();
  std::uint64_t bytes_done = 0;
  auto before = stored_game_count(store);
  const PositionsFiles files_before = positions_files_now(context);

  for (std::size_t index = 0; index < c.paths.size(); ++index) {
    const auto& path = c.paths[index];
    const std::string name = file_name_text(path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || !std::ifstream(path, std::ios::binary).is_open()) {
      done.failed_files.push_back(name);
      done.failure_reasons.push_back(ec ? ec.message() : std::string("the file cannot be opened"));
      continue;
    }

    FilesProgressStart progress_start{
        .file_name = name,
        .start_time = start,
        .file_size = size,
        .bytes_before = bytes_done,
        .bytes_total = bytes_total,
        .games_before = done.games_imported,
        .duplicates_before = done.duplicates_skipped,
        .file_index = index,
        .files_total = c.paths.size(),
        .errors_before = done.error_count,
        .failed_so_far = done.failed_files.size(),
    };
    util::Sender<WorkerEvent> progress_events = context.events;
    ProgressThread<FilesProgressLast> aggregator(
        [progress_events, progress_start](util::Receiver<pgn::ImportProgress> items) mutable {
          return import_files_progress(
              std::move(items), [&](ImportFilesProgress p) { progress_events.send(std::move(p)); }, progress_start,
              [] { return Clock::now(); });
        });
    auto result = watched_import(context, path, c.batch_size, aggregator.take_sender());
    const FilesProgressLast last = aggregator.finish().value_or(FilesProgressLast{});

    auto after = stored_game_count(store);
    bool file_cancelled = false;
    if (result) {
      const std::uint64_t errors = result->errors.size();
      file_cancelled = result->cancelled;
      done.imported_files.push_back({name, result->games_imported, result->duplicates_skipped, errors,
                                     std::move(result->errors), std::move(result->warnings), std::nullopt});
      book_keeping(store, result->games_imported);
      done.games_imported += result->games_imported;
      done.duplicates_skipped += result->duplicates_skipped;
      done.error_count += errors;
      ++done.files_imported;
    } else {
      // Progress counts games read, not games stored: what a failed import
      // left behind is what the store gained.
      const std::uint64_t written = games_written(before, after);
      if (written > 0 || last.duplicates_skipped > 0) {
        // Stored in part: the file is listed with what it gave and why it stopped.
        done.imported_files.push_back(
            {name, written, last.duplicates_skipped, 0, {}, {}, result.error().display()});
        if (written > 0) book_keeping(store, written);
        done.games_imported += written;
        done.duplicates_skipped += last.duplicates_skipped;
        ++done.files_imported;
      } else {
        done.failed_files.push_back(name);
        done.failure_reasons.push_back(result.error().display());
      }
      worker_log("[import] Import of " + name + " failed after writing " + std::to_string(written) +
                 " games: " + result.error().display());
    }
    before = after;
    bytes_done += size;
    // A cancel that came once the last file was read through stopped nothing.
    const bool work_left = index + 1 < c.paths.size();
    if (file_cancelled || (work_left && context.cancel_flag->load())) {
      done.cancelled = true;
      break;
    }
  }

  // The games a cancelled run wrote are indexed too: they are stored, and a
  // position search must find them.
  index_after_import(context, files_before);
  done.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  context.send(std::move(done));
}

void handle_build_index(WorkerContext& context, const WorkerCommand::BuildIndex& c) {
  ScalableDatabase& store = context.store;
  context.begin_cancellable();
  worker_log("[index] BuildIndex command received, starting rebuild...");
  store.metadata().stats_summary_enabled = c.with_stats;
  // The rebuild follows the choice either way; only its persistence is lost.
  (void)store.metadata().save(store.dir());

  CancelWatch watch(context.cancel_receiver, *context.cancel_flag);
  auto rebuilt =
      store.rebuild_position_index(c.with_stats, context.cancel_flag.get(), index_progress_callback(context));
  watch.finish();

  if (rebuilt) {
    worker_log("[index] Rebuild complete: " + std::to_string(rebuilt->rows_indexed) +
               " rows indexed, stats_available=" + std::string(bool_text(rebuilt->stats_available)) +
               ", index_attached=true");
  } else {
    // A cancel at the first cancel point keeps the old index attached; say
    // what is true now rather than assume.
    worker_log("[index] Rebuild FAILED: " + rebuilt.error().display() +
               ", index_attached=" + std::string(bool_text(store.index_attached())));
  }
  context.send(WorkerEvent::IndexRebuilt{std::move(rebuilt)});
}

}  // namespace morvex::database
