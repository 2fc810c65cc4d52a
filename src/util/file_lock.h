#pragma once
// An exclusive advisory lock (flock) on a file, held while the object lives.
//
// Both stores keep one in their folder while open: two processes writing one
// store would hand out the same game ids and overwrite each other's files.
// The lock belongs to the open file description, so a second lock of the
// same file inside this process is refused as well, and the kernel drops it
// when the process ends, so a crash never leaves a store locked.

#include <expected>
#include <filesystem>
#include <system_error>
#include <utility>

namespace morvex::util {

class FileLock {
 public:
  // Why a lock was not taken: `busy` when another holder has it, otherwise
  // the system error of opening or locking the file.
  struct Failure {
    bool busy = false;
    std::error_code error;
  };

  // Creates `file` when missing and locks it without waiting.
  [[nodiscard]] static std::expected<FileLock, Failure> acquire(const std::filesystem::path& file);

  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;  // owns the locked descriptor
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return fd_ >= 0; }
  void release();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace morvex::util
