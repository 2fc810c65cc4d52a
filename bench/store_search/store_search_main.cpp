// Store search benchmark.
//   morvex_store_search_bench build STORE PGN     imports PGN into a new store at STORE as the program
//                                                 does, with the position index and its move statistics
//   morvex_store_search_bench export STORE OUT    writes every game of STORE to OUT as PGN (through
//                                                 the store worker's ExportAll), for the peer's database
//   morvex_store_search_bench search STORE [RUNS] opens STORE and times the searches
// The searches: eight exact-position searches, each the first 1,000 hits,
// the number of games that reach the position and the move statistics;
// five header searches, each the first page of 50 games with the number of
// matches, as the game browser asks for them (headers only). Each search
// runs once untimed, then RUNS times (default 5); its median is printed.
// Output lines, tab-separated: "open <ms>", then
// "position <label> <median ms> <games>" and "header <label> <median ms> <matches>".

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "chess/zobrist.h"
#include "database/scalable/import.h"
#include "database/scalable/scalable_database.h"
#include "database/services/store_worker.h"
#include "database/types/position_row.h"

namespace {

using namespace morvex;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int build_store(const std::filesystem::path& store, const std::filesystem::path& pgn) {
  std::error_code ignored;
  std::filesystem::remove_all(store, ignored);
  const Clock::time_point start = Clock::now();
  auto db = database::ScalableDatabase::create(store);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
  auto config = database::ImportConfig::create(store, 100'000, nullptr);
  auto summary = database::import_pgn_file(config, pgn, db->bloom(), std::nullopt);
  if (!summary) return std::fprintf(stderr, "%s\n", summary.error().display().c_str()), 1;
  if (auto refreshed = db->refresh_after_import(); !refreshed) return 1;
  db->metadata().stats_summary_enabled = true;
  auto rebuilt = db->rebuild_position_index(true, nullptr, nullptr);
  if (!rebuilt) return std::fprintf(stderr, "%s\n", rebuilt.error().display().c_str()), 1;
  std::printf("built store: games %llu positions %llu in %.0f ms\n",
              static_cast<unsigned long long>(summary->games_imported),
              static_cast<unsigned long long>(rebuilt->rows_indexed), ms_since(start));
  return std::move(*db).close() ? 0 : 1;
}

int export_store(const std::filesystem::path& store, const std::filesystem::path& out) {
  auto db = database::ScalableDatabase::open(store);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
  auto worker = database::spawn_store_worker(std::move(*db));
  if (!worker) return std::fprintf(stderr, "%s\n", worker.error().c_str()), 1;
  worker->send(database::WorkerCommand{database::WorkerCommand::ExportAll{out}});
  while (true) {
    auto event = worker->try_recv_event();
    if (!event) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (const auto* done = event->get_if<database::WorkerEvent::ExportAllComplete>()) {
      std::printf("exported %llu games\n", static_cast<unsigned long long>(done->games_written));
      break;
    }
    if (const auto* failed = event->get_if<database::WorkerEvent::ExportAllFailed>()) {
      std::fprintf(stderr, "%s\n", failed->message.c_str());
      return 1;
    }
  }
  (void)std::move(*worker).shutdown();
  return 0;
}

std::uint64_t hash_after(const std::string& moves) {
  auto rows = database::derive_position_rows(chess::ZobristKeys::standard(), 1, std::string_view(moves), "*");
  return rows.back().position_hash;
}

// One untimed run, then `runs` timed ones; the median. `search` gives the
// count it found, or a negative number when it failed.
template <class Search>
std::pair<double, long long> timed(int runs, Search search) {
  long long count = search();
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    count = search();
    times.push_back(ms_since(start));
  }
  return {median(times), count};
}

int search(const std::filesystem::path& store, int runs) {
  const Clock::time_point open_start = Clock::now();
  auto db = database::ScalableDatabase::open(store);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
  std::printf("open\t%.1f\n", ms_since(open_start));
  if (!db->index_attached()) return std::fprintf(stderr, "the position index is not attached\n"), 1;

  struct Probe {
    const char* label;
    const char* moves;
  };
  // The positions of the peer's position search script, in its order.
  const Probe probes[] = {
      {"start (1 ply: none)", ""},
      {"1.e4", "e4"},
      {"1.e4 c5", "e4 c5"},
      {"Ruy Lopez 3...a6", "e4 e5 Nf3 Nc6 Bb5 a6"},
      {"Najdorf 5...a6", "e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6"},
      {"QGD 4.Bg5", "d4 d5 c4 e6 Nc3 Nf6 Bg5"},
      {"KID main 9.Ne1", "d4 Nf6 c4 g6 Nc3 Bg7 e4 d6 Nf3 O-O Be2 e5 O-O Nc6 d5 Ne7 Ne1"},
      {"rare: 1.a4 a5 2.h4 h5", "a4 a5 h4 h5"},
  };
  for (const Probe& probe : probes) {
    const std::uint64_t hash = hash_after(probe.moves);
    // What the user sees: the first hits, the number of games that reach
    // the position and the move statistics.
    auto [ms, games] = timed(runs, [&]() -> long long {
      auto hits = db->search_position(hash, 1000, 0);
      auto count = db->games_reaching(hash);
      auto stats = db->position_stats(hash);
      if (!hits || !count || !stats) return -1;
      return static_cast<long long>(*count);
    });
    if (games < 0) return std::fprintf(stderr, "position search failed: %s\n", probe.label), 1;
    std::printf("position\t%s\t%.2f\t%lld\n", probe.label, ms, games);
  }

  struct Header {
    const char* label;
    database::SearchFilter filter;
  };
  // The filters of the peer's header searches: White's name, a date range,
  // one ECO code, the event's name; names and events as the peer matches
  // them, the text anywhere in the name, any case (a leading "%").
  std::vector<Header> headers(5);
  headers[0].label = "white=Kasparov";
  headers[0].filter.white = "%Kasparov";
  headers[1].label = "white=Carlsen";
  headers[1].filter.white = "%Carlsen";
  headers[2].label = "date 2000.01.01-2009.12.31";
  headers[2].filter.date_from = "2000.01.01";
  headers[2].filter.date_to = "2009.12.31";
  headers[3].label = "eco B90";
  headers[3].filter.eco = "B90";
  headers[4].label = "event=Olympiad";
  headers[4].filter.event = "%Olympiad";
  for (const Header& header : headers) {
    auto [ms, matches] = timed(runs, [&]() -> long long {
      auto page = db->search(header.filter, std::nullopt, 0, 50, std::nullopt, database::RowContent::Headers);
      if (!page) return -1;
      return static_cast<long long>(page->total_count);
    });
    if (matches < 0) return std::fprintf(stderr, "header search failed: %s\n", header.label), 1;
    std::printf("header\t%s\t%.2f\t%lld\n", header.label, ms, matches);
  }

  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_mb\t%.0f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "build" && argc == 4) return build_store(argv[2], argv[3]);
  if (mode == "export" && argc == 4) return export_store(argv[2], argv[3]);
  if (mode == "search" && argc >= 3) return search(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
  std::fprintf(stderr, "usage: %s build STORE PGN | export STORE OUT | search STORE [RUNS]\n", argv[0]);
  return 2;
}
