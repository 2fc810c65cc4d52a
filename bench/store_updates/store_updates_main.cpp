// Single-game updates on a columnar store of 50,000 games.
//   morvex_store_updates_bench WORK PGN [UPDATES]
// Imports the first 50,000 games of PGN into a store under WORK, then, on
// two copies of it, sends UPDATES (default 500) updates one after another
// through the store worker, each waiting for its reply as "Update in
// Database" does: one copy with the worker's tidying at quiet moments, one
// with it switched off. After the updates the store is left alone for a
// quiet moment, then 50 more updates are timed. Lines:
//   "<mode> first50 <per minute> last50 <per minute> after_quiet <per minute> compaction_s <seconds>"
// (per minute: updates per minute over those 50; compaction_s: the quiet
// moment's compaction, 0 when none ran).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chess/zobrist.h"
#include "database/services/store_worker.h"
#include "database/types/position_row.h"

namespace {

using namespace morvex;
using namespace morvex::database;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// About 820 bytes a game in the corpus: room for 50,000.
constexpr std::size_t kPgnBytes = 41'000'000;
constexpr int kWindow = 50;

std::optional<WorkerEvent> next_event(StoreWorkerHandle& worker, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (auto event = worker.try_recv_event()) return event;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return std::nullopt;
}

template <class T>
std::optional<T> wait_for(StoreWorkerHandle& worker, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    auto event = next_event(worker, std::chrono::seconds(1));
    if (!event) continue;
    if (auto* wanted = event->get_if<T>()) return *wanted;
    if (auto* panic = event->get_if<WorkerEvent::WorkerPanic>()) {
      std::fprintf(stderr, "worker panic: %s\n", panic->message.c_str());
      std::exit(1);
    }
  }
  return std::nullopt;
}

bool write_first_games(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::string text(kPgnBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() == kPgnBytes) {
    if (const std::size_t last = text.rfind("\n[Event "); last != std::string::npos) text.resize(last + 1);
  }
  std::ofstream out(to, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

struct Run {
  double first = 0, last = 0, after_quiet = 0, compaction_s = 0;
};

// One update as the move list's "Update in Database" sends it: the stored
// game, changed, replaces the old one.
bool update(StoreWorkerHandle& worker, std::uint64_t& request, std::uint64_t game_id) {
  worker.send(WorkerCommand::GetGame{.request_id = ++request, .game_id = game_id});
  auto loaded = wait_for<WorkerEvent::GameLoaded>(worker, std::chrono::seconds(120));
  if (!loaded || !loaded->result || !*loaded->result) return false;
  GameRow row = **loaded->result;
  row.event = row.event.value_or("") + " (annotated)";
  row.game_id = 0;
  auto positions = derive_position_rows(chess::ZobristKeys::standard(), 0, row.moves, row.result);
  worker.send(WorkerCommand::UpsertGame{row, std::move(positions), ++request, game_id});
  auto upserted = wait_for<WorkerEvent::GameUpserted>(worker, std::chrono::seconds(120));
  return upserted && upserted->result;
}

double per_minute(Clock::time_point start, int count) {
  return count / std::chrono::duration<double>(Clock::now() - start).count() * 60.0;
}

std::optional<Run> run(const fs::path& store, int updates, bool tidy) {
  auto opened = ScalableDatabase::open(store);
  if (!opened) {
    std::fprintf(stderr, "open: %s\n", opened.error().display().c_str());
    return std::nullopt;
  }
  WorkerSettings settings;
  if (!tidy) settings.idle_compaction_after.reset();
  auto worker = spawn_store_worker(std::move(*opened), {}, settings);
  if (!worker) return std::nullopt;
  Run result;
  std::uint64_t request = 0;
  std::uint64_t next_game = 1;
  Clock::time_point window_start = Clock::now();
  for (int i = 0; i < updates; ++i) {
    if (i % kWindow == 0) window_start = Clock::now();
    if (!update(*worker, request, next_game++)) return std::nullopt;
    if (i == kWindow - 1) result.first = per_minute(window_start, kWindow);
    if (i == updates - 1) result.last = per_minute(window_start, (i % kWindow) + 1);
  }
  // A quiet moment: the user reads the game before the next change.
  const auto quiet = Clock::now();
  if (tidy) {
    auto compacted = wait_for<WorkerEvent::CompactionComplete>(*worker, std::chrono::seconds(600));
    if (!compacted || !compacted->result) {
      std::fprintf(stderr, "no compaction at the quiet moment\n");
      return std::nullopt;
    }
    result.compaction_s = std::chrono::duration<double>(Clock::now() - quiet).count();
  } else {
    std::this_thread::sleep_for(std::chrono::seconds(5));
  }
  window_start = Clock::now();
  for (int i = 0; i < kWindow; ++i) {
    if (!update(*worker, request, next_game++)) return std::nullopt;
  }
  result.after_quiet = per_minute(window_start, kWindow);
  (void)std::move(*worker).shutdown();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s WORK PGN [UPDATES]\n", argv[0]);
    return 2;
  }
  const fs::path work = argv[1];
  const fs::path pgn = argv[2];
  const int updates = argc > 3 ? std::stoi(argv[3]) : 500;
  fs::create_directories(work);
  const fs::path slice = work / "first.pgn";
  if (!write_first_games(pgn, slice)) return 1;

  const fs::path original = work / "store";
  {
    auto created = ScalableDatabase::create(original);
    if (!created) return 1;
    auto worker = spawn_store_worker(std::move(*created));
    if (!worker) return 1;
    worker->send(WorkerCommand::ImportPgn{slice, 100'000});
    auto imported = wait_for<WorkerEvent::ImportComplete>(*worker, std::chrono::seconds(1800));
    if (!imported || !imported->result) {
      std::fprintf(stderr, "import failed\n");
      return 1;
    }
    (void)wait_for<WorkerEvent::IndexRebuilt>(*worker, std::chrono::seconds(1800));
    std::printf("games %llu\n", static_cast<unsigned long long>(imported->result->games_imported));
    (void)std::move(*worker).shutdown();
  }
  for (bool tidy : {false, true}) {
    const fs::path copy = work / (tidy ? "tidy" : "untidy");
    fs::copy(original, copy, fs::copy_options::recursive);
    auto result = run(copy, updates, tidy);
    if (!result) return 1;
    std::printf("%s first50 %.0f last50 %.0f after_quiet %.0f compaction_s %.1f\n", tidy ? "tidy" : "untidy",
                result->first, result->last, result->after_quiet, result->compaction_s);
    std::fflush(stdout);
    fs::remove_all(copy);
  }
  return 0;
}
