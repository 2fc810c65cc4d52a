#pragma once
// The writer of an import's batches.
//
// Accepted games come as prepared games (prepared_game.h). A full batch is
// handed to a background job that has DuckDB write one games file and one
// positions file straight from the program's arrays, so no row is copied
// into a table first; both hold the games in the order added, the
// positions of each game in ply order. Several batches are written at once,
// each on its own thread, within a memory budget; a batch larger than its
// share of memory is moved to run files in the staging folder as it fills,
// and DuckDB copies those, in the same order, when the batch is written.
//
// Files are written into the staging folder ".import_staging" of the store
// and published into `games` and `positions` under a number that no main
// file has, in batch order: a batch is published only after every batch
// before it was, so a failed batch leaves no later batch behind it. An
// existing main file is never replaced. Each file is written at most twice
// (one retry).
//
// Used by one thread (the import's), apart from its own background jobs.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/scalable/prepared_game.h"
#include "database/types/position_row.h"
#include "database/types/store_row.h"
#include "database/types/store_error.h"

namespace morvex::database {

// Which file of a batch is being written.
enum class ImportFileKind { Games, Positions };

inline constexpr const char* kImportStagingName = ".import_staging";

class ImportBatchWriter {
 public:
  // Called before each attempt to write a file, on the writer's own threads (the
  // two files of a batch are written at once); an error fails that attempt.
  using BeforeWrite =
      std::function<std::optional<StoreError>(std::uint32_t batch_number, ImportFileKind kind, int attempt)>;

  // Memory for the pending batch and the batches being written; a pending
  // batch above half of it goes to run files.
  static constexpr std::uint64_t kDefaultMemoryBudget = 1'280ull << 20;

  // Clears a staging folder left by an earlier run (it only ever holds
  // unpublished copies) and opens the writer's DuckDB.
  [[nodiscard]] static std::expected<std::unique_ptr<ImportBatchWriter>, StoreError> create(
      const std::filesystem::path& store_dir, BeforeWrite before_write = {},
      std::uint64_t memory_budget = kDefaultMemoryBudget);
  ~ImportBatchWriter();  // waits for the batches being written; removes the staging folder
  ImportBatchWriter(const ImportBatchWriter&) = delete;  // owns a DuckDB and a background copy
  ImportBatchWriter& operator=(const ImportBatchWriter&) = delete;

  // Appends one accepted game and its position rows to the pending batch.
  [[nodiscard]] std::expected<void, StoreError> add_game(GameRow row, std::span<const PositionRow> positions);
  [[nodiscard]] std::expected<void, StoreError> add_game(PreparedGame game);
  std::uint64_t pending_games() const { return pending_games_; }

  // Starts writing the pending batch (nothing when it is empty), waiting
  // first while too many batches or too much memory are in flight; gives the
  // error of an earlier batch, if one failed.
  [[nodiscard]] std::expected<void, StoreError> submit_batch();
  // Waits until every submitted batch is written; the first error.
  [[nodiscard]] std::expected<void, StoreError> wait();

  std::uint32_t batches_submitted() const { return batch_number_; }
  // Games of the batches published into the store so far (their files are
  // in `games` and `positions`); read from any thread.
  std::uint64_t games_published() const;
  // Drops every batch not yet published (a cancel): its files are written
  // no further and never moved into the store, without an error; the
  // batches published stay. Read from any thread.
  void abandon_unpublished();
  // Waits at most `limit` for the batches being written; true when every
  // one has ended (wait() then returns at once with their outcome).
  bool all_written_within(std::chrono::milliseconds limit);

 private:
  struct State;
  explicit ImportBatchWriter(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
  std::uint64_t pending_games_ = 0;
  std::uint32_t batch_number_ = 0;
  // The batches being written, oldest first, with the memory each holds.
  struct InFlight {
    std::future<std::expected<void, StoreError>> done;
    std::uint64_t memory = 0;
  };
  std::deque<InFlight> in_flight_;

  // Waits for the oldest batch being written; its error, if any.
  [[nodiscard]] std::expected<void, StoreError> retire_oldest();
};

}  // namespace morvex::database
