// Key-value store search benchmark.
//   morvex_kv_search_bench build STORE PGN [memory|disk]   fills a new database at STORE with every
//                                                          game of PGN (the parallel import)
//   morvex_kv_search_bench export STORE OUT                writes every stored game to OUT as PGN,
//                                                          for the peer's database of the same games
//   morvex_kv_search_bench search STORE [memory|disk] [RUNS]
// The search registers STORE with a database worker (its open timed) and
// times, for eight positions, the SearchPosition request as the program
// sends it: the hits, summaries of the first 1,000 and the move statistics
// over all of them. Each position runs once untimed, then RUNS times
// (default 5); the median is printed with the number of games that reach
// the position (counted apart, untimed).
// "memory" keeps the position index in memory whatever the game count;
// "disk" (the default) uses the program's threshold.
// Output lines, tab-separated: "open <ms>", "position <label> <ms> <games>",
// "peak_mb <MB>" (the largest resident size), "anon_mb" and "file_mb" (what
// is resident after the searches: own memory, and pages of mapped files).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "chess/position.h"
#include "chess/san.h"
#include "database/kv/database_worker.h"
#include "database/kv/worker_imports.h"
#include "game/record_codec.h"

namespace {

using namespace morvex;
using namespace morvex::database::kv;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

DatabaseOptions options_for(const char* mode) {
  DatabaseOptions options;
  if (mode != nullptr && std::string(mode) == "memory") options.index_threshold = HybridIndex::kMaxThreshold;
  return options;
}

int build_store(const std::filesystem::path& store, const std::filesystem::path& pgn, DatabaseOptions options) {
  std::error_code ignored;
  std::filesystem::remove_all(store, ignored);
  const Clock::time_point start = Clock::now();
  auto db = Database::create(store, options);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
  auto [sender, receiver] = util::make_channel<DbResponse>();
  auto summary = run_parallel_import(**db, {pgn}, LoaderConfig{}, sender);
  if (!summary) return std::fprintf(stderr, "%s\n", summary.error().display().c_str()), 1;
  std::printf("built store: games %llu in %.0f ms\n", static_cast<unsigned long long>(summary->games_imported),
              ms_since(start));
  return Database::close(std::move(*db)) ? 0 : 1;
}

int export_store(const std::filesystem::path& store, const std::filesystem::path& out) {
  auto db = Database::open(store);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
  std::vector<std::uint64_t> ids;
  (void)(*db)->store().for_each(Tree::Games, [&](auto key, auto value) {
    if (is_metadata_key(key)) return true;
    if (auto head = game::decode_record_head(value)) ids.push_back(head->id);
    return true;
  });
  std::ofstream file(out, std::ios::binary);
  for (std::size_t from = 0; from < ids.size(); from += 10'000) {
    const std::vector<std::uint64_t> page(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                          ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + 10'000)));
    auto text = (*db)->export_games(page);
    if (!text) return std::fprintf(stderr, "%s\n", text.error().display().c_str()), 1;
    file << *text << '\n';
  }
  std::printf("exported %zu games\n", ids.size());
  return file && Database::close(std::move(*db)) ? 0 : 1;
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

struct Line {
  const char* label;
  std::vector<std::string> moves;
};

// The positions of the peer's position search script, in its order.
const std::vector<Line>& lines() {
  static const std::vector<Line> all = {
      {"start (1 ply: none)", {}},
      {"1.e4", {"e4"}},
      {"1.e4 c5", {"e4", "c5"}},
      {"Ruy Lopez 3...a6", {"e4", "e5", "Nf3", "Nc6", "Bb5", "a6"}},
      {"Najdorf 5...a6", {"e4", "c5", "Nf3", "d6", "d4", "cxd4", "Nxd4", "Nf6", "Nc3", "a6"}},
      {"QGD 4.Bg5", {"d4", "d5", "c4", "e6", "Nc3", "Nf6", "Bg5"}},
      {"KID main 9.Ne1",
       {"d4", "Nf6", "c4", "g6", "Nc3", "Bg7", "e4", "d6", "Nf3", "O-O", "Be2", "e5", "O-O", "Nc6", "d5", "Ne7", "Ne1"}},
      {"rare: 1.a4 a5 2.h4 h5", {"a4", "a5", "h4", "h5"}},
  };
  return all;
}

int search(const std::filesystem::path& store, DatabaseOptions options, int runs) {
  std::vector<double> medians;
  {
    DatabaseWorker worker = DatabaseWorker::start(options);
    const Clock::time_point open_start = Clock::now();
    worker.send(DbRequest::OpenDatabase{DatabaseId{1}, store});
    auto opened = worker.recv_for(std::chrono::minutes(10));
    if (!opened || !opened->get_if<DbResponse::Opened>()) return std::fprintf(stderr, "open failed\n"), 1;
    std::printf("open\t%.1f\n", ms_since(open_start));
    for (const Line& line : lines()) {
      const std::string fen = fen_after(line.moves);
      std::vector<double> times;
      for (int run = 0; run <= runs; ++run) {
        const Clock::time_point start = Clock::now();
        worker.send(DbRequest::SearchPosition{DatabaseId{1}, fen});
        auto reply = worker.recv_for(std::chrono::minutes(5));
        const double ms = ms_since(start);
        if (!reply || reply->get_if<DbResponse::SearchResults>() == nullptr) {
          return std::fprintf(stderr, "search failed for %s\n", line.label), 1;
        }
        if (run > 0) times.push_back(ms);  // the first run is untimed
      }
      std::sort(times.begin(), times.end());
      const std::size_t n = times.size();
      medians.push_back(n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2);
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_mb\t%.0f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    // What is resident now, split into the process's own memory and pages
    // of mapped files (the store and the index files), which the system
    // takes back under pressure.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      for (auto [key, name] : {std::pair{"RssAnon:", "anon_mb"}, std::pair{"RssFile:", "file_mb"}}) {
        if (line.rfind(key, 0) == 0) std::printf("%s\t%.0f\n", name, std::atof(line.c_str() + std::strlen(key)) / 1024.0);
      }
    }
    worker.send(DbRequest::CloseDatabase{DatabaseId{1}});
    (void)worker.recv_for(std::chrono::minutes(5));
  }
  // The games that reach each position, to hold against the peer's count.
  auto db = Database::open(store, options);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
  for (std::size_t i = 0; i < lines().size(); ++i) {
    auto hits = (*db)->search_position(fen_after(lines()[i].moves));
    if (!hits) return std::fprintf(stderr, "%s\n", hits.error().display().c_str()), 1;
    std::set<std::uint64_t> games;
    for (const PositionHit& hit : *hits) games.insert(hit.game_id);
    std::printf("position\t%s\t%.2f\t%zu\n", lines()[i].label, medians[i], games.size());
  }
  return Database::close(std::move(*db)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "build" && argc >= 4) return build_store(argv[2], argv[3], options_for(argc > 4 ? argv[4] : nullptr));
  if (mode == "export" && argc == 4) return export_store(argv[2], argv[3]);
  if (mode == "search" && argc >= 3) {
    return search(argv[2], options_for(argc > 3 ? argv[3] : nullptr), argc > 4 ? std::max(1, std::atoi(argv[4])) : 5);
  }
  std::fprintf(stderr, "usage: %s build STORE PGN [memory|disk] | export STORE OUT | search STORE [memory|disk] [RUNS]\n",
               argv[0]);
  return 2;
}
