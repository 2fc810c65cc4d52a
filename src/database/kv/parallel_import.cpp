// The parallel PGN import: blocks of whole games read in file order, parsed,
// hashed and encoded on the thread pool, committed in file order in batches.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <tbb/enumerable_thread_specific.h>
#include <tbb/info.h>
#include <tbb/parallel_pipeline.h>

#include "database/kv/worker_imports.h"
#include "game/record_codec.h"
#include "pgn/game_record_builder.h"
#include "database/types/store_error.h"
#include "pgn/pgn_blocks.h"
#include "pgn/pgn_reader.h"
#include "util/utf8.h"

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::seconds(1);
constexpr auto kRateWindow = std::chrono::seconds(5);
constexpr auto kEstimateWait = std::chrono::seconds(5);

// One block's games, ready to store, and its refused games. The index
// entries of the games are sorted here, on the thread that parsed them,
// with game ids counted from 0 in the block.
struct ParsedBlock {
  std::vector<Database::EncodedGame> games;
  std::vector<IndexEntry> entries;
  std::vector<pgn::RejectedGame> rejected;
  std::vector<pgn::ImportWarning> warnings;  // of the games kept
  std::uint64_t seen = 0;  // games begun in the block
  std::uint64_t bytes = 0;
};

// `unsorted` is the parsing thread's array for the entries before they are
// sorted into the block: kept from block to block, its memory is not
// faulted in again for each block.
ParsedBlock parse_block(const pgn::PgnTextBlock& block_text, const chess::ZobristKeys& keys,
                        std::vector<IndexEntry>& unsorted) {
  const std::string& text = block_text.text;
  ParsedBlock block;
  block.bytes = text.size();
  SanNumbering sans;
  bool sans_full = false;
  // About one position in eight bytes of PGN or fewer (fewer with long
  // headers or comments): reserved, the array is not copied while it grows.
  unsorted.clear();
  unsorted.reserve(text.size() / 8);
  pgn::GameRecordBuilder builder(0);
  // The builder hashes the positions while it checks the moves, so they are
  // replayed once.
  builder.hash_positions(keys);
  builder.set_game_sink([&](game::GameRecord&& record) {
    Database::EncodedGame game;
    const std::vector<chess::PositionHashPair>& hashes = builder.position_hashes();
    auto bytes = game::encode_game_record(record);
    if (!bytes) {
      block.rejected.push_back({bytes.error().display(), std::nullopt, 0, builder.game_number()});
      return;
    }
    const std::uint64_t local_id = block.games.size();
    for (std::size_t ply = 0; ply < hashes.size(); ++ply) {
      unsorted.push_back({hashes[ply].first, hashes[ply].second, local_id, static_cast<std::uint16_t>(ply)});
    }
    game.bytes = std::move(*bytes);
    game.metadata = std::move(record.metadata);
    game.moves.reserve(record.moves.size());
    for (const std::string& san : record.moves) {
      const auto number = sans_full ? std::nullopt : sans.number(san);
      if (!number) {
        sans_full = true;
        break;
      }
      game.moves.push_back(*number);
    }
    block.games.push_back(std::move(game));
  });
  // Bytes that are not UTF-8 are read as U+FFFD rather than refusing the block.
  if (util::is_valid_utf8(text)) {
    pgn::read_pgn(text, builder, block_text.first_line);
  } else {
    pgn::read_pgn(util::utf8_lossy(text), builder, block_text.first_line);
  }
  block.seen = builder.game_number();
  pgn::ParsedPgn parsed = std::move(builder).finish();
  for (pgn::RejectedGame& r : parsed.rejected) block.rejected.push_back(std::move(r));
  std::stable_sort(block.rejected.begin(), block.rejected.end(),
                   [](const auto& a, const auto& b) { return a.game_number < b.game_number; });
  // A game refused after it was read (its record could not be encoded)
  // keeps no warnings.
  std::vector<std::uint64_t> refused;
  for (const pgn::RejectedGame& r : block.rejected) refused.push_back(r.game_number);
  for (pgn::ImportWarning& w : parsed.warnings) {
    if (!std::binary_search(refused.begin(), refused.end(), w.game_number)) block.warnings.push_back(std::move(w));
  }
  block.entries = sorted_entries(unsorted);
  // A block with more distinct texts than the move table can number leaves
  // its games without texts: the table is then given up, as it would be.
  if (!sans_full) {
    auto texts = std::make_shared<const std::vector<std::string>>(std::move(sans).take_texts());
    for (Database::EncodedGame& game : block.games) game.sans = texts;
  }
  return block;
}

