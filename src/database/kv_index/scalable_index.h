#pragma once
// The on-disk position index: tier files built by compactions, sorted runs
// written by the write buffer, and tombstones that hide removed games.
//
// Searches read the tiers, the runs and the write buffer (a game saved a
// moment ago is found at once). A removal hides the game's entries that are
// older than it: those in the tiers and in runs numbered below the run that
// will take the game's next entries, so a game removed and added again (an
// update) shows only its new entries. A compaction drops hidden entries and
// lifts the tombstones it has dealt with.
//
// The completion marker lists every file with its length and checksum; an
// open that finds a file cut short, changed, missing or unlisted logs the
// file and discards the whole index, which the database then rebuilds from
// its games: a damaged file is never searched and never merged.
//
// Locks are taken in the order tombstones, tiers, runs; a search holds all
// three (shared) for its length, so that a finished compaction's swap of
// tiers and runs is seen whole or not at all.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "database/kv_index/compactor.h"
#include "database/kv_index/index_files.h"
#include "database/kv_index/position_index.h"
#include "database/kv_index/write_buffer.h"

namespace morvex::database::kv {

struct ScalableIndexConfig {
  std::uint64_t max_buffer_bytes = 67'108'864;
  std::uint64_t compaction_trigger = 32;
  bool use_offset_tables = true;
  // Called between the steps of a compaction (tests stop a process there).
  std::function<void(const char*)> compaction_step;
};

class ScalableIndex final : public PositionIndex {
 public:
  [[nodiscard]] static IndexResult<std::unique_ptr<ScalableIndex>> open(const std::filesystem::path& dir,
                                                                       ScalableIndexConfig config = {});
  ScalableIndex(const ScalableIndex&) = delete;  // owns files, a buffer and a thread
  ScalableIndex& operator=(const ScalableIndex&) = delete;
  ~ScalableIndex() override;

  IndexResult<void> search_position_into(std::uint64_t position_hash, std::uint64_t pawn_structure_hash,
                                         std::vector<PositionHit>& hits) override;
  IndexResult<std::vector<PositionHit>> search_pawn_structure(std::uint64_t pawn_structure_hash) override;
  IndexResult<void> add_game(std::uint64_t game_id, const GameHashList& hashes) override;
  IndexResult<void> remove_game(std::uint64_t game_id, const GameHashList& hashes) override;
  IndexResult<void> add_batch(const std::vector<GameHashes>& games) override;
  IndexResult<void> add_sorted_parts(std::vector<std::vector<IndexEntry>> parts) override;
  IndexResult<void> flush_if_full() override { return after_add(); }
  IndexResult<IndexStats> stats() override;
  IndexResult<void> clear() override;
  IndexResult<void> flush() override;
  IndexResult<void> finish_bulk_load() override;
  void begin_bulk_write() override;
  IndexResult<void> end_bulk_write() override;

  // Registered run files, in order.
  std::vector<std::filesystem::path> run_paths() const;
  bool has_tiers() const;
  // Blocks until the compactor has handled every request sent so far.
  void wait_for_compactions();

 private:
  struct Run {
    std::uint64_t number = 0;
    std::shared_ptr<SortedRun> reader;
  };

  ScalableIndex(std::filesystem::path dir, ScalableIndexConfig config);
  IndexResult<void> register_run(const std::filesystem::path& path, bool may_compact);
  // Writes the marker for the files now on disk, unless a merge left them
  // mixed; called with marker_mutex_ held.
  IndexResult<void> mark_complete();
  IndexResult<void> after_add();
  std::expected<void, IndexError> swap_after_merge(const MergeOutcome& outcome);
  template <class Keep>
  void collect_hits(std::vector<PositionHit>& hits, std::uint64_t position_hash, bool whole_runs, Keep keep);

  std::filesystem::path dir_;
  ScalableIndexConfig config_;
  std::mutex marker_mutex_;
  ChecksumCache checksums_;  // of the files the marker lists
  // Runs written during a bulk write without reaching the device yet.
  std::mutex unsynced_mutex_;
  bool bulk_write_ = false;
  std::vector<std::filesystem::path> unsynced_runs_;
  bool swap_unfinished_ = false;  // under marker_mutex_, see MergeHooks

  mutable std::shared_mutex tombstones_mutex_;
  Tombstones tombstones_;
  mutable std::shared_mutex tiers_mutex_;
  std::shared_ptr<const TierReader> tiers_;
  mutable std::shared_mutex runs_mutex_;
  std::vector<Run> runs_;

  std::unique_ptr<WriteBuffer> buffer_;
  // Last: stopped (and its queued work finished) before anything else goes.
  std::unique_ptr<IndexCompactor> compactor_;
};

}  // namespace morvex::database::kv
