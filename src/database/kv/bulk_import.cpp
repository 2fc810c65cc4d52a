/*
 * Imports a list of PGN files into the store, one after another, inside a single
 * begin_bulk_index/end_bulk_index pair. Each file is probed, parsed and its games saved unless
 * their fingerprint already came up in this call, while warnings and rejected games collect in the
 * summary. A file that cannot be opened or read, or a failed save, stops the import at once with
 * an error.
 */
#include <cerrno>
#include <chrono>
#include <fstream>
#include <unordered_set>

#include "database/kv/worker_imports.h"
#include "pgn/game_record_builder.h"

namespace morvex::database::kv {

std::expected<BulkImportSummary, DbError> run_bulk_import(Database& db, const std::vector<std::filesystem::path>& paths,
                                                          util::Sender<DbResponse>& progress) {
  constexpr auto kProgressInterval = std::chrono::seconds(2);
  BulkImportSummary summary;
  // Shared by all the files, so a game found in two of them is saved once and counted once as a
  // duplicate.
  std::unordered_set<std::uint64_t> seen;
  auto last_progress = std::chrono::steady_clock::now();
  // Returns before bulk_end exists, so a failed begin is not followed by an end.
  if (auto begun = db.begin_bulk_index(); !begun) return std::unexpected(begun.error());
  // Ends the bulk write however the import ends: what was saved is indexed.
  struct BulkEnd {
    Database& db;
    bool done = false;
    ~BulkEnd() {
      if (!done) (void)db.end_bulk_index(false);
    }
  } bulk_end{db};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::uint64_t next_id = 0;  // provisional: the store gives its own ids
    {
      std::ifstream probe(paths[i], std::ios::binary);
      if (!probe) {
        // The standard does not require a failed stream open to set errno; ENOENT stands in so the
        // message never reports success.
        const std::error_code ec(errno != 0 ? errno : ENOENT, std::generic_category());
        return std::unexpected(DbError::database("Failed to parse file " + paths[i].string() + ": " + ec.message()));
      }
    }
    auto parsed = pgn::parse_pgn_file(paths[i], next_id);
    // A file that opened but could not be read is an I/O error, never an
    // import of nothing.
    if (!parsed) return std::unexpected(DbError::io(paths[i].string() + ": " + parsed.error().message()));
    for (game::GameRecord& record : parsed->games) {
      if (!seen.insert(game_fingerprint(record)).second) {
        ++summary.duplicates;
        continue;
      }
      if (auto saved = db.save_game(record); !saved) return std::unexpected(saved.error());
      ++summary.games_imported;
    }
    for (pgn::ImportWarning& warning : parsed->warnings) summary.warnings.push_back({paths[i], std::move(warning)});
    for (RejectedGame& rejected : parsed->rejected) {
      rejected.label = paths[i].string();
      summary.errors.push_back(std::move(rejected));
    }
    const auto now = std::chrono::steady_clock::now();
    // The last file always reports, so the final counts get out; files finishing 0.5, 1.5 and 2.1
    // seconds in would send only at the third.
    if (i + 1 == paths.size() || now - last_progress >= kProgressInterval) {
      (void)progress.send(DbResponse::BulkImportProgress{BulkImportStatus{
          paths[i], summary.errors, i + 1, paths.size(), summary.games_imported, summary.duplicates}});
      last_progress = now;
    }
  }
  summary.error_count = summary.errors.size();
  // Set before the call, so the destructor does not end the bulk write again, even when this end
  // fails.
  bulk_end.done = true;
  if (auto ended = db.end_bulk_index(false); !ended) return std::unexpected(ended.error());
  return summary;
}

}  // namespace morvex::database::kv
