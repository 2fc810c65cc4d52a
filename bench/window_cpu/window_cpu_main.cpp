// Processor share of the real window in three states, each reached by X
// input events and then left to the program's own run loop:
//   1. idle for 10 s in the default layout (fresh settings);
//   2. idle for 10 s in the layout a restart brings back after the user
//      opened a database, closed the Engine tab and brought it back with
//      View → Engine beside the Database tab, in front of it;
//   3. both engine slots analysing at MultiPV 5 for 20 s.
// The share counts every thread of this process (the engines are child
// processes and are not counted).
//
// usage: morvex_window_cpu_bench <engine path> <scratch folder>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "window_states.h"

namespace {

using namespace morvex;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::unique_ptr<bench::WindowDriver> start(const fs::path& settings, app::testing::FakeDialogs* dialogs) {
  auto driver = std::make_unique<bench::WindowDriver>(settings, [dialogs](app::AppContext& context) {
    context.wake_ui_paced = &app::MainWindow::wake_paced;
    if (dialogs) context.file_dialogs = std::shared_ptr<platform::FileDialogBackend>(dialogs, [](auto*) {});
  });
  if (!driver->ok()) {
    std::fprintf(stderr, "window_cpu: no window: %s\n", driver->error().c_str());
    std::exit(1);
  }
  return driver;
}

[[noreturn]] void fail(const char* step) {
  std::fprintf(stderr, "window_cpu: could not %s\n", step);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <engine path> <scratch folder>\n", argv[0]);
    return 2;
  }
  const std::string engine = argv[1];
  const fs::path scratch = argv[2];
  fs::remove_all(scratch);

  // 1. Idle, default layout.
  double idle_default = 0.0;
  {
    auto d = start(scratch / "settings-default", nullptr);
    idle_default = bench::run_loop_share(*d, 2s, 10s);
  }

  // 2. Idle in the restored layout: set up by input, quit, start again.
  double idle_restored = 0.0;
  {
    const fs::path settings = scratch / "settings-restored";
    app::testing::FakeDialogs dialogs;
    {
      auto d = start(settings, &dialogs);
      if (!bench::open_database(*d, dialogs, scratch / "games")) fail("open a database");
      if (!app::testing::choose_menu(*d, {"View", "Engine"})) fail("close the Engine tab");
      if (!app::testing::click_dock_tab(*d, app::Tab::Database)) fail("focus the Database tab");
      if (!app::testing::choose_menu(*d, {"View", "Engine"})) fail("bring the Engine tab back");
      d->frames(5);
      d->screenshot("window_cpu_restored_before_quit");
      app::testing::quit_with_close_button(*d);  // the exit writes the layout
    }
    auto d = start(settings, &dialogs);
    d->frames(5);
    d->screenshot("window_cpu_restored_after_restart");
    idle_restored = bench::run_loop_share(*d, 3s, 10s);
  }

  // 3. Both slots analysing at MultiPV 5.
  double analysing = 0.0;
  {
    const fs::path settings = scratch / "settings-engines";
    bench::write_engine_profile(settings, engine, 5);
    auto d = start(settings, nullptr);
    if (!bench::analyse_in_both_slots(*d)) fail("start both engines");
    d->screenshot("window_cpu_analysing");
    analysing = bench::run_loop_share(*d, 2s, 20s);
  }

  std::printf("window cpu idle, default layout %%: %.1f (goal 0)\n", idle_default);
  std::printf("window cpu idle, restored layout (Engine in front of Database) %%: %.1f (goal 0)\n", idle_restored);
  std::printf("machine load (1, 5, 15 min): %s\n", bench::machine_load().c_str());
  std::printf("window cpu while analysing %%: %.1f (goal 15)\n", analysing);
  return 0;
}
