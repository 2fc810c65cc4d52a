/*
 * Picks the backend by comparing the game count with the threshold: memory below it, the
 * database's "index" folder from it on. Both ways to disk, at creation and by a later move, go
 * through one open helper, so they share the buffer size, the compaction trigger and the use of
 * offset tables. The step callback is stored even beside a memory backend, because a later move
 * needs it to open the on-disk one.
 */
#include "database/kv_index/hybrid_index.h"

#include "database/kv_index/memory_index.h"
#include "database/kv_index/scalable_index.h"

namespace morvex::database::kv {

namespace {

IndexResult<std::unique_ptr<ScalableIndex>> open_scalable(const std::filesystem::path& db_path,
                                                          std::function<void(const char*)> compaction_step) {
  ScalableIndexConfig config;
  config.max_buffer_bytes = HybridIndex::kMaxBufferBytes;
  config.compaction_trigger = HybridIndex::kCompactionTrigger;
  config.use_offset_tables = true;
  config.compaction_step = std::move(compaction_step);
  return ScalableIndex::open(db_path / "index", std::move(config));
}

}  // namespace

// Opens and empties the on-disk index before taking the exclusive lock, so searches go on against
// memory meanwhile and an error leaves the old backend in place. Called when already on disk, it
// succeeds and clears nothing.
IndexResult<void> HybridIndex::move_to_disk(const std::filesystem::path& db_path) {
  if (on_disk_) return {};
  auto scalable = open_scalable(db_path, compaction_step_);
  if (!scalable) return std::unexpected(scalable.error());
  if (auto cleared = (*scalable)->clear(); !cleared) return cleared;
  std::unique_lock lock(lock_);
  backend_ = std::move(*scalable);
  on_disk_ = true;
  return {};
}

IndexResult<std::unique_ptr<HybridIndex>> HybridIndex::create(std::uint64_t game_count,
                                                              std::uint64_t batch_flush_size,
                                                              std::uint32_t threshold,
                                                              const std::filesystem::path& db_path,
                                                              std::function<void(const char*)> compaction_step) {
  if (threshold > kMaxThreshold) {
    return std::unexpected(StorageError::corruption("Invalid index configuration: threshold " +
                                                    std::to_string(threshold) + " exceeds maximum of 100,000,000"));
  }
  if (batch_flush_size < kMinBatchFlushSize || batch_flush_size > kMaxBatchFlushSize) {
    return std::unexpected(StorageError::corruption("Invalid index configuration: batch_flush_size " +
                                                    std::to_string(batch_flush_size) +
                                                    " is outside valid range 1,000..=50,000"));
  }
  // A count equal to the threshold goes to disk, so a threshold of 0 never chooses memory.
  if (game_count < threshold) {
    auto index = std::unique_ptr<HybridIndex>(new HybridIndex(std::make_unique<MemoryIndex>(), false));
    index->compaction_step_ = std::move(compaction_step);
    return index;
  }
  // Takes a copy of the callback, since the index keeps the original below.
  auto scalable = open_scalable(db_path, compaction_step);
  if (!scalable) return std::unexpected(scalable.error());
  auto index = std::unique_ptr<HybridIndex>(new HybridIndex(std::move(*scalable), true));
  index->compaction_step_ = std::move(compaction_step);
  return index;
}

}  // namespace morvex::database::kv
