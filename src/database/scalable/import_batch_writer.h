#pragma once
// The writer of an import's batches.
//
// Games and their position rows are appended, as they are accepted, into
// tables of a DuckDB of the writer's own (a scratch file in the staging
// folder, under a memory limit); a full batch is then
// copied by DuckDB into one games file and one positions file (sorted by
// position hash, equal hashes in game and ply order) while the import goes
// on filling the next batch. So the program never holds a batch as rows,
// sorting and compression run on all cores, and parsing does not wait for
// the files.
//
// Files are written into the staging folder ".import_staging" of the store
// and published into `games` and `positions` under a number that no main
// file has; an existing main file is never replaced. Each file is written
// at most twice (one retry).
//
// Used by one thread (the import's), apart from its own background copy.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>

#include "database/scalable/position_row.h"
#include "database/types/game_row.h"
#include "database/types/store_error.h"

namespace morvex::database {

// Which file of a batch is being written.
enum class ImportFileKind { Games, Positions };

inline constexpr const char* kImportStagingName = ".import_staging";

class ImportBatchWriter {
 public:
  // Called before each attempt to write a file; an error fails that attempt.
  using BeforeWrite =
      std::function<std::optional<StoreError>(std::uint32_t batch_number, ImportFileKind kind, int attempt)>;

  // Clears a staging folder left by an earlier run (it only ever holds
  // unpublished copies) and opens the writer's DuckDB.
  static std::expected<std::unique_ptr<ImportBatchWriter>, StoreError> create(const std::filesystem::path& store_dir,
                                                                              BeforeWrite before_write = {});
  ~ImportBatchWriter();  // waits for a batch still being written; removes the staging folder
  ImportBatchWriter(const ImportBatchWriter&) = delete;  // owns a DuckDB and a background copy
  ImportBatchWriter& operator=(const ImportBatchWriter&) = delete;

  // Appends one accepted game and its position rows to the pending batch.
  std::expected<void, StoreError> add_game(const GameRow& row, std::span<const PositionRow> positions);
  std::uint64_t pending_games() const { return pending_games_; }

  // Starts writing the pending batch (nothing when it is empty), after the
  // batch before it is done; gives that earlier batch's error, if any.
  std::expected<void, StoreError> submit_batch();
  // Waits until every submitted batch is written; the first error.
  std::expected<void, StoreError> wait();

  std::uint32_t batches_submitted() const { return batch_number_; }

 private:
  struct State;
  explicit ImportBatchWriter(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
  std::uint64_t pending_games_ = 0;
  std::uint32_t batch_number_ = 0;
  std::optional<std::future<std::expected<void, StoreError>>> in_flight_;
};

}  // namespace morvex::database
