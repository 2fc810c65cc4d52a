/*
 * Takes an flock lock without waiting and ties it to the descriptor that a FileLock owns until
 * release or destruction.
 */
#include "util/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace morvex::util {

std::expected<FileLock, FileLock::Failure> FileLock::acquire(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(Failure{false, std::error_code(errno, std::generic_category())});
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close can change errno. EWOULDBLOCK means that another holder has the lock.
    const int error = errno;
    ::close(fd);
    return std::unexpected(Failure{error == EWOULDBLOCK, std::error_code(error, std::generic_category())});
  }
  return FileLock(fd);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given up before the other's descriptor is taken over.
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace morvex::util
