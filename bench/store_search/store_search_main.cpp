// Store search benchmark.
//   morvex_store_search_bench STORE PGN
// Imports PGN into a new store at STORE (with the position index and its
// move statistics) unless STORE already holds one, then opens it and times
// the exact-position searches (at most 1,000 hits) with move statistics and
// the first page (50 games, count included) of header searches, each the
// best of three runs. MORVEX_BENCH_DETAIL=1 also times the parts of a page.
// Last line: "position_total_ms <ms>".

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/types/position_row.h"
#include "chess/zobrist.h"
#include "database/scalable/import.h"
#include "database/scalable/scalable_database.h"

namespace {

using namespace morvex;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool build_store(const std::filesystem::path& store, const std::filesystem::path& pgn) {
  std::error_code ignored;
  std::filesystem::remove_all(store, ignored);
  const Clock::time_point start = Clock::now();
  auto db = database::ScalableDatabase::create(store);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), false;
  auto config = database::ImportConfig::create(store, 100'000, nullptr);
  auto summary = database::import_pgn_file(config, pgn, db->bloom(), std::nullopt);
  if (!summary) return std::fprintf(stderr, "%s\n", summary.error().display().c_str()), false;
  if (auto refreshed = db->engine().refresh_views(); !refreshed) return false;
  auto rebuilt = db->rebuild_position_index(true, nullptr, nullptr);
  if (!rebuilt) return std::fprintf(stderr, "%s\n", rebuilt.error().display().c_str()), false;
  db->metadata().stats_summary_enabled = true;
  std::printf("built store: games %llu positions %llu in %.0f ms\n",
              static_cast<unsigned long long>(summary->games_imported),
              static_cast<unsigned long long>(rebuilt->rows_indexed), ms_since(start));
  return static_cast<bool>(std::move(*db).close());
}

std::uint64_t hash_after(const std::string& moves) {
  auto rows = database::derive_position_rows(chess::ZobristKeys::standard(), 1, std::string_view(moves), "*");
  return rows.back().position_hash;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s STORE PGN\n", argv[0]);
    return 2;
  }
  const std::filesystem::path store = argv[1];
  if (!std::filesystem::exists(store / "metadata.json") && !build_store(store, argv[2])) return 1;

  const Clock::time_point open_start = Clock::now();
  auto db = database::ScalableDatabase::open(store);
  if (!db) return std::fprintf(stderr, "%s\n", db.error().display().c_str()), 1;
  std::printf("open ms %.1f (index %s)\n", ms_since(open_start), db->index_attached() ? "attached" : "not attached");
  if (std::getenv("MORVEX_BENCH_DETAIL")) {
    Clock::time_point t0 = Clock::now();
    (void)database::BloomFilter::populate(db->engine());
    double bloom_ms = ms_since(t0);
    t0 = Clock::now();
    (void)db->engine().query_count(database::max_written_id_sql(store));
    double id_ms = ms_since(t0);
    t0 = Clock::now();
    (void)database::check_staleness(db->engine());
    std::printf("  detail: duplicate filter %.0f ms, next id %.0f ms, index check %.0f ms\n", bloom_ms, id_ms,
                ms_since(t0));
    t0 = Clock::now();
    (void)db->engine().load_headers();
    std::printf("  detail: header table loaded in %.0f ms\n", ms_since(t0));
  }
  if (argc > 3 && std::string(argv[3]) == "stats") {
    const Clock::time_point start = Clock::now();
    auto built = database::build_position_stats(db->engine());
    std::printf("statistics table built in %.0f ms: %s\n", ms_since(start),
                built ? "ok" : built.error().display().c_str());
  }
  if (db->index_attached()) {
    auto rows = db->engine().query_count("SELECT COUNT(*) FROM idx.position_stats");
    std::printf("statistics rows %lld\n", static_cast<long long>(rows ? *rows : -1));
  }

