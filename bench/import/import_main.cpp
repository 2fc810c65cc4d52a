// Import benchmark.
//   morvex_import_bench parse FILE           blocks parsed on all cores, every main-line move checked
//   morvex_import_bench import FILE STORE    a new store, the whole import up to the Parquet files
//   morvex_import_bench index FILE STORE     the same, then the position index rebuilt
//   morvex_import_bench user FILE STORE      what the user waits for: the import, the position
//                                            index with its move statistics, the store closed
//   morvex_import_bench again FILE STORE     FILE imported again into the STORE it filled, its index kept up
//   morvex_import_bench reindex STORE        the position index of STORE (filled before) rebuilt with its move
//                                            statistics, each phase's start printed
// (STORE may be followed by a batch size; 100,000 otherwise)
// Each prints a last line "<mode> games <n> seconds <s> games/s <g>", n counting
// every game read from the file (the import mode first prints how many were
// stored, skipped as duplicates and refused).

#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/info.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/scalable/import.h"
#include "pgn/pgn_blocks.h"
#include "database/scalable/scalable_database.h"
#include "database/scalable/store_recovery.h"
#include "pgn/game_row_builder.h"

namespace {

using namespace morvex;
using Clock = std::chrono::steady_clock;

void report(const char* mode, std::uint64_t games, Clock::time_point start) {
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%s games %llu seconds %.3f games/s %.0f\n", mode, static_cast<unsigned long long>(games), seconds,
              seconds > 0 ? static_cast<double>(games) / seconds : 0.0);
}

int parse_only(const std::filesystem::path& file) {
  const Clock::time_point start = Clock::now();
  auto reader = pgn::PgnBlockReader::open(file, database::kImportBlockBytes);
  if (!reader) {
    std::fprintf(stderr, "%s\n", reader.error().message().c_str());
    return 1;
  }
  std::atomic<std::uint64_t> games{0};
  tbb::parallel_pipeline(
      static_cast<std::size_t>(tbb::info::default_concurrency()) * 2,
      tbb::make_filter<void, std::shared_ptr<std::string>>(
          tbb::filter_mode::serial_in_order,
          [&](tbb::flow_control& control) -> std::shared_ptr<std::string> {
            auto block = reader->next();
            if (!block || block->empty()) {
              control.stop();
              return nullptr;
            }
            return std::make_shared<std::string>(std::move(*block));
          }) &
          tbb::make_filter<std::shared_ptr<std::string>, void>(
              tbb::filter_mode::parallel, [&](std::shared_ptr<std::string> text) {
                pgn::GameRowBuilder builder(std::nullopt, std::nullopt, Clock::now());
                pgn::read_pgn(*text, builder);
                games += builder.games_read();
              }));
  report("parse", games.load(), start);
  return 0;
}

enum class Extent { Files, Index, IndexAndStats };

int import(const std::filesystem::path& file, const std::filesystem::path& store, Extent extent,
           std::uint64_t batch_size) {
  std::error_code ignored;
  std::filesystem::remove_all(store, ignored);
  const Clock::time_point start = Clock::now();
  auto db = database::ScalableDatabase::create(store);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().display().c_str());
    return 1;
  }
  auto config = database::ImportConfig::create(store, batch_size, nullptr);
  auto summary = database::import_pgn_file(config, file, db->bloom(), std::nullopt);
  if (!summary) {
    std::fprintf(stderr, "%s\n", summary.error().display().c_str());
    return 1;
  }
  // Games read from the file: stored, skipped as duplicates or refused,
  // which is what a peer that stores every game counts.
  const std::uint64_t read = summary->games_imported + summary->duplicates_skipped + summary->errors.size();
  std::printf("stored %llu duplicates %llu refused %zu\n", static_cast<unsigned long long>(summary->games_imported),
              static_cast<unsigned long long>(summary->duplicates_skipped), summary->errors.size());
  if (extent == Extent::Files) {
    report("import", read, start);
    return 0;
  }
  // As the store worker goes on after an import: views and ids, the
  // metadata, then the index (with the move statistics when asked for).
  if (auto refreshed = db->refresh_after_import(); !refreshed) {
    std::fprintf(stderr, "%s\n", refreshed.error().display().c_str());
    return 1;
  }
  const bool with_stats = extent == Extent::IndexAndStats;
  db->metadata().stats_summary_enabled = with_stats;
  db->metadata().total_game_count += summary->games_imported;
  (void)db->metadata().save(store);  // close() writes it again
  auto rebuilt = db->rebuild_position_index(with_stats, nullptr, [](database::IndexBuildProgress) {});
  if (!rebuilt) {
    std::fprintf(stderr, "%s\n", rebuilt.error().display().c_str());
    return 1;
  }
  if (with_stats && !rebuilt->stats_available) {
    std::fprintf(stderr, "the move statistics were not built\n");
    return 1;
  }
  if (!std::move(*db).close()) return 1;
  report(with_stats ? "user" : "index", read, start);
  return 0;
}

