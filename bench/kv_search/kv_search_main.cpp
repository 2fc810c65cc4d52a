// Key-value store search benchmark.
//   morvex_kv_search_bench STORE PGN [memory|disk]
// Fills a new key-value database at STORE with every game of PGN unless
// STORE already holds one, then registers it with a database worker and
// times, for eight positions, the SearchPosition request as the program
// sends it: the hits, summaries of the first 1,000 and the move statistics
// over all of them. Each position takes the best of three runs.
// "memory" (the default) keeps the position index in memory whatever the
// game count; "disk" uses the usual threshold.
// Last line: "position_total_ms <ms>".

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chess/position.h"
#include "chess/san.h"
#include "database/kv/database_worker.h"
#include "database/kv/worker_imports.h"

namespace {

using namespace morvex;
using namespace morvex::database::kv;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool build_store(const std::filesystem::path& store, const std::filesystem::path& pgn, DatabaseOptions options) {
  const Clock::time_point start = Clock::now();
  auto db = Database::create(store, options);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), false;
  auto [sender, receiver] = util::make_channel<DbResponse>();
  auto summary = run_parallel_import(**db, {pgn}, LoaderConfig{}, sender);
  if (!summary) return std::fprintf(stderr, "%s\n", summary.error().display().c_str()), false;
  std::printf("built store: games %llu in %.0f ms\n", static_cast<unsigned long long>(summary->games_imported),
              ms_since(start));
  return static_cast<bool>(Database::close(std::move(*db)));
}

std::string fen_after(const std::vector<std::string>& sans) {
  chess::Position p = chess::Position::starting();
  for (const std::string& san : sans) {
    auto move = chess::parse_san(p, san);
    if (!move) return {};
    p = p.apply_move(*move);
  }
  return p.to_fen();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s STORE PGN [memory|disk]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path store = argv[1];
  DatabaseOptions options;
  if (argc < 4 || std::string(argv[3]) == "memory") options.index_threshold = HybridIndex::kMaxThreshold;
  if (!std::filesystem::exists(store) && !build_store(store, argv[2], options)) return 1;

  DatabaseWorker worker = DatabaseWorker::start(options);
  const Clock::time_point open_start = Clock::now();
  worker.send(DbRequest::OpenDatabase{DatabaseId{1}, store});
  auto opened = worker.recv_for(std::chrono::minutes(10));
  if (!opened || !opened->get_if<DbResponse::Opened>()) return std::fprintf(stderr, "open failed\n"), 1;
  const DatabaseInfo info = opened->get_if<DbResponse::Opened>()->info;
  std::printf("opened: games %llu index entries %llu in %.0f ms\n", static_cast<unsigned long long>(info.game_count),
              static_cast<unsigned long long>(info.index.entries), ms_since(open_start));

  struct Line {
    const char* label;
    std::vector<std::string> moves;
  };
  const std::vector<Line> lines = {
      {"start", {}},
      {"1.e4", {"e4"}},
      {"1.e4 c5", {"e4", "c5"}},
      {"Ruy Lopez 3...a6", {"e4", "e5", "Nf3", "Nc6", "Bb5", "a6"}},
      {"Najdorf 5...a6", {"e4", "c5", "Nf3", "d6", "d4", "cxd4", "Nxd4", "Nf6", "Nc3", "a6"}},
      {"QGD 4.Bg5", {"d4", "d5", "c4", "e6", "Nc3", "Nf6", "Bg5"}},
      {"KID main 9.Ne1",
       {"d4", "Nf6", "c4", "g6", "Nc3", "Bg7", "e4", "d6", "Nf3", "O-O", "Be2", "e5", "O-O", "Nc6", "d5", "Ne7", "Ne1"}},
      {"rare: 1.a4 a5 2.h4 h5", {"a4", "a5", "h4", "h5"}},
  };
  double total = 0;
  for (const Line& line : lines) {
    const std::string fen = fen_after(line.moves);
    double best = 1e300;
    std::uint64_t hits = 0;
    std::size_t moves = 0;
    for (int run = 0; run < 3; ++run) {
      const Clock::time_point start = Clock::now();
      worker.send(DbRequest::SearchPosition{DatabaseId{1}, fen});
      auto reply = worker.recv_for(std::chrono::minutes(5));
      best = std::min(best, ms_since(start));
      const auto* results = reply ? reply->get_if<DbResponse::SearchResults>() : nullptr;
      if (results == nullptr) return std::fprintf(stderr, "search failed for %s\n", line.label), 1;
      hits = results->total;
      moves = results->move_stats ? results->move_stats->rows.size() : 0;
    }
    total += best;
    std::printf("%-28s %8.1f ms  hits %7llu  moves %zu\n", line.label, best, static_cast<unsigned long long>(hits),
                moves);
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory MB %.0f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::printf("position_total_ms %.2f\n", total);
  return 0;
}