  struct Probe {
    const char* label;
    const char* moves;
  };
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
  // Each search runs three times (the store's files stay in the page cache,
  // as Scid's do); the fastest run counts. The timed work is what the user
  // sees: the hits, the number of games that reach the position, and the
  // move statistics (scid_searches.tcl times the same on Scid's side).
  const std::string positions_table = db->index_attached() ? "idx.positions_indexed" : "positions";
  double total = 0;
  for (const Probe& probe : probes) {
    std::uint64_t hash = hash_after(probe.moves);
    double best = 1e300;
    double best_search = 0;
    double best_count = 0;
    double best_stats = 0;
    std::size_t hit_count = 0;
    std::size_t move_count = 0;
    long long games = -1;
    for (int run = 0; run < 3; ++run) {
      const Clock::time_point start = Clock::now();
      auto hits = db->search_position(hash, 1000, 0);
      const double search_ms = ms_since(start);
      const Clock::time_point count_start = Clock::now();
      auto count = db->engine().query_count("SELECT COUNT(DISTINCT game_id) FROM " + positions_table +
                                            " WHERE position_hash = " + std::to_string(hash));
      const double count_ms = ms_since(count_start);
      const Clock::time_point stats_start = Clock::now();
      auto stats = db->position_stats(hash);
      const double stats_ms = ms_since(stats_start);
      if (!hits || !count || !stats) return std::fprintf(stderr, "search failed\n"), 1;
      if (search_ms + count_ms + stats_ms < best) {
        best = search_ms + count_ms + stats_ms;
        best_search = search_ms;
        best_count = count_ms;
        best_stats = stats_ms;
      }
      hit_count = hits->size();
      move_count = stats->size();
      games = static_cast<long long>(*count);
    }
    total += best;
    std::printf("%-28s search %7.2f ms  count %7.2f ms  stats %7.2f ms  total %7.2f ms  hits %5zu  games %7lld  moves %zu\n",
                probe.label, best_search, best_count, best_stats, best, hit_count, games, move_count);
  }

  struct Header {
    const char* label;
    database::SearchFilter filter;
  };
  std::vector<Header> headers(5);
  headers[0].label = "white=Kasparov";
  headers[0].filter.white = "%Kasparov";
  // The same filters as scid_searches.tcl: names contain the text, the date
  // range, one ECO code, the event's name.
  headers[1].label = "white=Carlsen";
  headers[1].filter.white = "%Carlsen";
  headers[2].label = "date 2000.01.01-2009.12.31";
  headers[2].filter.date_from = "2000.01.01";
  headers[2].filter.date_to = "2009.12.31";
  headers[3].label = "eco B90";
  headers[3].filter.eco = "B90";
  headers[4].label = "event=Olympiad";
  headers[4].filter.event = "%Olympiad";
  double header_total = 0;
  for (const Header& header : headers) {
    if (std::getenv("MORVEX_BENCH_DETAIL")) {
      std::string where = database::build_where_clause(header.filter, std::nullopt);
      Clock::time_point t0 = Clock::now();
      (void)db->engine().query_count("SELECT COUNT(*) FROM games" + where);
      double count_ms = ms_since(t0);
      t0 = Clock::now();
      auto id_rows = db->engine().query_rows("SELECT game_id FROM games" + where + " LIMIT 50");
      double ids_ms = ms_since(t0);
      std::vector<std::uint64_t> page_ids;
      for (const auto& row : *id_rows) page_ids.push_back(row[0].u);
      t0 = Clock::now();
      (void)database::get_games_by_ids(db->engine(), page_ids);
      std::printf("  detail: rows by ids %.1f ms\n", ms_since(t0));
      t0 = Clock::now();
      (void)db->engine().query_rows("SELECT " + std::string(database::kSearchColumns) + " FROM games" + where +
                                    " LIMIT 50");
      std::printf("  detail: count %.1f ms, ids page %.1f ms, full page %.1f ms\n", count_ms, ids_ms, ms_since(t0));
    }
    double ms = 1e300;
    std::expected<database::SearchPage, database::StoreError> page;
    for (int run = 0; run < 3; ++run) {
      const Clock::time_point start = Clock::now();
      page = db->search(header.filter, std::nullopt, 0, 50);
      ms = std::min(ms, ms_since(start));
      if (!page) return std::fprintf(stderr, "%s\n", page.error().display().c_str()), 1;
    }
    // The same page with its ids and count read from the `games` view (as
    // before the header table), then the rows as the search reads them.
    double view_ms = 1e300;
    const std::string where = database::build_where_clause(header.filter, std::nullopt);
    for (int run = 0; run < 3; ++run) {
      const Clock::time_point start = Clock::now();
      auto id_rows = db->engine().query_rows(database::page_ids_sql(where, std::nullopt, 0, 50, "games"));
      std::vector<std::uint64_t> ids;
      if (id_rows) {
        for (const auto& row : *id_rows) ids.push_back(row[0].u);
      }
      (void)database::get_games_by_ids(db->engine(), ids);
      view_ms = std::min(view_ms, ms_since(start));
    }
    header_total += ms;
    std::printf("%-40s %7.1f ms  matches %llu  (ids from the view: %.1f ms)\n", header.label, ms,
                static_cast<unsigned long long>(page->total_count), view_ms);
  }

  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory MB %.0f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::printf("position_total_ms %.2f\n", total);
  std::printf("header_total_ms %.2f\n", header_total);
  return 0;
}