// The same file imported again into the store it filled, as a user does
// by mistake: the import and the index work after it (none when it adds no
// game), then the store closed. Its line's seconds leave out the open (the
// database is open in the window); bench/import.sh times the whole process
// as it times the first import.
int import_again(const std::filesystem::path& file, const std::filesystem::path& store, std::uint64_t batch_size) {
  auto db = database::ScalableDatabase::open(store);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().display().c_str());
    return 1;
  }
  const std::vector<std::filesystem::path> before = database::store_main_positions_files(store);
  const Clock::time_point start = Clock::now();
  auto config = database::ImportConfig::create(store, batch_size, nullptr);
  auto summary = database::import_pgn_file(config, file, db->bloom(), std::nullopt);
  if (!summary) {
    std::fprintf(stderr, "%s\n", summary.error().display().c_str());
    return 1;
  }
  std::vector<std::filesystem::path> added;
  for (const auto& path : database::store_main_positions_files(store)) {
    if (!std::binary_search(before.begin(), before.end(), path)) added.push_back(path);
  }
  if (!added.empty()) {
    if (auto refreshed = db->refresh_after_import(); !refreshed) return 1;
    if (auto indexed = db->index_imported_files(added, [](database::IndexBuildProgress) {}); !indexed) {
      std::fprintf(stderr, "%s\n", indexed.error().display().c_str());
      return 1;
    }
  }
  const std::uint64_t read = summary->games_imported + summary->duplicates_skipped + summary->errors.size();
  std::printf("stored %llu duplicates %llu refused %zu recognised %llu\n",
              static_cast<unsigned long long>(summary->games_imported),
              static_cast<unsigned long long>(summary->duplicates_skipped), summary->errors.size(),
              static_cast<unsigned long long>(summary->duplicates_recognised));
  if (!std::move(*db).close()) return 1;
  report("again", read, start);
  return 0;
}

// The index build alone, over a store an import filled before: the part
// of the user's wait that the index code decides.
int reindex(const std::filesystem::path& store) {
  auto db = database::ScalableDatabase::open(store);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().display().c_str());
    return 1;
  }
  const Clock::time_point start = Clock::now();
  std::optional<database::IndexBuildPhase> phase;
  auto rebuilt = db->rebuild_position_index(true, nullptr, [&](database::IndexBuildProgress progress) {
    if (phase == progress.phase) return;
    phase = progress.phase;
    std::printf("%.3f s %s\n", std::chrono::duration<double>(Clock::now() - start).count(),
                std::string(database::index_build_phase_name(progress.phase)).c_str());
  });
  if (!rebuilt || !rebuilt->stats_available) {
    std::fprintf(stderr, "%s\n", rebuilt ? "the move statistics were not built" : rebuilt.error().display().c_str());
    return 1;
  }
  if (!std::move(*db).close()) return 1;
  report("reindex", rebuilt->rows_indexed, start);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s parse|import|index|user FILE [STORE]\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  if (mode == "parse") return parse_only(argv[2]);
  if (mode == "reindex") return reindex(argv[2]);
  if (argc < 4) return 2;
  // The batch size of a Chess.com month by default; a fifth argument sets another.
  const std::uint64_t batch_size = argc > 4 ? std::stoull(argv[4]) : 100'000;
  if (mode == "import") return import(argv[2], argv[3], Extent::Files, batch_size);
  if (mode == "index") return import(argv[2], argv[3], Extent::Index, batch_size);
  if (mode == "user") return import(argv[2], argv[3], Extent::IndexAndStats, batch_size);
  if (mode == "again") return import_again(argv[2], argv[3], batch_size);
  return 2;
}
