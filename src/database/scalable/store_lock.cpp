/*
 * Turns a file lock attempt into a StoreLock or one of two Io messages, so that a lock held
 * elsewhere (busy) reads differently from a failure to lock.
 */
#include "database/scalable/store_lock.h"

namespace morvex::database {

std::expected<StoreLock, StoreError> StoreLock::acquire(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kStoreLockFileName;
  auto lock = util::FileLock::acquire(file);
  if (lock) return StoreLock(std::move(*lock));
  if (lock.error().busy) return std::unexpected(StoreError::io("Database is in use by another process: " + dir.string()));
  return std::unexpected(StoreError::io("Cannot lock the database " + dir.string() + ": " + lock.error().error.message()));
}

}  // namespace morvex::database
