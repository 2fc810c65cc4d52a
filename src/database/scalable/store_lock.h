#pragma once
// The exclusive lock of an open store directory.
//
// Two processes that write one store would hand out the same game ids and
// delta numbers and overwrite each other's files. Every open or create takes
// an advisory lock (flock) on ".store.lock" in the store directory and keeps
// it until the store is released; a second opener gets a clear error instead
// of a store. The lock goes away with the process, so a crash never leaves a
// store locked.

#include <expected>
#include <filesystem>
#include <utility>

#include "database/types/store_error.h"
#include "util/file_lock.h"

namespace morvex::database {

inline constexpr const char* kStoreLockFileName = ".store.lock";

class StoreLock {
 public:
  // Locks `dir` (which must exist). A store that another process (or another
  // open in this one) holds gives Io "Database is in use by another process: <dir>".
  [[nodiscard]] static std::expected<StoreLock, StoreError> acquire(const std::filesystem::path& dir);

  StoreLock() = default;

  bool held() const { return lock_.held(); }
  void release() { lock_.release(); }

 private:
  explicit StoreLock(util::FileLock lock) : lock_(std::move(lock)) {}
  util::FileLock lock_;
};

}  // namespace morvex::database
