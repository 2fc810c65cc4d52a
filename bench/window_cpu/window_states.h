#pragma once
// The states the window benchmarks measure, reached as a user reaches them:
// X input events on the real window (menus, the Engine tab's buttons, the
// dock's tabs), with the settings folder the program reads at start-up.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <ctime>
#include <unistd.h>

#include "app/fake_dialogs.h"
#include "app_window/engine_items.h"
#include "app_window/journey_support.h"
#include "app_window/window_driver.h"
#include "settings/engine_config.h"

namespace morvex::bench {

using app::testing::WindowDriver;
using Clock = std::chrono::steady_clock;

inline app::Pos2 centre(const app::Rect& r) { return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f}; }

// A settings folder with one engine profile of `engine` at MultiPV `lines`.
inline void write_engine_profile(const std::filesystem::path& settings, const std::string& engine, int lines) {
  settings::EngineConfig config;
  config.profiles = {settings::EngineProfile{"Engine", engine, {{"Hash", "16"}, {"Threads", "1"}},
                                             static_cast<std::uint8_t>(lines)}};
  config.default_profile = "Engine";
  std::filesystem::create_directories(settings);
  static_cast<void>(settings::save_engine_config(config, settings / settings::kEngineConfigFileName, std::cerr));
}

inline bool click_engine_item(WindowDriver& d, const std::string& key) {
  d.frames(1);
  const app::DrawnEngineItem* item = app::testing::drawn_engine_item(d, key);
  if (!item || !item->enabled) return false;
  d.click((item->rect.min.x + item->rect.max.x) * 0.5f, (item->rect.min.y + item->rect.max.y) * 0.5f);
  return true;
}

// File → Open Database, answered with `folder`; true once its tab is open.
inline bool open_database(WindowDriver& d, app::testing::FakeDialogs& dialogs, const std::filesystem::path& folder) {
  if (!app::testing::choose_menu(d, {"File", "Open Database"})) return false;
  dialogs.choose({folder});
  return d.frames_until([&] { return !d.app().state.db_manager.tabs.empty(); }, std::chrono::seconds(60));
}

// The engine profile into slot A, then into slot B, then "▶ Start"; true
// once both slots analyse.
inline bool analyse_in_both_slots(WindowDriver& d) {
  using engine::EngineState;
  auto& state = d.app().state;
  if (!click_engine_item(d, "Profiles") || !click_engine_item(d, "profile 0:Activate") ||
      !click_engine_item(d, "profiles:Close"))
    return false;
  if (!d.frames_until([&] { return state.engine_a.state() == EngineState::Ready; }, std::chrono::seconds(20)))
    return false;
  if (!click_engine_item(d, "A:Profiles") || !click_engine_item(d, "profiles:Slot B") ||
      !click_engine_item(d, "profile 0:Activate") || !click_engine_item(d, "profiles:Close"))
    return false;
  if (!d.frames_until([&] { return state.engine_b.state() == EngineState::Ready; }, std::chrono::seconds(20)))
    return false;
  if (!click_engine_item(d, "A:Start")) return false;
  return d.frames_until(
      [&] {
        return state.engine_a.state() == EngineState::Analyzing && state.engine_b.state() == EngineState::Analyzing;
      },
      std::chrono::seconds(20));
}

// Processor time of this process (all its threads; engines are children and
// not counted), in seconds.
inline double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline std::string machine_load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Runs the program's own loop for `settle` + `measured`, then closes the
// window as its close button does; gives the process's share of one core
// over `measured`, in percent.
inline double run_loop_share(WindowDriver& d, std::chrono::seconds settle, std::chrono::seconds measured) {
  double share = 0.0;
  GLFWwindow* handle = d.window().handle();
  std::thread timer([&] {
    std::this_thread::sleep_for(settle);
    const double cpu0 = process_cpu_seconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(measured);
    const double cpu1 = process_cpu_seconds();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    share = 100.0 * (cpu1 - cpu0) / wall;
    glfwSetWindowShouldClose(handle, GLFW_TRUE);
    app::MainWindow::wake();
  });
  d.window().run(d.app());
  timer.join();
  return share;
}

}  // namespace morvex::bench
