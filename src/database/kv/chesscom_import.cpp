// The Chess.com download into a key-value database: the months of the range
// not yet recorded (and always the current one), month by month, each saved
// and then recorded. Games already stored are recognised by their
// fingerprint, so downloading a month again stores nothing twice.
#include <unordered_set>

#include "database/chesscom/chesscom_client.h"
#include "database/chesscom/http_transport.h"
#include "database/chesscom/sync_record.h"
#include "database/kv/chesscom_sync_tree.h"
#include "database/kv/worker_imports.h"
#include "game/record_codec.h"
#include "pgn/game_record_builder.h"

namespace morvex::database::kv {

// Runs one download with a client that is already set up. An error from the player check, the
// archive list or the storage ends the run, while a month that fails to download is noted in the
// summary and the loop goes on. Months recorded before an error or a cancel stay recorded.
std::expected<ChessComSummary, std::string> run_chesscom_download(ChessComClient& client, Database& db,
                                                                  const std::shared_ptr<std::atomic<bool>>& cancel,
                                                                  util::Sender<DbResponse>& progress) {
  if (auto player = client.check_player(); !player) return std::unexpected(player.error().display());
  auto archives = client.fetch_archives();
  if (!archives) return std::unexpected(archives.error().display());
  std::vector<YearMonth> in_range = *archives;
  if (client.date_range) in_range = filter_archives_by_range(in_range, *client.date_range);
  const YearMonth current = current_utc_month();
  auto months = months_needing_sync(in_range, db.store(), client.username, current);
  if (!months) return std::unexpected(ChessComError::wrap(months.error()).display());
  // An empty list ends the run with an error both when the range matches no archive and when each
  // month in it is already recorded and none is the current one.
  if (months->empty()) return std::unexpected(ChessComError::no_archives().display());

  ChessComSummary summary;
  summary.months_fetched = months->size();
  // Months of the range that already have a record: with 12 in range and 2 still needed, 10 count
  // as skipped.
  summary.months_skipped = in_range.size() - months->size();
  std::unordered_set<std::uint64_t> seen;
  bool stored_fingerprints = false;
  if (auto begun = db.begin_bulk_index(); !begun) return std::unexpected(ChessComError::wrap(begun.error()).display());
  struct BulkEnd {
    Database& db;
    // Runs on each return below, early or not, so the bulk write begun above is matched by one
    // end. Passing false flushes the index without the final merge, and the result is dropped
    // because a destructor cannot return it.
    ~BulkEnd() { (void)db.end_bulk_index(false); }
  } bulk_end{db};

  std::uint64_t months_done = 0;
  for (const YearMonth& month : *months) {
    // Cancelling is looked at between months only, so a month once started is saved and recorded
    // in full. The summary so far is returned as a success with its cancelled flag set.
    if (cancel && cancel->load()) {
      summary.cancelled = true;
      break;
    }
    ++months_done;
    // Captures by reference, so it reports the counters as they stand when it is called. A message
    // that cannot be sent does not stop the download.
    auto send = [&] {
      (void)progress.send(DbResponse::ChessComProgress{ChessComStatus{summary.months_fetched, months_done,
                                                                      summary.games_imported, summary.duplicates,
                                                                      summary.games_rejected, month}});
    };
    auto text = client.download_month(month.year, month.month);
    if (!text) {
      summary.failed_months.push_back({text.error().display(), month});
      send();
      continue;
    }
    std::uint64_t next_id = 0;
    pgn::ParsedPgn parsed = pgn::parse_pgn_text(*text, next_id);
    summary.games_rejected += parsed.rejected.size();
    if (month == current && !stored_fingerprints) {
      // The current month was (partly) downloaded before: its games are
      // already stored, so the stored games join the seen set once.
      stored_fingerprints = true;
      (void)db.store().for_each_game([&](game::GameRecord&& g) {
        seen.insert(game_fingerprint(g));
        return true;
      });
    }
    std::uint64_t saved = 0;
    for (const game::GameRecord& game : parsed.games) {
      ++summary.games_found;
      // The insert both tests and remembers: its second value is false when the fingerprint was
      // already in the set, so a game met twice in this run is saved once.
      if (!seen.insert(game_fingerprint(game)).second) {
        ++summary.duplicates;
        continue;
      }
      if (auto id = db.save_game(game); !id) return std::unexpected(ChessComError::wrap(id.error()).display());
      ++saved;
      ++summary.games_imported;
    }
    // Recorded only after its last game is saved, so a month cut short by an error has no record
    // and is fetched again next time.
    if (auto marked = mark_month_synced(db.store(), client.username, month.year, month.month, saved); !marked) {
      return std::unexpected(ChessComError::wrap(marked.error()).display());
    }
    send();
  }
  return summary;
}

std::expected<ChessComSummary, std::string> run_chesscom_download(Database& db, const std::string& username,
                                                                  std::optional<YearMonthRange> range,
                                                                  const std::shared_ptr<std::atomic<bool>>& cancel,
                                                                  util::Sender<DbResponse>& progress,
                                                                  const std::optional<std::string>& base_url) {
  std::unique_ptr<ChessComClient> client;
  if (base_url) {
    client = std::make_unique<ChessComClient>(username, *base_url, std::make_unique<CurlHttpTransport>());
  } else {
    client = std::make_unique<ChessComClient>(username);
  }
  client->date_range = range;
  return run_chesscom_download(*client, db, cancel, progress);
}

}  // namespace morvex::database::kv
