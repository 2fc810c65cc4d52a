// Export benchmark.
//   morvex_export_bench STORE OUT.pgn
// Opens STORE (an imported store) and starts its store worker, as the
// application does when the database is open; then times the tab menu's
// "Export to PGN…": the worker's ExportAll from the command to its
// completion event, the file written. Prints a last line
// "export games <n> seconds <s> games/s <g> bytes <b>".

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "database/scalable/scalable_database.h"
#include "database/services/store_worker.h"

int main(int argc, char** argv) {
  using namespace morvex;
  using Clock = std::chrono::steady_clock;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s STORE OUT.pgn\n", argv[0]);
    return 2;
  }
  auto store = database::ScalableDatabase::open(argv[1]);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().display().c_str());
    return 1;
  }
  auto worker = database::spawn_store_worker(std::move(*store), {});
  if (!worker) {
    std::fprintf(stderr, "%s\n", worker.error().c_str());
    return 1;
  }
  const std::filesystem::path out = argv[2];
  const Clock::time_point start = Clock::now();
  worker->send(database::WorkerCommand::ExportAll{out});
  using Ev = database::WorkerEvent;
  for (;;) {
    auto event = worker->try_recv_event();
    if (!event) {
      if (worker->events_finished()) return std::fprintf(stderr, "the worker stopped\n"), 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (const auto* failed = event->get_if<Ev::ExportAllFailed>()) {
      std::fprintf(stderr, "%s\n", failed->message.c_str());
      return 1;
    }
    if (const auto* done = event->get_if<Ev::ExportAllComplete>()) {
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      std::error_code ec;
      const auto bytes = std::filesystem::file_size(out, ec);
      std::printf("export games %llu seconds %.3f games/s %.0f bytes %llu\n",
                  static_cast<unsigned long long>(done->games_written), seconds,
                  seconds > 0 ? static_cast<double>(done->games_written) / seconds : 0.0,
                  static_cast<unsigned long long>(ec ? 0 : bytes));
      (void)std::move(*worker).shutdown();
      return 0;
    }
  }
}
