#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace morvex::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// A pipe whose ends are close-on-exec from birth (no window in which another
// thread's child could inherit them) and never 0, 1 or 2, so that the
// child's dup2 onto those numbers always makes a fresh, inheritable copy.
std::expected<void, std::error_code> make_pipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
  for (int i = 0; i < 2; ++i) {
    if (fds[i] <= 2) {
      int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
      if (moved < 0) {
        auto error = last_error();
        ::close(fds[0]);
        ::close(fds[1]);
        return std::unexpected(error);
      }
      ::close(fds[i]);
      fds[i] = moved;
    }
  }
  return {};
}

ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.exit_code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// Owns posix_spawn's two attribute objects for the length of one spawn.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;  // wraps C objects
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const std::string& path,
                                                                 const std::vector<std::string>& args) {
  // Every child is talked to through a pipe, and a child may die at any
  // time: a program (or a test) that forgot ignore_sigpipe() at start-up
  // would end with it. Starting the first child makes sure it cannot.
  static std::once_flag sigpipe_ignored;
  std::call_once(sigpipe_ignored, ignore_sigpipe);
  int in_pipe[2];
  int out_pipe[2];
  if (auto made = make_pipe(in_pipe); !made) return std::unexpected(made.error());
  if (auto made = make_pipe(out_pipe); !made) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return std::unexpected(made.error());
  }

  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Its own process group, and default signal handling even though we
  // ignore SIGPIPE: engines expect the usual behaviour.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 1);
  argv_text.push_back(path);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  // The child's ends belong to the child now (or to nobody on failure).
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return std::unexpected(std::error_code(rc, std::system_category()));
  }
  ChildProcess child;
  child.pid_ = pid;
  child.stdin_fd_ = in_pipe[1];
  child.stdout_fd_ = out_pipe[0];
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  if (pid_ > 0 && !status_) {
    // Releasing cannot fail: a child that ended already is fine, and the
    // wait reaps it so that no zombie stays.
    (void)kill();
    (void)wait();
  }
  pid_ = -1;
  status_.reset();
}

int ChildProcess::take_stdin_fd() { return std::exchange(stdin_fd_, -1); }
int ChildProcess::take_stdout_fd() { return std::exchange(stdout_fd_, -1); }

std::expected<void, std::error_code> ChildProcess::kill() {
  if (pid_ <= 0 || status_) return {};
  // The group first; a child that left its group (setsid) still gets the
  // direct signal.
  int group_rc = ::kill(-pid_, SIGKILL);
  int group_errno = errno;
  int direct_rc = ::kill(pid_, SIGKILL);
  if (group_rc == 0 || direct_rc == 0) return {};
  if (errno == ESRCH && (group_rc == 0 || group_errno == ESRCH)) return {};
  return std::unexpected(last_error());
}

std::expected<ExitStatus, std::error_code> ChildProcess::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return std::unexpected(std::make_error_code(std::errc::no_child_process));
  int raw = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &raw, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return std::unexpected(last_error());
  status_ = decode_status(raw);
  return *status_;
}

std::optional<ExitStatus> ChildProcess::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  int raw = 0;
  pid_t rc = ::waitpid(pid_, &raw, WNOHANG);
  if (rc == pid_) status_ = decode_status(raw);
  return status_;
}

std::expected<std::filesystem::path, std::error_code> executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error);
  return path;
}

std::optional<std::filesystem::path> executable_folder() {
  auto path = executable_path();
  if (!path || !path->has_parent_path()) return std::nullopt;
  return path->parent_path();
}

}  // namespace morvex::platform
