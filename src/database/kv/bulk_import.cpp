#include <chrono>
#include <unordered_set>

#include "database/kv/worker_imports.h"
#include "pgn/game_record_builder.h"

namespace morvex::database::kv {

std::expected<BulkImportSummary, DbError> run_bulk_import(Database& db, const std::vector<std::filesystem::path>& paths,
                                                          util::Sender<DbResponse>& progress) {
  constexpr auto kProgressInterval = std::chrono::seconds(2);
  BulkImportSummary summary;
  std::unordered_set<std::uint64_t> seen;
  auto last_progress = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::uint64_t next_id = 0;  // provisional: the store gives its own ids
    auto parsed = pgn::parse_pgn_file(paths[i], next_id);
    if (!parsed) {
      return std::unexpected(DbError::database("Failed to parse file " + paths[i].string() + ": " +
                                               parsed.error().message()));
    }
    for (game::GameRecord& record : parsed->games) {
      if (!seen.insert(game_fingerprint(record)).second) {
        ++summary.duplicates;
        continue;
      }
      if (auto saved = db.save_game(record); !saved) return std::unexpected(saved.error());
      ++summary.games_imported;
    }
    for (RejectedGame& rejected : parsed->rejected) {
      rejected.label = paths[i].string();
      summary.errors.push_back(std::move(rejected));
    }
    const auto now = std::chrono::steady_clock::now();
    if (i + 1 == paths.size() || now - last_progress >= kProgressInterval) {
      (void)progress.send(DbResponse::BulkImportProgress{BulkImportStatus{
          paths[i], summary.errors, i + 1, paths.size(), summary.games_imported, summary.duplicates}});
      last_progress = now;
    }
  }
  summary.error_count = summary.errors.size();
  return summary;
}

std::expected<ParallelImportSummary, DbError> run_parallel_import(Database&, const std::vector<std::filesystem::path>&,
                                                                  const LoaderConfig&, util::Sender<DbResponse>&) {
  return std::unexpected(DbError::database("parallel import is not available yet"));
}

std::expected<ChessComSummary, std::string> run_chesscom_download(Database&, const std::string&,
                                                                  std::optional<YearMonthRange>,
                                                                  const std::shared_ptr<std::atomic<bool>>&,
                                                                  util::Sender<DbResponse>&) {
  return std::unexpected(std::string("Chess.com download failed: not available yet"));
}

}  // namespace morvex::database::kv
