// Both engine slots run the given engine at MultiPV 5 on the start position
// while this thread plays the user-interface thread: 60 frames a second for
// the given time, each frame the engine poll of both slots and the Engine tab
// drawn into a headless ImGui context. Prints the thread's CPU time against
// the engines' output rate.
//
// usage: morvex_engine_ui_bench <engine path> [seconds]

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/ui/app.h"
#include "app/ui/engine/engine_panel.h"
#include "app/ui/engine/engine_panel_logic.h"
#include "imgui.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts processor time of the calling thread only, so sleeping between frames and work done on
// other threads add nothing to it.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Adds this frame's cost to both sums instead of overwriting them, so the caller zeroes them once
// and reads totals at the end. The reading t1 closes the poll interval and opens the drawing one,
// so no work between the two is lost.
void frame(morvex::app::App& app, double& poll_cpu, double& draw_cpu) {
  const double t0 = thread_cpu_seconds();
  app.state.poll_engines();
  app.state.follow_board();
  const double t1 = thread_cpu_seconds();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1400, 600));
  ImGui::Begin("Engine");
  morvex::app::show_engine_panel(app);
  ImGui::End();
  ImGui::Render();
  // Read after Render, so that building the draw lists counts as drawing.
  const double t2 = thread_cpu_seconds();
  poll_cpu += t1 - t0;
  draw_cpu += t2 - t1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <engine path> [seconds]\n", argv[0]);
    return 2;
  }
  const std::string engine = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;

  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1400, 900);
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // With no renderer back end, this call is what builds the font atlas before the first NewFrame;
  // the pixels themselves are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

  morvex::app::App app = morvex::app::App::create({});
  const morvex::settings::EngineProfile profile{"bench", engine, {{"Threads", "1"}, {"Hash", "16"}}, 5};
  app.state.load_profile_into_slot(morvex::app::EngineSlot::A, profile);
  app.state.load_profile_into_slot(morvex::app::EngineSlot::B, profile);
  // Frames drawn while the engines start go into these throwaway sums and stay out of the result.
  double ignored_poll = 0, ignored_draw = 0;
  const auto ready_by = Clock::now() + std::chrono::seconds(10);
  while (app.state.engine_a.state() != morvex::engine::EngineState::Ready ||
         app.state.engine_b.state() != morvex::engine::EngineState::Ready) {
    if (Clock::now() > ready_by) {
      std::fprintf(stderr, "engine_ui: the engines did not get ready\n");
      return 1;
    }
    frame(app, ignored_poll, ignored_draw);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // "▶ Start" as the panel does it: every ready, active slot analyses the board.
  morvex::app::apply_slot_requests(app.state, morvex::app::SlotViewRequests{true, false, false, false}, {});

  // Baseline for the count: lines received during start-up are subtracted again after the loop.
  const std::uint64_t messages_before =
      app.state.engine_a.messages_received() + app.state.engine_b.messages_received();
  double poll_cpu = 0, draw_cpu = 0;
  const double cpu_start = thread_cpu_seconds();
  const auto start = Clock::now();
  const auto period = std::chrono::microseconds(16667);
  auto next = start;
  int frames = 0;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    frame(app, poll_cpu, draw_cpu);
    ++frames;
    // The deadline moves by a fixed step, not from the current time, so a slow frame does not
    // lower the average rate. If the first frame takes 40 ms, the deadlines at 16.7 and 33.3 ms
    // have passed and their sleeps return at once; the third waits until 50 ms.
    next += period;
    std::this_thread::sleep_until(next);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  // Also includes the loop's own clock reads and sleep calls, which the poll and drawing sums
  // leave out.
  const double cpu = thread_cpu_seconds() - cpu_start;
  const std::uint64_t messages =
      app.state.engine_a.messages_received() + app.state.engine_b.messages_received() - messages_before;
  const double rate = static_cast<double>(messages) / wall;
  // Processor seconds per elapsed second: 0.2 s of polling and 0.1 s of drawing over 10 s give 3%.
  const double share = 100.0 * (poll_cpu + draw_cpu) / wall;
  std::printf("frames %d in %.2f s; engine output %llu lines (%.0f lines/s over both slots)\n", frames, wall,
              static_cast<unsigned long long>(messages), rate);
  std::printf("ui thread cpu: poll %.1f ms, engine tab drawing %.1f ms, whole thread %.1f ms\n", poll_cpu * 1e3,
              draw_cpu * 1e3, cpu * 1e3);
  // Prints 0 when no line arrived, which avoids dividing by zero.
  std::printf("per engine line: %.2f us of ui thread cpu (poll and drawing)\n",
              messages ? (poll_cpu + draw_cpu) * 1e6 / static_cast<double>(messages) : 0.0);
  app.state.engine_a.unload();
  app.state.engine_b.unload();
  ImGui::DestroyContext();
  std::printf("ui thread cpu share: %.2f%% of one core at %.0f engine lines/s (goal 5%%)\n", share, rate);
  return 0;
}
