// Memory benchmark.
//   morvex_memory_bench BIG.pgn SMALL.pgn WORK COUNT
// Opens COUNT databases through the database manager, as the application
// does: COUNT - 1 of them hold the games of SMALL.pgn (made in WORK the
// first time and kept), the last one is new and imports BIG.pgn through
// "Import PGN" (the import and the index work after it, to the end). Each
// open database answers a search and the start position's search first, as
// the browser asks when it shows them. Prints the peak resident memory of
// the whole process ("peak_mb") and what it was with the databases open
// before the import ("open_mb").

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/database/database_manager.h"
#include "chess/position.h"
#include "chess/zobrist.h"

namespace {

using namespace morvex;
namespace fs = std::filesystem;

// A line of /proc/self/status in megabytes ("VmHWM", "VmRSS").
double status_mb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return 0.0;
}

bool pump_until(app::DatabaseManager& manager, const std::function<bool()>& done,
                std::optional<std::uint64_t> position = std::nullopt) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::hours(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    manager.poll_events(position);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void stage(const char* what) { std::fprintf(stderr, "memory: %s\n", what); }

bool idle(const app::DatabaseTab& tab) { return !tab.importing && !tab.index_building; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s BIG.pgn SMALL.pgn WORK COUNT\n", argv[0]);
    return 2;
  }
  const fs::path big = argv[1];
  const fs::path small = argv[2];
  const fs::path work = argv[3];
  const int count = std::stoi(argv[4]);
  auto manager = app::DatabaseManager::load_config({});
  // The databases of SMALL.pgn, made once.
  for (int i = 0; i + 1 < count; ++i) {
    const fs::path folder = work / ("small_" + std::to_string(i));
    const bool made = fs::exists(folder / "metadata.json");
    if (auto opened = manager.open_or_create(folder); !opened) return std::fprintf(stderr, "%s\n", opened.error().c_str()), 1;
    const std::size_t index = static_cast<std::size_t>(i);
    if (!pump_until(manager, [&] { return manager.tabs.size() > index; })) return 1;
    if (!made) {
      manager.selected = index;
      manager.import_files(std::vector<fs::path>{small});
      if (!pump_until(manager, [&] { return idle(manager.tabs[index]); })) return 1;
    }
  }
  stage("small databases open");
  std::error_code ignored;
  fs::remove_all(work / "importing", ignored);
  if (auto opened = manager.open_or_create(work / "importing"); !opened) return 1;
  if (!pump_until(manager, [&] { return manager.tabs.size() == static_cast<std::size_t>(count); })) return 1;
  stage("all databases open");
  // Every database as the browser shows it: its first page, and the games
  // at the start position.
  const std::uint64_t start = chess::zobrist_hash(chess::ZobristKeys::standard(), chess::Position::starting());
  for (app::DatabaseTab& tab : manager.tabs) {
    if (!pump_until(manager, [&] { return idle(tab); })) return 1;
    tab.search_enabled = true;
  }
  stage("all databases idle");
  manager.poll_events(start);
  pump_until(manager, [&] { return !manager.auto_search_outstanding && !manager.debounce_remaining(); }, start);
  stage("automatic position search done");
  std::vector<std::uint64_t> ids;
  for (app::DatabaseTab& tab : manager.tabs) {
    database::SearchFilter at_start;
    at_start.position_hash = start;
    ids.push_back(manager.take_request_id());
    // As the browser's own request: it waits for the answer, so the answer
    // is kept for it.
    tab.browser.searching = true;
    tab.browser.pending_query_id = ids.back();
    tab.worker.send(database::WorkerCommand::Search{at_start, std::nullopt, ids.back(), 0, 200,
                                                    database::SortSpec{database::SortColumn::Date,
                                                                       database::SortDirection::Descending},
                                                    database::RowContent::Headers});
  }
  // Each answer waits in its tab's queue for the browser, which this
  // program does not draw: its arrival is enough. (Answers nobody waits
  // for are dropped.)
  for (std::size_t i = 0; i < manager.tabs.size(); ++i) {
    const app::DatabaseTab& tab = manager.tabs[i];
    if (!pump_until(manager, [&] {
          return std::ranges::any_of(tab.pending_events, [&](const database::WorkerEvent& e) {
            const auto* reply = e.get_if<database::WorkerEvent::SearchResult>();
            return reply && reply->query_id == ids[i];
          });
        })) {
      return 1;
    }
  }
  stage("every database answered");
  const double open_mb = status_mb("VmHWM");

  const auto began = std::chrono::steady_clock::now();
  manager.selected = manager.tabs.size() - 1;
  manager.import_files(std::vector<fs::path>{big});
  app::DatabaseTab& importing = manager.tabs.back();
  if (!pump_until(manager, [&] { return idle(importing); })) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::uint64_t stored = importing.import_report ? importing.import_report->games_imported : 0;
  std::printf("databases %d imported %llu seconds %.1f open_mb %.0f peak_mb %.0f\n", count,
              static_cast<unsigned long long>(stored), seconds, open_mb, status_mb("VmHWM"));
  return 0;
}