// Games written to the store and waiting to be indexed, from id `first` on.
struct StoredBatch {
  std::uint64_t first = 0;
  Database::EncodedBatch batch;
};

// Moves the entries of the block's games [from, end) into `out`, numbered
// from `first` on (game `from` becomes `first`), and keeps the later games'
// entries in `entries` (the earlier ones were taken before). Both keep
// their order, so each stays sorted.
void take_entries(std::vector<IndexEntry>& entries, std::uint64_t from, std::uint64_t end, bool rest_of_block,
                  std::uint64_t first, std::vector<std::vector<IndexEntry>>& out) {
  std::vector<IndexEntry> taken;
  if (rest_of_block) {
    taken = std::move(entries);
    entries = {};
  } else {
    // The smaller side is copied out and the larger one closed up in place,
    // so that no more new memory is touched than the smaller side needs.
    const auto is_taken = [end](const IndexEntry& e) { return e.game_id < end; };
    const auto taken_count = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), is_taken));
    const bool copy_taken = taken_count <= entries.size() - taken_count;
    std::vector<IndexEntry> copied;
    copied.reserve(copy_taken ? taken_count : entries.size() - taken_count);
    std::size_t kept = 0;
    for (const IndexEntry& e : entries) {
      if (is_taken(e) == copy_taken) {
        copied.push_back(e);
      } else {
        entries[kept++] = e;
      }
    }
    entries.resize(kept);
    if (copy_taken) {
      taken = std::move(copied);
    } else {
      taken = std::move(entries);
      entries = std::move(copied);
    }
  }
  for (IndexEntry& e : taken) e.game_id = e.game_id - from + first;
  if (!taken.empty()) out.push_back(std::move(taken));
}

// The first failure of an import, set from any stage of its pipeline.
class Failure {
 public:
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    if (!text_) text_ = std::move(text);
    failed_ = true;
  }
  bool any() const { return failed_.load(); }
  std::optional<std::string> text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  std::atomic<bool> failed_{false};
};

