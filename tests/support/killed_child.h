#pragma once
// A test that kills a process of its own, as a crash would: this test
// executable is run again as a child (fork, then exec of /proc/self/exe with
// a gtest filter), told through environment variables where to work and on
// which descriptor to say it is ready; once it has said so (or has ended) it
// is killed with SIGKILL and waited for.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace morvex::testing {

struct KilledChild {
  bool ready = false;        // the child said it was ready before it ended
  bool killed = false;       // it ended by our SIGKILL
  std::string ended;         // how it ended, for failure messages
};

// Runs the test `filter` of this executable in a child with `environment`
// set (name, value) and `pipe_variable` naming the descriptor it writes one
// byte to when it is ready; kills it then. `extra` goes before the filter
// (for instance "--gtest_also_run_disabled_tests").
inline KilledChild run_child_then_kill(const std::string& filter,
                                       const std::vector<std::pair<std::string, std::string>>& environment,
                                       const std::string& pipe_variable, const std::string& extra = {}) {
  KilledChild result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    ::close(fds[0]);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv(pipe_variable.c_str(), std::to_string(fds[1]).c_str(), 1);
    const std::string filter_option = "--gtest_filter=" + filter;
    if (extra.empty()) {
      ::execl("/proc/self/exe", "/proc/self/exe", filter_option.c_str(), static_cast<char*>(nullptr));
    } else {
      ::execl("/proc/self/exe", "/proc/self/exe", extra.c_str(), filter_option.c_str(), static_cast<char*>(nullptr));
    }
    std::_Exit(127);
  }
  ::close(fds[1]);
  char ready = 0;
  const ssize_t got = ::read(fds[0], &ready, 1);
  ::close(fds[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  result.ready = got == 1;
  if (waited != child) {
    result.ended = "not waited for (errno " + std::to_string(errno) + ")";
    return result;
  }
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  result.ended = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                 : WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                     : "status " + std::to_string(status);
  return result;
}

}  // namespace morvex::testing
