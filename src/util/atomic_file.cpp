/*
 * Replaces and reads whole files through POSIX descriptors, turning a failed system call into a
 * FileError. A replacement passes through a fixed order: take over the old mode, create a
 * temporary file exclusively, write, flush, close, rename, then flush the folder. Up to the
 * rename, each failure after creation removes the temporary file. Fd owns the open descriptor
 * meanwhile, so early returns do not leak it.
 */
#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

namespace morvex::util {

namespace {

// Call this straight after the failing call, before another system call can overwrite errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;  // one owner per descriptor
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor to the caller, and the destructor then does nothing. Closing a number
  // twice could close a file another thread has just opened.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// One write may take only part of the bytes: if it takes 4 of 10, the loop goes on with the other
// 6. A call interrupted by a signal is repeated, and on failure errno is left for the caller.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A name no other writer uses at the same time: process, thread and clock.
std::filesystem::path temporary_name(const std::filesystem::path& path, unsigned attempt) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  // The suffix is added to the full path, which keeps the temporary file in the same folder and
  // lets rename work within one file system.
  std::filesystem::path tmp = path;
  tmp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(thread % 100000) + "." +
         std::to_string(static_cast<unsigned long long>(now) % 1000000007ULL) + "." + std::to_string(attempt);
  return tmp;
}

}  // namespace

void sync_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which stands for the current folder.
  const Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());  // best effort: the rename is done either way
}

std::error_code sync_file(const std::filesystem::path& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  if (::fsync(fd.get()) != 0) return last_error();
  return {};
}

std::string FileError::to_string() const {
  return "cannot " + action + " " + path.string() + ": " + code.message();
}

std::expected<void, FileError> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  mode_t mode = 0666;
  bool keep_mode = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // The mask drops the file type bits: 0100644 becomes 0644.
    mode = st.st_mode & 07777;
    keep_mode = true;
  }

  std::filesystem::path tmp;
  int raw = -1;
  // O_EXCL refuses an existing name, and only that error leads to another attempt under a new
  // name.
  for (unsigned attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    tmp = temporary_name(path, attempt);
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (raw < 0 && errno != EEXIST) return std::unexpected(FileError{path, "open", last_error()});
  }
  if (raw < 0) return std::unexpected(FileError{path, "open", std::make_error_code(std::errc::file_exists)});
  Fd fd(raw);

  // The error is captured first, because close and unlink may change errno.
  auto fail = [&](std::string action) {
    FileError e{path, std::move(action), last_error()};
    ::close(fd.release());
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  };
  // The umask has already been applied to the mode given to open, so an old mode of 0666 could
  // have become 0644.
  if (keep_mode && ::fchmod(fd.get(), mode) != 0) return fail("write");
  if (!write_all(fd.get(), bytes)) return fail("write");
  if (::fsync(fd.get()) != 0) return fail("flush");
  // Close can report a delayed write error, so it is checked before the rename. The descriptor is
  // released first and must not be closed again, which is why fail is not used here.
  if (::close(fd.release()) != 0) {
    FileError e{path, "write", last_error()};
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    FileError e{path, "rename", last_error()};
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  }
  sync_folder(path.parent_path());
  return {};
}

std::expected<std::string, FileError> read_whole_file(const std::filesystem::path& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(FileError{path, "read", last_error()});
  std::string out;
  struct stat st {};
  // Opening a folder for reading succeeds, so it is told apart here.
  if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return std::unexpected(FileError{path, "read", std::make_error_code(std::errc::is_a_directory)});
  }
  // The size is only a hint for the reservation; the loop reads until the end of the file,
  // whatever the size said.
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(FileError{path, "read", last_error()});
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace morvex::util
