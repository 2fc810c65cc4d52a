#include "database/kv_index/hybrid_index.h"

#include "database/kv_index/memory_index.h"

namespace morvex::database::kv {

IndexResult<std::unique_ptr<HybridIndex>> HybridIndex::create(std::uint64_t game_count,
                                                              std::uint64_t batch_flush_size,
                                                              std::uint32_t threshold,
                                                              const std::filesystem::path& db_path) {
  if (threshold > kMaxThreshold) {
    return std::unexpected(StorageError::corruption("Invalid index configuration: threshold " +
                                                    std::to_string(threshold) + " exceeds maximum of 100,000,000"));
  }
  if (batch_flush_size < kMinBatchFlushSize || batch_flush_size > kMaxBatchFlushSize) {
    return std::unexpected(StorageError::corruption("Invalid index configuration: batch_flush_size " +
                                                    std::to_string(batch_flush_size) +
                                                    " is outside valid range 1,000..=50,000"));
  }
  if (game_count < threshold) {
    return std::unique_ptr<HybridIndex>(new HybridIndex(std::make_unique<MemoryIndex>(), false));
  }
  (void)db_path;
  return std::unexpected(StorageError::corruption("on-disk index not available"));
}

}  // namespace morvex::database::kv
