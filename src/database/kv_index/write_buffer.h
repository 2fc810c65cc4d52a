#pragma once
// The index entries added since the last run was written, in memory, split
// into shards so that pool threads adding at once rarely share a lock. A
// shard keeps the added batches as they came (a large batch is moved in, not
// copied). A flush drains every shard, sorts each batch not added sorted on
// the thread pool and writes them merged as the next sorted run file (through a ".tmp" name,
// flushed, then renamed), so the entries are never copied into one array.
// Only one flush writes at a time; another flush asked for meanwhile returns
// at once with nothing.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "database/kv_index/index_files.h"

namespace morvex::database::kv {

class WriteBuffer {
 public:
  // Runs are numbered from `first_run_number` on, so a reopened index never
  // writes over a run it still holds.
  WriteBuffer(std::filesystem::path index_dir, std::uint64_t max_bytes, std::size_t shards,
              std::uint64_t first_run_number);
  WriteBuffer(const WriteBuffer&) = delete;  // owns its shards' locks
  WriteBuffer& operator=(const WriteBuffer&) = delete;

  void add_batch(std::vector<IndexEntry> entries);
  // Entries already in run order (entry_less): kept as a part of their own,
  // which a flush merges without sorting.
  void add_sorted(std::vector<IndexEntry> entries);
  // A new run's path when the buffer held at least the limit (or, for
  // flush, anything) and no other flush was running; nothing otherwise. A
  // failed write keeps the entries buffered and returns the error.
  [[nodiscard]] std::expected<std::optional<std::filesystem::path>, IndexError> flush_if_full();
  [[nodiscard]] std::expected<std::optional<std::filesystem::path>, IndexError> flush();
  // Drops the buffered entries of a game and returns the number of the first
  // run that can hold entries added from now on.
  std::uint64_t drop_game(std::uint64_t game_id);
  void clear();
  std::uint64_t buffered_bytes() const;
  // Whether a run is flushed to the device before it is renamed into place
  // (the default); a bulk write turns it off.
  void set_sync_runs(bool sync) { sync_runs_ = sync; }
  // Runs f(entry) for every buffered entry, one shard locked at a time.
  template <class F>
  void for_each(F&& f) {
    for (Shard& shard : shards_) {
      std::lock_guard lock(shard.mutex);
      for (const Part& part : shard.parts) {
        for (const IndexEntry& e : part.entries) f(e);
      }
    }
  }
  std::uint64_t next_run_number() const { return next_run_.load(); }

 private:
  std::expected<std::optional<std::filesystem::path>, IndexError> flush_when(bool only_when_full);
  void add_part(std::vector<IndexEntry> entries, bool sorted);
  std::size_t shard_of_caller() const;

  // Small unsorted batches are appended to the last unsorted part, so that
  // adding one game at a time does not make a part per game.
  static constexpr std::size_t kSmallPart = 1 << 16;
  struct Part {
    std::vector<IndexEntry> entries;
    bool sorted = false;
  };
  struct Shard {
    std::mutex mutex;
    std::vector<Part> parts;
  };
  std::filesystem::path runs_dir_;
  std::uint64_t max_bytes_;
  std::vector<Shard> shards_;
  mutable std::mutex state_mutex_;
  std::uint64_t total_bytes_ = 0;
  bool flushing_ = false;
  std::atomic<bool> sync_runs_{true};
  std::atomic<std::uint64_t> next_run_;
};

}  // namespace morvex::database::kv
