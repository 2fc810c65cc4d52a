#pragma once
// Compaction: folds the per-game delta files and the deletions file back
// into the main games and positions files.
//
// The live content of the store (the engine's `games` and `positions` views)
// is copied by DuckDB itself into Parquet files of a staging folder, games
// sorted by id and positions by game id and ply (the order of every
// positions file), without passing through program memory. The staging folders are then swapped in place of `games` and
// `positions`, and the delta files and tombstones that were folded in are
// removed.
//
// Crash safety: a journal ".compaction_journal" in the store folder names the
// phase and the delta files being folded in. `recover_compaction` (run by the
// store's open before anything reads the folder) rolls an unfinished run back
// (staging not yet complete) or finishes it (staging complete, swap under
// way or done), so a crash at any point loses no game and never shows a game
// twice. An ".old" folder is only removed once its replacement is in place.
//
// Runs on the thread that owns the store, with no query running on the
// store's own engine (the swap moves the folders its views read).

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "database/scalable/file_writers.h"  // next_delta_number, parse_delta_number, count_delta_files
#include "database/types/store_error.h"

namespace morvex::database {

inline constexpr std::uint32_t kCompactionMinDeltaFiles = 50;
inline constexpr std::uint64_t kCompactionMemoryBudgetMb = 512;
inline constexpr std::uint32_t kCompactionEngineMemoryMb = 2048;

inline constexpr const char* kCompactionStagingName = ".compaction_staging";
inline constexpr const char* kCompactionJournalName = ".compaction_journal";
inline constexpr const char* kGamesOldName = "games.old";
inline constexpr const char* kPositionsOldName = "positions.old";


// Removes every "games_delta_*.parquet" and "positions_delta_*.parquet" of
// `dir`/delta; other files stay. No delta folder: success. Io when the folder
// cannot be listed or a delta file cannot be removed (the others are still
// removed).
[[nodiscard]] std::expected<void, StoreError> remove_delta_files(const std::filesystem::path& dir);

// Removes `dir`/deletions.parquet; a missing file is success, a failed removal Io.
[[nodiscard]] std::expected<void, StoreError> remove_deletions_file(const std::filesystem::path& dir);

// What recover_compaction found and did.
enum class CompactionRecovery {
  Nothing,     // no trace of a compaction
  RolledBack,  // an unfinished run's staging files were discarded; the store is as before it
  Finished,    // a run whose new files were complete was carried to its end
};

// Puts a store folder left by an interrupted compaction back into a sound
// state. ScalableDatabase::open calls it first (before reading any file).
// Io when a needed move or removal fails (the journal then stays, and the
// next call tries again); leftovers it cannot place are left untouched.
[[nodiscard]] std::expected<CompactionRecovery, StoreError> recover_compaction(const std::filesystem::path& dir);

// Points of a run where a test can stop it as a crash would.
enum class CompactionStep {
  StagingWritten,       // staging files complete, journal says "swapping"
  GamesMovedAside,      // games -> games.old
  PositionsMovedAside,  // positions -> positions.old
  GamesMovedIn,         // staging games -> games
  PositionsMovedIn,     // staging positions -> positions (journal says "cleaning" next)
  CleaningStarted,      // journal says "cleaning"
  OldFoldersRemoved,
  DeltaFilesRemoved,
  DeletionsRemoved,
};

class Compactor {
 public:
  // A hook called after each step; returning false stops the run right
  // there, leaving the folder as a crash would (tests only).
  using StepHook = std::function<bool(CompactionStep)>;

  explicit Compactor(std::filesystem::path dir, std::uint32_t min_delta_files = kCompactionMinDeltaFiles)
      : dir_(std::move(dir)), min_delta_files_(min_delta_files) {}

  const std::filesystem::path& dir() const { return dir_; }
  std::uint32_t min_delta_files() const { return min_delta_files_; }

  // The games delta files of the store ("games_delta_*.parquet").
  std::uint32_t count_delta_files() const;

  // The whole compaction with `memory_budget_mb` setting the rows per output
  // file (games: max(10,000, budget bytes / 200); positions: max(100,000,
  // budget bytes / 40)). Finishes or rolls back an earlier interrupted run
  // first. On an error before the swap the store reads as before. Setting
  // `cancel` while the new files are written stops the run with Cancelled
  // and the store as before; once the swap has begun the run finishes.
  [[nodiscard]] std::expected<void, StoreError> compact(std::uint64_t memory_budget_mb,
                                                        const std::atomic<bool>* cancel = nullptr);

  // The entry point of ScalableDatabase::compact_if_needed: compacts when the
  // store has at least `min_delta_files` games delta files. True when it
  // compacted (the caller then restarts its delta numbering at 0 and
  // refreshes its views), false when there was nothing to do.
  [[nodiscard]] static std::expected<bool, StoreError> run(const std::filesystem::path& store_dir,
                                             std::uint64_t memory_budget_mb = kCompactionMemoryBudgetMb,
                                             std::uint32_t min_delta_files = kCompactionMinDeltaFiles,
                                             const std::atomic<bool>* cancel = nullptr);

  void set_step_hook(StepHook hook) { hook_ = std::move(hook); }

 private:
  std::filesystem::path dir_;
  std::uint32_t min_delta_files_ = kCompactionMinDeltaFiles;
  StepHook hook_;
};

}  // namespace morvex::database
