#pragma once
// The compactor of an on-disk position index: one thread ("compactor") that
// merges sorted runs together with the current tier files into new tier
// files, leaving out removed games' entries, one request at a time.
//
// New tier files are written into "compacting" and flushed; then the
// completion marker is removed, the files are moved into place, the index is
// told (it swaps tiers and runs in one step), the merged runs are deleted and
// the marker is written again. An interruption anywhere leaves either the old
// set with its marker or no marker at all (the index is then rebuilt).

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "database/kv_index/index_files.h"
#include "database/kv_index/index_manifest.h"
#include "util/channel.h"

namespace morvex::database::kv {

// What a finished merge hands to the index, before the merged runs go.
struct MergeOutcome {
  std::vector<std::filesystem::path> merged_runs;
  Tombstones applied;  // the tombstones the merge read
  std::uint64_t highest_merged_run = 0;
};

struct MergeHooks {
  // A copy of the index's tombstones, taken at the start of a merge.
  std::function<Tombstones()> tombstones;
  // Called after the new tier files are in place; swaps the index's state.
  // An error stops the merge before the runs are deleted.
  std::function<std::expected<void, IndexError>(const MergeOutcome&)> swap;
  // Serialises the marker against the index's own marker writes.
  std::mutex* marker_mutex = nullptr;
  // Set (under the marker mutex) from the moment a merge removes the marker
  // to swap its files in until it writes the marker again: a merge that
  // fails in between leaves it set, and the index must then not write the
  // marker over a half-swapped set of files (the next open rebuilds).
  bool* swap_unfinished = nullptr;
  // Checksums of the index files already hashed, for the marker (may be
  // null: every file is hashed).
  ChecksumCache* checksums = nullptr;
  // Called between the steps of a merge (tests stop a process there).
  std::function<void(const char*)> step;
  // Tier-1 pairs (pawn hash, position hash) held in memory while tier 2 is
  // written; more go through sorted files in the staging folder, so a merge
  // needs about 16 bytes times this whatever the size of the index. The
  // default (512 MiB) keeps an index of half a million games off the disk:
  // scratch files cost writes, and deleting them again is slow on devices
  // that discard freed blocks.
  std::size_t pawn_pairs_in_memory = kDefaultPawnPairsInMemory;
  static constexpr std::size_t kDefaultPawnPairsInMemory = std::size_t{1} << 25;
  // Parts a merge is cut into by position hash, merged side by side; 0
  // chooses by size and processor count.
  std::size_t merge_parts = 0;
};

// Merges the runs and the tier files of `index_dir`. With `write_marker`,
// the completion marker is written even when there is nothing to merge.
[[nodiscard]] std::expected<void, IndexError> merge_runs(const std::filesystem::path& index_dir,
                                                         const std::vector<std::filesystem::path>& runs,
                                                         bool write_marker, const MergeHooks& hooks);

class IndexCompactor {
 public:
  static constexpr std::uint64_t kDefaultTrigger = 32;

  // Starts the thread; an error when the thread cannot be started.
  [[nodiscard]] static std::expected<std::unique_ptr<IndexCompactor>, std::string> start(
      std::filesystem::path index_dir, MergeHooks hooks, std::uint64_t trigger = kDefaultTrigger);
  IndexCompactor(const IndexCompactor&) = delete;  // owns the thread
  IndexCompactor& operator=(const IndexCompactor&) = delete;
  // Finishes every queued request, then ends the thread.
  ~IndexCompactor();

  // Asks for a merge of `runs` when there are more than the trigger and no
  // merge asked for this way is still pending. True when a request was sent.
  bool maybe_compact(std::vector<std::filesystem::path> runs);
  // Merges every run file of the runs folder and writes the marker; returns
  // that merge's result once it (and everything queued before it) is done.
  [[nodiscard]] std::expected<void, IndexError> compact_all_and_wait();
  // Blocks until every request sent so far has been handled.
  void wait_idle();

 private:
  struct Request {
    std::vector<std::filesystem::path> runs;
    bool all = false;
    bool stop = false;
    std::shared_ptr<std::promise<std::expected<void, IndexError>>> done;
  };
  IndexCompactor(std::filesystem::path index_dir, MergeHooks hooks, std::uint64_t trigger);
  void run(util::Receiver<Request> requests);

  std::filesystem::path index_dir_;
  MergeHooks hooks_;
  std::uint64_t trigger_;
  util::Sender<Request> sender_;
  std::atomic<bool> pending_{false};
  std::thread thread_;
};

}  // namespace morvex::database::kv
