#pragma once
// Child processes with piped standard input and output, and where the running
// program lives on disk.
//
// A ChildProcess is the parent's duty towards one child: until it has been
// waited for (reaped), the child is killed and reaped by the destructor, so
// no child outlives its owner and none is left as a zombie. Pipe ends are
// created close-on-exec, so a second child never inherits the first one's
// ends (which would keep the first child's input open after we close it).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/types.h>

namespace morvex::platform {

// Makes writes to a pipe whose reader has gone fail with EPIPE instead of
// ending the whole program with SIGPIPE. Call once at start-up, before any
// thread is started; calling it again does no harm. ChildProcess::spawn
// also calls it, so a pipe to a child can never end the program.
void ignore_sigpipe();

// How a reaped child ended.
struct ExitStatus {
  std::optional<int> exit_code;  // set when the child exited by itself
  std::optional<int> signal;     // set when a signal ended it
  bool operator==(const ExitStatus&) const = default;
};

class ChildProcess {
 public:
  // Starts `path` with `args` (argv[0] is the path itself), the inherited
  // working folder and environment, standard input and output piped and
  // standard error on /dev/null. The child leads a process group of its own,
  // so kill() also reaches helpers the child may have started. Errors: the
  // system's error for the start (missing file, not executable, ...).
  [[nodiscard]] static std::expected<ChildProcess, std::error_code> spawn(const std::string& path,
                                                            const std::vector<std::string>& args = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;  // one owner reaps the child
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills and reaps a child that has not been waited for; closes held pipe ends.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Hands over the parent's end of the child's standard input (write end)
  // or output (read end); the caller closes it. -1 once taken.
  int take_stdin_fd();
  int take_stdout_fd();

  // SIGKILL to the child's process group. A child that has already ended
  // (or been reaped) is not an error.
  [[nodiscard]] std::expected<void, std::error_code> kill();

  // Blocks until the child has ended and reaps it. Waiting again returns the
  // status already read.
  [[nodiscard]] std::expected<ExitStatus, std::error_code> wait();

  // Reaps the child if it has ended; nothing while it still runs.
  std::optional<ExitStatus> try_wait();

  bool reaped() const { return status_.has_value(); }

 private:
  ChildProcess() = default;
  void release();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::optional<ExitStatus> status_;
};

// Absolute path of the running program (/proc/self/exe), or the system error.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> executable_path();

// The folder that holds the running program; nothing when it cannot be found.
std::optional<std::filesystem::path> executable_folder();

}  // namespace morvex::platform
