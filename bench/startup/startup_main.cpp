// Start-up benchmark: the program's own start in its real window, timed from
// the exec of the process, as the user waits.
//
// Usage: morvex_startup_bench SETTINGS_DIR
// The program re-executes itself at once (the clock is read just before the
// exec, so loading the program and its libraries counts), then does what
// the program's main does: opens the window, builds the application object
// over SETTINGS_DIR (whose db_manager_config.json names the databases) and
// runs the frame loop, sleeping between frames as the program does, until
// every configured database is open. It prints
//   first_frame_ms <ms from exec to the first frame shown>
//   all_open_ms <ms from exec to the last configured database open>
//   databases <open> of <configured>
// and exits. Needs a display (xvfb-run in bench/startup.sh).

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/shell/main_window.h"
#include "app/ui/app.h"
#include "platform/process.h"

namespace {

std::int64_t realtime_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double ms_since(std::int64_t start_ns) { return static_cast<double>(realtime_ns() - start_ns) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    // The clock starts here, then the process image is replaced: the
    // program's load (its libraries, DuckDB included) is in the figure.
    const std::string start = std::to_string(realtime_ns());
    execl("/proc/self/exe", argv[0], argv[1], "--started-at", start.c_str(), static_cast<char*>(nullptr));
    std::perror("exec");
    return 1;
  }
  if (argc != 4 || std::strcmp(argv[2], "--started-at") != 0) {
    std::fprintf(stderr, "usage: %s SETTINGS_DIR\n", argv[0]);
    return 2;
  }
  const std::int64_t started = std::atoll(argv[3]);
  morvex::platform::ignore_sigpipe();
  auto window = morvex::app::MainWindow::open();
  if (!window) return std::fprintf(stderr, "Error: %s\n", window.error().c_str()), 1;
  morvex::app::AppContext context;
  context.settings_dir = std::filesystem::path(argv[1]);
  context.wake_ui = &morvex::app::MainWindow::wake;
  context.textures = &(*window)->textures();
  context.native_window = (*window)->native_handle();
  auto app = morvex::app::App::create(std::move(context));
  const std::size_t configured = app.state.db_manager.configuration().size();

  (*window)->render_frame(app);
  (*window)->present();
  const double first_frame = ms_since(started);
  morvex::app::RepaintRequest request = app.take_repaint_request();
  // The run loop's way: sleep until woken (the open thread wakes the window
  // when a store is open) or until the frame asked for.
  while (app.state.db_manager.open_pending() && !(*window)->should_close()) {
    (*window)->wait(request);
    (*window)->render_frame(app);
    (*window)->present();
    request = app.take_repaint_request();
  }
  const double all_open = ms_since(started);
  std::printf("first_frame_ms %.1f\n", first_frame);
  std::printf("all_open_ms %.1f\n", all_open);
  std::printf("databases %zu of %zu\n", app.state.db_manager.tabs.size(), configured);
  app.on_exit();
  return app.state.db_manager.tabs.size() == configured ? 0 : 1;
}
