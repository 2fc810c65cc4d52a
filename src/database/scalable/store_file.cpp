#include "database/scalable/store_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "database/duckdb/sql_text.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

StoreError errno_error(int error) { return StoreError::io(std::generic_category().message(error)); }

}  // namespace

std::expected<void, StoreError> write_store_file(const fs::path& path, std::string_view bytes) {
  fs::path tmp = path;
  tmp.replace_extension(path.extension().string() + ".tmp");  // metadata.json -> metadata.json.tmp

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno_error(errno));
  auto fail = [&](int error) -> std::expected<void, StoreError> {
    if (fd >= 0) ::close(fd);
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return std::unexpected(errno_error(error));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    fd = -1;
    return fail(errno);
  }
  fd = -1;
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return std::unexpected(StoreError::io(ec));
  }
  // Flush the folder so the rename itself survives a crash; a failure here
  // does not undo the (already visible) new file.
  fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    (void)::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

std::expected<std::string, StoreError> read_store_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(errno_error(errno ? errno : EIO));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(errno_error(EIO));
  if (!duckdb::is_valid_utf8(text)) return std::unexpected(StoreError::io("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace morvex::database