// Hands the memory that freed games left in the allocator's per-thread
// pools back to the system, and the index entry arrays kept for reuse.
// Blocks are parsed on every pool thread and freed on another, so the pools
// keep hundreds of megabytes that no live object uses. Done once the blocks
// are all read, before the index's final merge needs memory of its own: done
// after every run instead, the pages given back were faulted in again by
// the next blocks, at more cost than the whole sort of their entries.
void release_free_memory() {
  release_entry_arrays();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Samples of (time, games) over the last five seconds.
class RateWindow {
 public:
  double add(Clock::time_point now, std::uint64_t games) {
    samples_.emplace_back(now, games);
    while (samples_.size() > 1 && now - samples_.front().first > kRateWindow) samples_.pop_front();
    if (samples_.size() < 2) return 0;
    const double seconds = std::chrono::duration<double>(samples_.back().first - samples_.front().first).count();
    if (seconds <= 0) return 0;
    return static_cast<double>(samples_.back().second - samples_.front().second) / seconds;
  }

 private:
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

}  // namespace

std::optional<std::uint64_t> estimate_game_count(const fs::path& path) {
  auto promise = std::make_shared<std::promise<pgn::PgnGameCount>>();
  auto future = promise->get_future();
  // Detached: a count still running after the wait finishes by itself and is
  // thrown away.
  std::thread([path, promise] {
    promise->set_value(pgn::count_pgn_games(path, std::chrono::hours(24), 1 << 16));
  }).detach();
  if (future.wait_for(kEstimateWait) != std::future_status::ready) return std::nullopt;
  const pgn::PgnGameCount counted = future.get();
  if (!counted.complete) return std::nullopt;
  return counted.count;
}

std::expected<ParallelImportSummary, DbError> run_parallel_import(Database& db, const std::vector<fs::path>& paths,
                                                                  const LoaderConfig& requested,
                                                                  util::Sender<DbResponse>& progress) {
  const LoaderConfig config = requested.sanitized();
  ParallelImportSummary summary;
  auto cancelled = [&] { return config.cancel && config.cancel->load(); };
  // The counts come first: they decide where the index must live.
  std::vector<std::optional<std::uint64_t>> estimates;
  std::uint64_t incoming = 0;
  for (const fs::path& path : paths) {
    estimates.push_back(cancelled() ? std::nullopt : estimate_game_count(path));
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(path, ec);
    incoming += estimates.back().value_or(ec ? 0 : bytes / 1000);
  }
  if (auto prepared = db.prepare_index_for(incoming); !prepared) return std::unexpected(prepared.error());
  if (auto begun = db.begin_bulk_index(); !begun) return std::unexpected(begun.error());
  auto fail = [&](std::string cause) {
    // What was committed stays stored and indexed as far as it got.
    release_free_memory();
    (void)db.end_bulk_index(false);
    return std::unexpected(DbError::database("Parallel load failed: " + std::move(cause)));
  };

  const std::size_t threads = std::max<std::size_t>(1, static_cast<std::size_t>(tbb::info::default_concurrency()));
  tbb::enumerable_thread_specific<std::vector<IndexEntry>> unsorted_entries;
  for (std::size_t file_index = 0; file_index < paths.size(); ++file_index) {
    if (cancelled()) {
      summary.cancelled = true;
      break;
    }
    const fs::path& path = paths[file_index];
    const std::optional<std::uint64_t> estimate = estimates[file_index];
    auto reader = pgn::PgnBlockReader::open(path, static_cast<std::size_t>(config.block_size));
    if (!reader) return fail(database::StoreError::io(reader.error()).display());

    Database::EncodedBatch batch;
    std::vector<ParallelImportError> errors;
    std::vector<FileImportWarning> warnings;
    // Games stored and indexed; a batch is stored by one stage and indexed by
    // the next, so one batch is written while the one before it is indexed.
    std::atomic<std::uint64_t> committed = 0;
    std::uint64_t seen_before = 0;
    Failure failure;
    RateWindow rate;
    Clock::time_point last_progress = Clock::now();
    auto send_progress = [&](std::uint64_t processed, bool final) {
      const Clock::time_point now = Clock::now();
      ParallelImportStatus status;
      status.estimated_total = estimate;
      status.current_file = path;
      status.games_processed = processed;
      status.error_count = errors.size();
      status.games_per_second = rate.add(now, processed);
      status.files_done = file_index;
      status.files_total = paths.size();
      if (!final && estimate && status.games_per_second > 0 && *estimate > processed) {
        status.eta_seconds = static_cast<double>(*estimate - processed) / status.games_per_second;
      }
      (void)progress.send(DbResponse::ParallelImportProgress{status});
      last_progress = now;
    };
    // Writes the full batch to the store; it then waits in `stored` to be
    // indexed.
    auto store = [&](std::vector<StoredBatch>& stored) -> bool {
      if (batch.games.empty()) return true;
      auto first = db.write_encoded_games(batch);
      if (!first) {
        failure.set(first.error().display());
        return false;
      }
      stored.push_back({*first, std::move(batch)});
      batch = {};
      return true;
    };
    auto index = [&](std::vector<StoredBatch>& stored) {
      for (StoredBatch& b : stored) {
        if (failure.any()) return;
        if (auto indexed = db.index_stored_games(b.first, b.batch); !indexed) {
          failure.set(indexed.error().display());
          return;
        }
        committed += b.batch.games.size();
      }
    };
    // Writes the position index's buffer as a run when it is full: a stage
    // of its own, so that the next batches are indexed while the run is
    // written and flushed to the device.
    auto flush = [&] {
      if (failure.any()) return;
      if (auto flushed = db.flush_full_index(); !flushed) failure.set(flushed.error().display());
    };

    // Blocks in flight: two per thread, as the three serial stages wait on
    // the disk (a store commit, a run's flush) while holding theirs, and the
    // parsing threads must not run out of blocks meanwhile.
    tbb::parallel_pipeline(
        2 * threads + 2,
        tbb::make_filter<void, std::shared_ptr<pgn::PgnTextBlock>>(
            tbb::filter_mode::serial_in_order,
            [&](tbb::flow_control& control) -> std::shared_ptr<pgn::PgnTextBlock> {
              // Cancel is read between blocks: what was read is committed.
              if (failure.any() || cancelled()) {
                if (cancelled()) summary.cancelled = true;
                control.stop();
                return nullptr;
              }
              auto block = reader->next();
              if (!block) {
                failure.set(database::StoreError::io(block.error()).display());
                control.stop();
                return nullptr;
              }
              if (block->empty()) {
                control.stop();
                return nullptr;
              }
              return std::make_shared<pgn::PgnTextBlock>(pgn::PgnTextBlock{std::move(*block), reader->first_line()});
            }) &
            tbb::make_filter<std::shared_ptr<pgn::PgnTextBlock>, std::shared_ptr<ParsedBlock>>(
                tbb::filter_mode::parallel,
                [&](std::shared_ptr<pgn::PgnTextBlock> text) {
                  return std::make_shared<ParsedBlock>(parse_block(*text, db.keys(), unsorted_entries.local()));
                }) &
            tbb::make_filter<std::shared_ptr<ParsedBlock>, std::shared_ptr<std::vector<StoredBatch>>>(
                tbb::filter_mode::serial_in_order,
                [&](std::shared_ptr<ParsedBlock> block) {
                  auto stored = std::make_shared<std::vector<StoredBatch>>();
                  if (failure.any()) return stored;
                  const std::uint64_t games = block->games.size();
                  for (std::uint64_t from = 0; from < games;) {
                    const std::uint64_t end =
                        std::min<std::uint64_t>(games, from + (config.batch_size - batch.games.size()));
                    take_entries(block->entries, from, end, end == games, batch.games.size(), batch.entries);
                    for (std::uint64_t i = from; i < end; ++i) batch.games.push_back(std::move(block->games[i]));
                    from = end;
                    if (batch.games.size() >= config.batch_size && !store(*stored)) return stored;
                  }
                  for (pgn::RejectedGame& r : block->rejected) {
                    errors.push_back({path, std::move(r.message), seen_before + r.game_number});
                  }
                  for (pgn::ImportWarning& w : block->warnings) {
                    w.game_number += seen_before;
                    warnings.push_back({path, std::move(w)});
                  }
                  seen_before += block->seen;
                  if (Clock::now() - last_progress >= kProgressInterval) {
                    std::uint64_t waiting = batch.games.size();
                    for (const StoredBatch& b : *stored) waiting += b.batch.games.size();
                    send_progress(committed + waiting, false);
                  }
                  return stored;
                }) &
            tbb::make_filter<std::shared_ptr<std::vector<StoredBatch>>, bool>(
                tbb::filter_mode::serial_in_order,
                [&](std::shared_ptr<std::vector<StoredBatch>> stored) {
                  index(*stored);
                  return !stored->empty();
                }) &
            tbb::make_filter<bool, void>(tbb::filter_mode::serial_in_order, [&](bool indexed) {
              if (indexed) flush();
            }));
    if (!failure.any()) {
      std::vector<StoredBatch> last;
      if (store(last)) index(last);
    }
    if (auto failed = failure.text()) return fail(*failed);
    send_progress(committed, true);
    summary.games_imported += committed;
    summary.errors.insert(summary.errors.end(), std::make_move_iterator(errors.begin()),
                          std::make_move_iterator(errors.end()));
    summary.warnings.insert(summary.warnings.end(), std::make_move_iterator(warnings.begin()),
                            std::make_move_iterator(warnings.end()));
  }
  db.invalidate_listing();
  release_free_memory();
  // A cancelled import leaves its runs for later merges; a finished one
  // merges everything, so searches read the tier files alone.
  if (auto ended = db.end_bulk_index(!summary.cancelled); !ended) {
    return std::unexpected(DbError::database("Parallel load failed: " + ended.error().display()));
  }
  return summary;
}

}  // namespace morvex::database::kv
