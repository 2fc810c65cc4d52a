// From the close click to the end of the process, median of five runs: each
// run starts the real window in a child process with a database open and an
// engine analysing in both slots (all by X input events), then clicks the
// title bar's close button and waits for the child to end.
//
// usage: morvex_exit_bench <engine path> <scratch folder>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "window_states.h"

namespace {

using namespace morvex;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One run in a child process. The child writes one byte to `ready` right
// before its close click and ends as the program does (the exit hook, then
// everything stopped); the parent times from that byte to the child's end.
void child_run(const std::string& engine, const fs::path& scratch, int ready) {
  const fs::path settings = scratch / "settings";
  bench::write_engine_profile(settings, engine, 5);
  app::testing::FakeDialogs dialogs;
  {
    bench::WindowDriver d(settings, [&dialogs](app::AppContext& context) {
      context.wake_ui_paced = &app::MainWindow::wake_paced;
      context.file_dialogs = std::shared_ptr<platform::FileDialogBackend>(&dialogs, [](auto*) {});
    });
    if (!d.ok() || !bench::open_database(d, dialogs, scratch / "games") || !bench::analyse_in_both_slots(d)) _exit(3);
    d.frames(5);
    const auto close = d.app().title_strip_layout().close;
    d.move(bench::centre(close).x, bench::centre(close).y);
    const char byte = 1;
    if (::write(ready, &byte, 1) != 1) _exit(4);
    d.click(bench::centre(close).x, bench::centre(close).y);
    d.window().run(d.app());  // ends at once: the click closed the window; the exit hook runs
    d.app().shut_down();
  }
  std::exit(0);  // what returning from main does
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <engine path> <scratch folder>\n", argv[0]);
    return 2;
  }
  const std::string engine = argv[1];
  const fs::path scratch = argv[2];
  std::vector<double> seconds;
  for (int run = 0; run < 5; ++run) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 1;
    std::fflush(stdout);  // the child must not print the parent's lines again
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_fds[0]);
      child_run(engine, scratch, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    char byte = 0;
    if (::read(pipe_fds[0], &byte, 1) != 1) {
      std::fprintf(stderr, "exit: run %d did not reach the close click\n", run + 1);
      return 1;
    }
    const auto clicked = bench::Clock::now();
    int status = 0;
    ::waitpid(child, &status, 0);
    const double took = std::chrono::duration<double>(bench::Clock::now() - clicked).count();
    ::close(pipe_fds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "exit: run %d ended badly (status %d)\n", run + 1, status);
      return 1;
    }
    std::printf("run %d: %.3f s\n", run + 1, took);
    seconds.push_back(took);
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("machine load (1, 5, 15 min): %s\n", bench::machine_load().c_str());
  std::printf("exit from close click s: %.3f (goal 0.5)\n", seconds[seconds.size() / 2]);
  return 0;
}
