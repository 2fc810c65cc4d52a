#pragma once
// Runs work in a forked child and reports how it ended. The tests of this
// executable never start a thread pool in the parent: every step that may
// (building, killing, checking) runs in a child of its own, so each child
// starts from a process without threads.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace morvex::database::kv::testing {

struct ChildEnd {
  bool killed = false;
  int exit_code = -1;
};

inline ChildEnd run_in_child(const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work());
  ChildEnd end;
  if (pid < 0) return end;
  int status = 0;
  ::waitpid(pid, &status, 0);
  end.killed = WIFSIGNALED(status);
  if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
  return end;
}

}  // namespace morvex::database::kv::testing
