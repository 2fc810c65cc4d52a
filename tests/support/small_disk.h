#pragma once
// Work on a full disk: a forked child mounts a small tmpfs in a mount
// namespace of its own (so nothing outside the child ever sees it, and the
// kernel removes it with the child) and runs the work there. Whatever the
// parent is to check afterwards, the work copies out to a folder of the
// parent's before it returns.
//
// Mounting needs the rights of root (a developer machine and CI have them);
// without them `run_on_small_disk` says so and the test is skipped.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

namespace morvex::testing {

// How the child ended: its exit code, or -1 when it did not exit normally;
// `no_mount` when the small disk could not be made.
struct SmallDiskEnd {
  bool no_mount = false;
  int exit_code = -1;
};

inline constexpr int kNoMountExitCode = 97;

// Runs `work(mount point)` in a child on a tmpfs of `bytes` mounted at
// `mount_point` (created when missing).
inline SmallDiskEnd run_on_small_disk(const std::filesystem::path& mount_point, std::uint64_t bytes,
                                      const std::function<int(const std::filesystem::path&)>& work) {
  std::error_code ignored;
  std::filesystem::create_directories(mount_point, ignored);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(kNoMountExitCode);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kNoMountExitCode);
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) != 0) ::_exit(kNoMountExitCode);
    ::_exit(work(mount_point));
  }
  SmallDiskEnd end;
  if (pid < 0) return end;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  end.no_mount = end.exit_code == kNoMountExitCode;
  return end;
}

// Fills the disk of `folder` with a file named `name` until no byte more
// fits, then frees `leave` bytes of it again. Gives false when nothing
// could be written.
inline bool fill_disk_leaving(const std::filesystem::path& folder, std::uint64_t leave, const char* name = "filler") {
  const std::filesystem::path file = folder / name;
  std::uint64_t written = 0;
  {
    std::ofstream out(file, std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) written += block.size();
  }
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) return false;
  std::filesystem::resize_file(file, size > leave ? size - leave : 0, ec);
  return !ec && written > 0;
}

}  // namespace morvex::testing
