// Start-up benchmark: the time from the start of the application object's
// construction (settings, engine folders, the configured databases handed to
// the open thread, piece images, layouts) to the end of the first frame's
// draw lists, headless (the OpenGL back end is left out); and, for
// information, the time until every configured database is open as a tab,
// frames drawn meanwhile.
//
// Usage: morvex_startup_bench RUNS STORE...
// Writes db_manager_config.json naming the stores into a fresh settings
// folder, starts the application RUNS times and prints one line per run, then
// "start-up to first frame ms (<n> databases): <median> (goal 1500)".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/shell/fonts.h"
#include "app/ui/app.h"
#include "app/no_window.h"
#include "imgui.h"
#include "settings/manager_config.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS STORE...\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  morvex::settings::ManagerConfig config;
  for (int i = 2; i < argc; ++i) {
    if (!fs::is_directory(argv[i])) {
      std::fprintf(stderr, "no store at %s\n", argv[i]);
      return 1;
    }
    config.databases.push_back({fs::absolute(argv[i]), morvex::settings::DatabaseDesignation::GeneralGames, true});
  }
  const fs::path settings_dir = fs::temp_directory_path() / ("morvex-startup-bench-" + std::to_string(::getpid()));
  fs::create_directories(settings_dir);
  std::vector<double> times;
  std::vector<double> open_times;
  for (int run = 0; run < runs; ++run) {
    // Every run starts from the same files (the program rewrites them).
    std::ofstream(settings_dir / morvex::settings::kManagerConfigFileName) << config.serialize();
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1400, 900);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    const auto start = Clock::now();
    morvex::app::load_interface_fonts(io);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    morvex::app::AppContext app_context;
    app_context.settings_dir = settings_dir;
    double ms = 0.0;
    double all_open_ms = 0.0;
    std::size_t opened = 0;
    std::size_t frames = 0;
    {
      morvex::app::App app = morvex::app::App::create(std::move(app_context));
      morvex::app::testing::NoWindow window;
      const auto frame = [&] {
        ImGui::NewFrame();
        app.update(window);
        ImGui::Render();
        ++frames;
      };
      frame();
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      // The window goes on drawing while the stores open (at the pace of a
      // 60 Hz display; the real loop sleeps until the open thread wakes it).
      while (app.state.db_manager.open_pending()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        frame();
      }
      all_open_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      opened = app.state.db_manager.tabs.size();
    }
    ImGui::DestroyContext(context);
    std::printf("run %d: first frame %.1f ms; all %zu databases open after %.1f ms (%zu frames drawn)\n", run + 1,
                ms, opened, all_open_ms, frames);
    if (opened != config.databases.size()) {
      std::fprintf(stderr, "only %zu of %zu databases opened\n", opened, config.databases.size());
      return 1;
    }
    times.push_back(ms);
    open_times.push_back(all_open_ms);
  }
  fs::remove_all(settings_dir);
  std::sort(times.begin(), times.end());
  std::sort(open_times.begin(), open_times.end());
  std::printf("start-up to every database open ms (%zu databases): %.0f\n", config.databases.size(),
              open_times[open_times.size() / 2]);
  std::printf("start-up to first frame ms (%zu databases): %.0f (goal 1500)\n", config.databases.size(),
              times[times.size() / 2]);
  return 0;
}
