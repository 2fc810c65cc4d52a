/*
 * Limits a loader's sizes: sanitized() clamps them in a copy, which still shares the caller's
 * cancel flag.
 */
#include "database/kv/import_records.h"

#include <algorithm>

namespace morvex::database::kv {

LoaderConfig LoaderConfig::sanitized() const {
  LoaderConfig c = *this;
  c.block_size = std::clamp(block_size, kMinBlockSize, kMaxBlockSize);
  c.batch_size = std::clamp(batch_size, kMinBatchSize, kMaxBatchSize);
  return c;
}

}  // namespace morvex::database::kv
