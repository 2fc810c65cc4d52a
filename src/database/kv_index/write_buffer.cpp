/*
 * Holds new index entries in memory, spread over shards with a lock each, and writes them out as
 * one sorted run file when a flush is due. Adds append parts to the calling thread's shard and
 * then raise a shared byte count, which decides when the buffer is full. A flush claims the buffer
 * through flushing_, drains the shards, sorts what is unsorted and hands the parts to
 * write_run_file. A failed write puts the entries back. Shard locks and the state lock are taken
 * one after the other here, not nested.
 */
#include "database/kv_index/write_buffer.h"

#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>

namespace morvex::database::kv {

// At least one shard must exist: shard_of_caller divides by the count and a failed flush returns
// its entries to shard 0. first_run_number has to lie above every run on disk, or a new run would
// take an existing file's name.
WriteBuffer::WriteBuffer(std::filesystem::path index_dir, std::uint64_t max_bytes, std::size_t shards,
                         std::uint64_t first_run_number)
    : runs_dir_(index_dir / "runs"), max_bytes_(max_bytes), shards_(std::max<std::size_t>(shards, 1)),
      next_run_(first_run_number) {
  std::error_code ignored;
  std::filesystem::create_directories(runs_dir_, ignored);
}

std::size_t WriteBuffer::shard_of_caller() const {
  // The index is negative for a thread outside any arena, which then uses shard 0. With 8 shards,
  // thread 9 uses shard 1.
  const int index = tbb::this_task_arena::current_thread_index();
  return index < 0 ? 0 : static_cast<std::size_t>(index) % shards_.size();
}

void WriteBuffer::add_batch(std::vector<IndexEntry> entries) { add_part(std::move(entries), false); }

void WriteBuffer::add_sorted(std::vector<IndexEntry> entries) { add_part(std::move(entries), true); }

void WriteBuffer::add_part(std::vector<IndexEntry> entries, bool sorted) {
  if (entries.empty()) return;
  // Counted before the move below empties the vector.
  const std::uint64_t bytes = kEntryBytes * entries.size();
  {
    Shard& shard = shards_[shard_of_caller()];
    std::lock_guard lock(shard.mutex);
    // Small unsorted adds, such as single games, are joined into one part so that a flush has
    // fewer pieces to sort and merge. A sorted part is never extended, as appending would break
    // its order.
    if (!sorted && !shard.parts.empty() && !shard.parts.back().sorted &&
        shard.parts.back().entries.size() + entries.size() <= kSmallPart) {
      shard.parts.back().entries.insert(shard.parts.back().entries.end(), entries.begin(), entries.end());
    } else {
      shard.parts.push_back({std::move(entries), sorted});
    }
  }
  std::lock_guard lock(state_mutex_);
  total_bytes_ += bytes;
}

std::uint64_t WriteBuffer::buffered_bytes() const {
  std::lock_guard lock(state_mutex_);
  return total_bytes_;
}

std::expected<std::optional<std::filesystem::path>, IndexError> WriteBuffer::flush_if_full() { return flush_when(true); }
std::expected<std::optional<std::filesystem::path>, IndexError> WriteBuffer::flush() { return flush_when(false); }

std::expected<std::optional<std::filesystem::path>, IndexError> WriteBuffer::flush_when(bool only_when_full) {
  {
    std::lock_guard lock(state_mutex_);
    // One flush runs at a time; a second caller gets nullopt, not an error. A count equal to
    // max_bytes_ is already full.
    if (flushing_ || total_bytes_ == 0 || (only_when_full && total_bytes_ < max_bytes_)) return std::nullopt;
    flushing_ = true;
  }
  std::vector<Part> drained_parts;
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    for (Part& part : shard.parts) drained_parts.push_back(std::move(part));
    shard.parts.clear();
  }
  std::uint64_t drained = 0;
  for (const Part& part : drained_parts) drained += part.entries.size();
  auto finish = [&](std::uint64_t returned_bytes) {
    std::lock_guard lock(state_mutex_);
    // Only what was drained leaves the count: entries added meanwhile stay.
    total_bytes_ -= kEntryBytes * drained - returned_bytes;
    flushing_ = false;
  };
  // The count can be above zero with nothing left to drain, as drop_game empties the parts before
  // it lowers the count. No run number is used up then.
  if (drained == 0) {
    finish(0);
    return std::nullopt;
  }
  std::vector<std::vector<IndexEntry>> parts;
  parts.reserve(drained_parts.size());
  // When the buffer was written for being full and every part came sorted
  // (an import's blocks), the arrays serve the import's next blocks (see
  // take_entry_array); otherwise they are freed.
  bool reuse_arrays = only_when_full;
  for (Part& part : drained_parts) {
    if (!part.sorted) tbb::parallel_sort(part.entries.begin(), part.entries.end(), entry_less);
    reuse_arrays = reuse_arrays && part.sorted;
    parts.push_back(std::move(part.entries));
  }
  // A failed write uses up its number too, so run numbers can have gaps but still rise.
  const std::uint64_t number = next_run_.fetch_add(1);
  const std::filesystem::path path = runs_dir_ / run_file_name(number);
  if (auto written = write_run_file(path, parts, sync_runs_.load()); !written) {
    // Keep the entries for the next flush.
    {
      std::lock_guard lock(shards_[0].mutex);
      // Sorted now, whichever way they came.
      for (std::vector<IndexEntry>& part : parts) shards_[0].parts.push_back({std::move(part), true});
    }
    // Returning all the bytes makes the subtraction zero, so the count still covers the restored
    // entries. This comes after they are back, since it lets the next flush start.
    finish(kEntryBytes * drained);
    return std::unexpected(written.error());
  }
  if (reuse_arrays) {
    for (std::vector<IndexEntry>& part : parts) give_entry_array(std::move(part));
  }
  finish(0);
  return path;
}

std::uint64_t WriteBuffer::drop_game(std::uint64_t game_id) {
  std::uint64_t dropped = 0;
  // Adds are placed by thread, so one game's entries can lie in several shards.
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    for (Part& part : shard.parts) {
      // Removing keeps the order of what stays.
      dropped += std::erase_if(part.entries, [&](const IndexEntry& e) { return e.game_id == game_id; });
    }
  }
  std::lock_guard lock(state_mutex_);
  total_bytes_ -= kEntryBytes * dropped;
  // A run being written now takes the current number; entries added from
  // now on land in a later one.
  return next_run_.load() + (flushing_ ? 1 : 0);
}

// next_run_ is not reset, so runs written after a clear still get higher numbers.
void WriteBuffer::clear() {
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    shard.parts.clear();
  }
  std::lock_guard lock(state_mutex_);
  total_bytes_ = 0;
}

}  // namespace morvex::database::kv
