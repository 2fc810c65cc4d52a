#include "database/scalable/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace morvex::database {

std::expected<StoreLock, StoreError> StoreLock::acquire(const std::filesystem::path& dir) {
  std::filesystem::path file = dir / kStoreLockFileName;
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return std::unexpected(StoreError::io("Cannot open the lock file " + file.string() + ": " +
                                          std::error_code(errno, std::generic_category()).message()));
  }
  // flock locks belong to the open file description, so a second open of the
  // same store inside this process is refused as well.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      return std::unexpected(StoreError::io("Database is in use by another process: " + dir.string()));
    }
    return std::unexpected(StoreError::io("Cannot lock the database " + dir.string() + ": " +
                                          std::error_code(error, std::generic_category()).message()));
  }
  return StoreLock(fd);
}

StoreLock& StoreLock::operator=(StoreLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

StoreLock::~StoreLock() { release(); }

void StoreLock::release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace morvex::database
