/*
 * Runs databases on a background thread that takes requests from one channel and answers on
 * another. DatabaseWorker is the requester's handle: send() queues a request, database_worker()
 * passes it to a Worker, and the handler chosen by its type replies. Handlers run one after
 * another on that thread, so the open databases and the search buffers need no lock. The cancel
 * flag is the exception: both sides hold it, because a Cancel waiting in the queue could not be
 * read while an import runs. On the way out the databases are closed before the exit signal that
 * shutdown() waits for.
 */
#include "database/kv/database_worker.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <thread>
#include <unordered_map>

#include "database/chesscom/chesscom_error.h"
#include "database/kv/worker_imports.h"
#include "game/record_codec.h"
#include "util/atomic_file.h"
#include "util/utf8.h"
#include "util/log.h"

namespace morvex::database::kv {
namespace {

// Rounds to the nearest whole percent, each share on its own, so three shares need not add up to
// 100: one win, one draw and one loss give 33, 33 and 33. With no decided game the share is 0
// instead of a division by zero.
std::uint8_t percent(std::uint64_t value, std::uint64_t decided) {
  if (decided == 0) return 0;
  const double p = std::round(static_cast<double>(value) * 100.0 / static_cast<double>(decided));
  return static_cast<std::uint8_t>(std::clamp(p, 0.0, 255.0));
}

// One move's counts while statistics are gathered.
struct MoveAccumulator {
  explicit MoveAccumulator(std::string_view text) : san(text) {}
  // A view, not a copy: the text must outlive the accumulator. move_stats_to_rows() copies it into
  // a string for the finished row.
  std::string_view san;
  std::vector<std::uint64_t> game_ids;
  std::uint64_t count = 0, white_wins = 0, draws = 0, black_wins = 0;

  // A game with an unknown result raises count but none of the three result counters, and the
  // percentages are taken of their sum. Two white wins, one draw and one unknown give a count of 4
  // with 67, 33 and 0 percent.
  void add(game::GameResult result) {
    ++count;
    switch (result) {
      case game::GameResult::WhiteWins: ++white_wins; break;
      case game::GameResult::BlackWins: ++black_wins; break;
      case game::GameResult::Draw: ++draws; break;
      case game::GameResult::Unknown: break;
    }
  }
};

// The rows of the accumulators: most frequent first, equal counts in SAN
// byte order.
NextMoveStats move_stats_to_rows(std::vector<MoveAccumulator> accumulators) {
  // std::sort does not keep the order of equal elements, so without the comparison by SAN, moves
  // with equal counts could change places from one search to the next.
  std::sort(accumulators.begin(), accumulators.end(), [](const MoveAccumulator& a, const MoveAccumulator& b) {
    return a.count != b.count ? a.count > b.count : a.san < b.san;
  });
  NextMoveStats stats;
  stats.rows.reserve(accumulators.size());
  for (MoveAccumulator& acc : accumulators) {
    const std::uint64_t decided = acc.white_wins + acc.draws + acc.black_wins;
    stats.rows.push_back(MoveStatRow{std::string(acc.san), std::move(acc.game_ids), acc.count,
                                     percent(acc.white_wins, decided), percent(acc.draws, decided),
                                     percent(acc.black_wins, decided)});
    stats.total += acc.count;
  }
  return stats;
}

std::string not_found(std::string_view prefix, DatabaseId id) {
  return std::string(prefix) + " failed: database " + id.debug() + " not found";
}

// Owns the open databases and has one handle() overload for each kind of request. The bool a
// handler returns says whether the worker goes on, not whether the request succeeded: failures are
// sent as replies and still return true, often as `return error(...), true`.
class Worker {
 public:
  Worker(util::Sender<DbResponse> replies, std::shared_ptr<std::atomic<bool>> cancel, DatabaseOptions options)
      : replies_(std::move(replies)), cancel_(std::move(cancel)), options_(options), random_(std::random_device{}()) {}

  // False once the worker is to end.
  bool serve(DbRequest request) {
    // The visit picks the overload by the type held in the variant, so a new kind of request
    // without a handle() does not compile.
    return std::visit([this](auto&& r) { return handle(std::move(r)); }, std::move(request.value));
  }

  // Closing moves each pointer out and leaves an empty entry in the map, so the map is cleared
  // afterwards. A close that fails is passed over, and the remaining databases are still closed.
  void close_all() {
    for (auto& [id, db] : databases_) (void)Database::close(std::move(db));
    databases_.clear();
  }

 private:
  // The result of the send is dropped: a request runs to its end even when its reply cannot be
  // delivered.
  void reply(DbResponse response) { (void)replies_.send(std::move(response)); }
  void error(DatabaseId id, std::string message) { reply(DbResponse::Error{id, std::move(message)}); }

  // The pointer is borrowed from the map and is valid until that id is closed or registered again.
  // It is null for an id that is not open, which each handler must check first.
  Database* find(DatabaseId id) {
    auto it = databases_.find(id);
    return it == databases_.end() ? nullptr : it->second.get();
  }

  void register_database(DatabaseId id, std::unique_ptr<Database> db) {
    // A database already under this id is closed first: two handles on one
    // folder must never be open at once.
    if (auto it = databases_.find(id); it != databases_.end()) {
      (void)Database::close(std::move(it->second));
      databases_.erase(it);
    }
    databases_[id] = std::move(db);
  }

  // A database registered under another id with the same folder is closed
  // before the folder is opened again.
  void release_path(const std::filesystem::path& path) {
    // With an error code the comparison does not throw. A path that does not exist yet, as when a
    // new folder is to be created, matches nothing and leaves the open databases alone.
    std::error_code ec;
    for (auto it = databases_.begin(); it != databases_.end();) {
      // Compares the folders themselves rather than the spelling of their paths, so a relative
      // path or a symbolic link to an open folder is recognised too.
      if (std::filesystem::equivalent(it->second->path(), path, ec)) {
        (void)Database::close(std::move(it->second));
        it = databases_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // A failed rebuild is logged and not replied: the callers have already reported the database as
  // opened or created, and it stays registered.
  void run_pending_rebuild(Database& db) {
    if (!db.rebuild_pending()) return;
    if (auto rebuilt = db.run_pending_rebuild(); !rebuilt) {
      util::LogStream(util::LogLevel::Warning) << "[index] index rebuild failed for " << db.path().string() << ": " << rebuilt.error().display()
                << '\n';
    }
  }

  bool handle(DbRequest::OpenDatabase&& r) {
    // Must come before the open, so that the folder has no second handle. If the open then fails,
    // an earlier handle on this folder is closed all the same, while a database of another folder
    // under this id stays registered.
    release_path(r.path);
    auto db = Database::open(r.path, options_);
    if (!db) {
      error(r.id, "Failed to open database: " + db.error().display());
      return true;
    }
    // Taken before the pointer moves into the map. Moving a unique_ptr leaves the object where it
    // is, so the reference is still good for the rebuild below.
    Database& opened = **db;
    DatabaseInfo info = opened.info();
    register_database(r.id, std::move(*db));
    // The reply goes out before the rebuild, so the requester learns of the open database without
    // waiting for it. Requests sent in the meantime stay queued until the rebuild ends.
    reply(DbResponse::Opened{r.path, r.id, info});
    run_pending_rebuild(opened);
    return true;
  }

  bool handle(DbRequest::CreateDatabase&& r) {
    release_path(r.path);
    auto db = Database::create(r.path, options_);
    if (!db) {
      error(r.id, "Failed to create database: " + db.error().display());
      return true;
    }
    Database& created = **db;
    register_database(r.id, std::move(*db));
    reply(DbResponse::Created{r.path});
    run_pending_rebuild(created);
    return true;
  }

  bool handle(DbRequest::CloseDatabase&& r) {
    // Closing an id that is not open is no error: it is answered with Closed as well.
    if (auto it = databases_.find(r.id); it != databases_.end()) {
      (void)Database::close(std::move(it->second));
      databases_.erase(it);
    }
    reply(DbResponse::Closed{r.id});
    return true;
  }

  bool handle(DbRequest::BulkImport&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Bulk import", r.id)), true;
    auto summary = run_bulk_import(*db, r.paths, replies_);
    if (!summary) return error(r.id, "Bulk import failed: " + summary.error().display()), true;
    reply(DbResponse::BulkImportFinished{std::move(*summary)});
    return true;
  }

  bool handle(DbRequest::ParallelBulkImport&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Parallel bulk import", r.id)), true;
    // A flag that is already set in the config is not cleared here. send() cleared it before
    // queueing the request, and clearing it again would lose a cancel raised while the request
    // waited.
    if (!r.config.cancel) {
      // A request from a plain sender: the worker's own flag, cleared now.
      cancel_->store(false);
      r.config.cancel = cancel_;
    }
    auto summary = run_parallel_import(*db, r.paths, r.config, replies_);
    if (!summary) return error(r.id, "Parallel bulk import failed: " + summary.error().display()), true;
    reply(DbResponse::ParallelImportFinished{std::move(*summary)});
    return true;
  }

  bool handle(DbRequest::ChessComDownload&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Chess.com download", r.id)), true;
    std::optional<YearMonthRange> range;
    // The months of a request are unchecked values; making each one anew through YearMonth::make
    // rejects a month outside 1 to 12.
    auto check = [](const YearMonth& m) { return YearMonth::make(m.year, m.month); };
    if (r.start && r.end) {
      auto start = check(*r.start);
      auto end = check(*r.end);
      if (!start || !end) return error(r.id, "Chess.com download failed: invalid month value (must be 1-12)"), true;
      if (*end < *start) {
        return error(r.id, ChessComError::invalid_date_range(*start, *end).display()), true;
      }
      // Equal months pass the check above and give a range of one month. A request with just one
      // of the two ends is treated the same way: a start of month 3 with no end becomes month 3 to
      // month 3. With neither end the range stays empty.
      range = YearMonthRange{*start, *end};
    } else if (r.start) {
      auto start = check(*r.start);
      if (!start) return error(r.id, "Chess.com download failed: invalid start month value (must be 1-12)"), true;
      range = YearMonthRange{*start, *start};
    } else if (r.end) {
      auto end = check(*r.end);
      if (!end) return error(r.id, "Chess.com download failed: invalid end month value (must be 1-12)"), true;
      range = YearMonthRange{*end, *end};
    }
    auto summary = run_chesscom_download(*db, r.username, range, cancel_, replies_, options_.chesscom_base_url);
    if (!summary) return error(r.id, summary.error()), true;
    reply(DbResponse::ChessComFinished{std::move(*summary)});
    return true;
  }

  bool handle(DbRequest::SearchMetadata&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Metadata search", r.id)), true;
    const std::vector<std::uint64_t> ids = db->search_metadata(r.query);
    // The total counts all matching ids, so it can be larger than the number of summaries, which
    // lack the games that could not be read.
    reply(DbResponse::SearchResults{summaries(*db, ids), std::nullopt, ids.size()});
    return true;
  }

  // The summaries of the page of hits, in hit order; games that do not load
  // are left out.
  std::vector<GameSummary> hit_summaries(const Database& db, const std::vector<PositionHit>& hits,
                                         std::uint64_t offset, std::uint64_t limit) {
    std::vector<std::uint64_t> ids;
    // Written as a difference because offset + limit could overflow for a very large limit; i
    // starts at offset, so the subtraction cannot wrap. With 25 hits, an offset of 20 and a limit
    // of 10, the page holds hits 20 to 24.
    for (std::uint64_t i = offset; i < hits.size() && i - offset < limit; ++i) ids.push_back(hits[i].game_id);
    return summaries(db, ids);
  }

  // All games are read from one snapshot, and the order of the ids is kept. If no snapshot can be
  // taken the result is empty, with no error reported.
  static std::vector<GameSummary> summaries(const Database& db, const std::vector<std::uint64_t>& ids) {
    std::vector<GameSummary> out;
    auto snap = db.store().snapshot();
    if (!snap) return out;
    for (const std::uint64_t id : ids) {
      auto bytes = snap->game_bytes(id);
      if (!bytes || !*bytes) continue;
      if (auto head = game::decode_record_head(**bytes)) out.push_back({id, std::move(head->metadata)});
    }
    return out;
  }

  // Statistics over every hit: from the move table while it is kept, else
  // reading each hit game's main line once from one snapshot; memory grows
  // with the hits, not with the games.
  NextMoveStats statistics(const Database& db, const std::vector<PositionHit>& hits) {
    if (const MoveTable& table = db.move_table(); table.usable()) return table_statistics_(table, hits);
    auto snap = db.store().snapshot();
    if (!snap) return {};
    std::vector<std::size_t> order(hits.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indices instead of the hits brings the hits of one game together, so its line is
    // decoded once, while moves[i] still lines up with hits[i].
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return hits[a].game_id < hits[b].game_id; });
    std::vector<std::optional<HitMove>> moves(hits.size());
    std::optional<game::RecordMainLine> line;
    std::uint64_t line_id = 0;
    bool have_line = false;
    for (const std::size_t i : order) {
      const PositionHit& hit = hits[i];
      // have_line marks the first round, since line_id starts at 0 and could not be told from a
      // game with that id. The id is noted before the read, so a game that fails to load is not
      // tried again for its further hits.
      if (!have_line || line_id != hit.game_id) {
        have_line = true;
        line_id = hit.game_id;
        // Without the reset, a game that fails to load would be counted with the moves of the game
        // before it.
        line.reset();
        auto bytes = snap->game_bytes(hit.game_id);
        if (bytes && *bytes) {
          if (auto decoded = game::decode_record_main_line(**bytes)) line = std::move(*decoded);
        }
      }
      // The ply of a hit is the index of the move played from that position. In a game of 40
      // moves, ply 0 leads to the first move and ply 40 is the final position, which has no next
      // move.
      if (!line || hit.ply >= line->moves.size()) continue;
      const std::string_view san = line->moves[hit.ply];
      if (!util::is_valid_utf8(san)) continue;
      moves[i] = HitMove{san, line->result};
    }
    return next_move_statistics(hits, moves);
  }

  // The searches below fill hits_, whose storage stays between requests.
  std::expected<void, DbError> find_position(Database& db, std::string_view fen) {
    return db.search_position(fen, hits_);
  }
  std::expected<void, DbError> find_pawn_structure(Database& db, std::string_view fen) {
    auto hits = db.search_pawn_structure(fen);
    if (!hits) return std::unexpected(std::move(hits.error()));
    hits_ = std::move(*hits);
    return {};
  }

  // Shared path of the single-database searches: `search` fills hits_, and the reply is built from
  // it. Statistics and total cover every hit, the summaries just the requested page: 500 hits with
  // an offset of 100 and a limit of 50 give statistics over 500 games' hits, up to 50 summaries
  // and a total of 500.
  template <class Search>
  bool position_search(DatabaseId id, std::string_view label, Search search, std::uint64_t offset,
                       std::uint64_t limit, bool with_stats) {
    Database* db = find(id);
    if (db == nullptr) return error(id, not_found(label, id)), true;
    if (auto found = search(*db); !found) {
      error(id, std::string(label) + " failed: " + found.error().display());
      return true;
    }
    std::optional<NextMoveStats> stats;
    if (with_stats) stats = statistics(*db, hits_);
    reply(DbResponse::SearchResults{hit_summaries(*db, hits_, offset, limit), std::move(stats), hits_.size()});
    return true;
  }

  bool handle(DbRequest::SearchPosition&& r) {
    return position_search(
        r.id, "Position search", [&](Database& db) { return find_position(db, r.fen); }, r.offset, r.limit, true);
  }

  bool handle(DbRequest::SearchPawnStructure&& r) {
    return position_search(
        r.id, "Pawn structure search", [&](Database& db) { return find_pawn_structure(db, r.fen); }, r.offset,
        r.limit, false);
  }

  // Answers each id on its own, so a database that is missing or fails does not stop the others.
  // StatsDone follows in every case, even for an empty list, and tells the requester that no more
  // replies come. Each reply must be built before the next round, because the next search
  // overwrites hits_.
  template <class Search>
  void multi_stats(const std::vector<DatabaseId>& ids, std::string_view label, Search search, std::uint64_t offset,
                   std::uint64_t limit, bool with_stats) {
    for (const DatabaseId id : ids) {
      Database* db = find(id);
      if (db == nullptr) {
        reply(DbResponse::DatabaseStatsFailed{id, not_found(label, id)});
        continue;
      }
      if (auto found = search(*db); !found) {
        reply(DbResponse::DatabaseStatsFailed{id, std::string(label) + " failed: " + found.error().display()});
        continue;
      }
      std::optional<NextMoveStats> stats;
      if (with_stats) stats = statistics(*db, hits_);
      reply(DbResponse::DatabaseStats{id, hit_summaries(*db, hits_, offset, limit), std::move(stats), hits_.size()});
    }
    reply(DbResponse::StatsDone{});
  }

  bool handle(DbRequest::PositionStats&& r) {
    multi_stats(
        r.ids, "Position search", [&](Database& db) { return find_position(db, r.fen); }, r.offset, r.limit, true);
    return true;
  }

  bool handle(DbRequest::PawnStructureStats&& r) {
    multi_stats(
        r.ids, "Pawn structure search", [&](Database& db) { return find_pawn_structure(db, r.fen); }, r.offset,
        r.limit, false);
    return true;
  }

  bool handle(DbRequest::ListGames&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("List games", r.id)), true;
    std::vector<GameSummary> games = db->list_games(r.query);
    const std::uint64_t total = games.size();
    reply(DbResponse::SearchResults{std::move(games), std::nullopt, total});
    return true;
  }

  bool handle(DbRequest::LoadGame&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Load game", r.id)), true;
    // Two levels of failure: the outer result is an error while reading, the inner optional is
    // empty when there is no such game. They get different messages.
    auto record = db->load_game(r.game_id);
    if (!record) return error(r.id, "Failed to load game: " + record.error().display()), true;
    if (!*record) return error(r.id, "Load game failed: game " + std::to_string(r.game_id) + " not found"), true;
    reply(DbResponse::GameLoaded{std::move(**record), r.id});
    return true;
  }

  // Both kinds of save request store the game in the same way and get the same GameSaved reply;
  // they differ in the texts of their errors.
  bool save(DatabaseId id, const game::GameRecord& record, std::string_view label, std::string_view failure) {
    Database* db = find(id);
    if (db == nullptr) return error(id, not_found(label, id)), true;
    auto game_id = db->save_game(record);
    if (!game_id) return error(id, std::string(failure) + game_id.error().display()), true;
    reply(DbResponse::GameSaved{id, *game_id});
    return true;
  }

  bool handle(DbRequest::SaveGame&& r) { return save(r.id, r.record, "Save game", "Failed to save game: "); }
  bool handle(DbRequest::AddToOpeningTree&& r) {
    return save(r.id, r.record, "Add to opening tree", "Failed to add to opening tree: ");
  }

  bool handle(DbRequest::SaveGames&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Save games", r.id)), true;
    // Read before the records are moved away. For an empty list save_games() stores nothing and
    // returns the store's next game id, so the reply then carries that id with a count of 0.
    const std::uint64_t count = r.records.size();
    auto first = db->save_games(std::move(r.records));
    if (!first) return error(r.id, "Failed to save games: " + first.error().display()), true;
    reply(DbResponse::GamesSaved{r.id, *first, count});
    return true;
  }

  bool handle(DbRequest::UpdateGame&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Update game", r.id)), true;
    if (auto updated = db->update_game(r.record); !updated) {
      return error(r.id, "Failed to update game: " + updated.error().display()), true;
    }
    reply(DbResponse::GameUpdated{});
    return true;
  }

  bool handle(DbRequest::DeleteGames&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Delete games", r.id)), true;
    // Games are deleted one by one, so after an error the ones earlier in the list are already
    // gone.
    if (auto deleted = db->delete_games(r.game_ids); !deleted) {
      return error(r.id, "Failed to delete games: " + deleted.error().display()), true;
    }
    reply(DbResponse::GamesDeleted{r.id, r.game_ids.size()});
    return true;
  }

  bool handle(DbRequest::ExportGames&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Export games", r.id)), true;
    // The whole text is built in memory before anything is written. Ids without a stored game are
    // left out of it, not reported.
    auto text = db->export_games(r.game_ids);
    if (!text) return error(r.id, "Failed to export games: " + text.error().display()), true;
    // Through a temporary file and a rename: an interrupted export never
    // leaves a cut-off file under the chosen name.
    if (auto written = util::write_file_atomically(r.path, *text); !written) {
      return error(r.id, "Failed to write export file: " + written.error().to_string()), true;
    }
    reply(DbResponse::GamesExported{r.path, r.id});
    return true;
  }

  bool handle(DbRequest::Cancel&&) {
    // By the time this is read from the queue, any import ahead of it has returned. A running
    // import is stopped by send() or cancel(), which set the same flag from the requester's
    // thread.
    cancel_->store(true);
    return true;
  }

  // Ends the loop in database_worker(); requests queued behind this one are not served.
  bool handle(DbRequest::Shutdown&&) { return false; }

  // The record at `offset` in date order, for puzzles and opening lines.
  struct Pick {
    std::optional<game::GameRecord> record;
    std::string failure;  // set when no record
  };
  // Tells the callers of pick() why there is no game, so that each can word its own message.
  // LoadFailed is the one case that comes with a text.
  enum class PickFailure { NoneListed, Absent, LoadFailed };

  // Finds the game by listing a page of one entry at `offset` in the default order of ListQuery,
  // then loads the full record. list_games() leaves out games it cannot read, so NoneListed can
  // mean an unreadable game as well as an offset past the end.
  std::expected<game::GameRecord, std::pair<PickFailure, std::string>> pick(Database& db, std::uint64_t offset) {
    ListQuery query;
    query.offset = offset;
    query.limit = 1;
    const std::vector<GameSummary> listed = db.list_games(query);
    if (listed.empty()) return std::unexpected(std::pair{PickFailure::NoneListed, std::string()});
    auto record = db.load_game(listed.front().id);
    if (!record) return std::unexpected(std::pair{PickFailure::LoadFailed, record.error().display()});
    if (!*record) return std::unexpected(std::pair{PickFailure::Absent, std::string()});
    return std::move(**record);
  }

  // Both bounds are inclusive: n = 5 gives 0 to 4. n must be at least 1, since n - 1 would wrap
  // around for 0; the callers answer an empty database before they get here.
  std::uint64_t random_index(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random_); }

  // A puzzle needs its own starting position, which the FEN tag gives, and at least one move to
  // play from it.
  static bool valid_puzzle(const game::GameRecord& r) {
    return r.metadata.extra_tags.contains("FEN") && !r.moves.empty();
  }

  bool handle(DbRequest::GetRandomPuzzle&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Get random puzzle", r.id)), true;
    const std::uint64_t n = db->info().game_count;
    if (n == 0) return error(r.id, "Get random puzzle failed: puzzle database is empty"), true;
    auto picked = pick(*db, random_index(n));
    if (!picked) {
      switch (picked.error().first) {
        case PickFailure::NoneListed: error(r.id, "Get random puzzle failed: no puzzle found at random offset"); break;
        case PickFailure::Absent: error(r.id, "Get random puzzle failed: could not load puzzle game record"); break;
        case PickFailure::LoadFailed: error(r.id, "Get random puzzle failed: " + picked.error().second); break;
      }
      return true;
    }
    if (!valid_puzzle(*picked)) {
      return error(r.id, "Get random puzzle failed: selected puzzle is invalid (missing FEN tag or has no moves)"), true;
    }
    reply(DbResponse::RandomPuzzle{std::move(*picked)});
    return true;
  }

  bool handle(DbRequest::GetPuzzleByIndex&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Get puzzle by index", r.id)), true;
    // The index is a place in the sorted listing, not a game id, so adding or deleting games can
    // shift which puzzle it names.
    auto picked = pick(*db, r.index);
    if (!picked) {
      switch (picked.error().first) {
        case PickFailure::NoneListed:
          error(r.id, "Get puzzle by index failed: no puzzle found at index " + std::to_string(r.index));
          break;
        case PickFailure::Absent: error(r.id, "Get puzzle by index failed: could not load puzzle game record"); break;
        case PickFailure::LoadFailed: error(r.id, "Get puzzle by index failed: " + picked.error().second); break;
      }
      return true;
    }
    if (!valid_puzzle(*picked)) {
      return error(r.id, "Get puzzle by index failed: selected puzzle is invalid (missing FEN tag or has no moves)"),
             true;
    }
    reply(DbResponse::PuzzleByIndex{std::move(*picked)});
    return true;
  }

  bool handle(DbRequest::ListPuzzleCount&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("List puzzle count", r.id)), true;
    reply(DbResponse::PuzzleCount{r.id, db->info().game_count});
    return true;
  }

  bool handle(DbRequest::GetRandomOpeningLine&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Get random opening line", r.id)), true;
    const std::uint64_t n = db->info().game_count;
    if (n == 0) return error(r.id, "Get random opening line failed: opening tree database is empty"), true;
    auto picked = pick(*db, random_index(n));
    if (!picked) {
      switch (picked.error().first) {
        case PickFailure::NoneListed: error(r.id, "Get random opening line failed: no line found at random offset"); break;
        case PickFailure::Absent: error(r.id, "Get random opening line failed: could not load game record"); break;
        case PickFailure::LoadFailed: error(r.id, "Get random opening line failed: " + picked.error().second); break;
      }
      return true;
    }
    // Unlike a puzzle, an opening line needs no FEN tag, just moves.
    if (picked->moves.empty()) return error(r.id, "Get random opening line failed: selected line has no moves"), true;
    reply(DbResponse::RandomOpeningLine{std::move(*picked)});
    return true;
  }

  bool handle(DbRequest::LoadOpeningLines&& r) {
    Database* db = find(r.id);
    if (db == nullptr) return error(r.id, not_found("Load opening lines", r.id)), true;
    ListQuery query;
    query.limit = std::max<std::uint64_t>(db->info().game_count, 1);
    std::vector<game::GameRecord> records;
    // The limit spans the whole database, so one page lists every readable game. A record that
    // fails to load or has no moves is skipped without an error, and the reply can hold fewer
    // lines than the database has games.
    for (const GameSummary& s : db->list_games(query)) {
      auto record = db->load_game(s.id);
      if (record && *record && !(*record)->moves.empty()) records.push_back(std::move(**record));
    }
    reply(DbResponse::OpeningLines{std::move(records)});
    return true;
  }

  util::Sender<DbResponse> replies_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  DatabaseOptions options_;
  std::mt19937_64 random_;
  std::unordered_map<DatabaseId, std::unique_ptr<Database>, DatabaseIdHash> databases_;
  // Kept from one search to the next (see TableMoveStatistics).
  std::vector<PositionHit> hits_;
  TableMoveStatistics table_statistics_;
};

}  // namespace

// Pairs hits[i] with moves[i] and groups them by SAN; a hit without a move is skipped. The map
// keys and the accumulators are views, so the texts behind `moves` must stay alive until the rows
// are made. Moves e4, d4, e4 go to rows 0, 1 and 0, and e4 ends with a count of 2 and the games of
// the first and third hits.
NextMoveStats next_move_statistics(std::span<const PositionHit> hits, std::span<const std::optional<HitMove>> moves) {
  std::vector<MoveAccumulator> accumulators;
  std::unordered_map<std::string_view, std::size_t> row_of;
  for (std::size_t i = 0; i < hits.size() && i < moves.size(); ++i) {
    if (!moves[i]) continue;
    // The size before the insertion is the index the new accumulator gets on the next line. For a
    // SAN seen before, try_emplace leaves the map as it is and returns the existing row.
    const auto [it, added] = row_of.try_emplace(moves[i]->san, accumulators.size());
    if (added) accumulators.emplace_back(moves[i]->san);
    MoveAccumulator& acc = accumulators[it->second];
    acc.game_ids.push_back(hits[i].game_id);
    acc.add(moves[i]->result);
  }
  return move_stats_to_rows(std::move(accumulators));
}

// Same result as next_move_statistics(), but grouped by the table's move numbers through an array
// instead of hashing texts. The first pass counts and notes a row for each hit, the second hands
// out the game ids. Rows are stored plus one, with 0 for none: numbers 7, 3, none, 7 give rows 1,
// 2, 0, 1, so the first accumulator gets the games of hits 0 and 3.
NextMoveStats TableMoveStatistics::operator()(const MoveTable& table, std::span<const PositionHit> hits) {
  // resize() on storage kept from earlier searches: no allocation, and the
  // values are all written below.
  row_of_hit_.resize(hits.size());
  // One entry for each 16-bit number, 65536 in all, so any number is a valid index. The array is
  // made and zeroed at the first search and kept after that.
  if (row_of_san_.empty()) row_of_san_.resize(std::size_t{1} << 16);
  std::vector<MoveAccumulator> accumulators;
  // The SAN numbers given a row, cleared again however this ends, so that
  // the next search starts from an empty array.
  struct Rows {
    std::vector<std::uint32_t>& row_of_san;
    std::vector<std::uint16_t> numbers;
    ~Rows() {
      // Resets just the entries that were used, so a search with 30 different moves clears 30
      // entries and not the whole array.
      for (const std::uint16_t number : numbers) row_of_san[number] = 0;
    }
  } rows{row_of_san_, {}};
  // The hits' games are far apart in a large table: each read would wait
  // for memory, so the reads of later hits are started early.
  constexpr std::size_t kMoveAhead = 8, kGameAhead = 16;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // Started in two stages: the farther call names the game alone, the nearer one also the ply.
    // At i = 0 these are hits 16 and 8. The bounds checks drop the calls near the end of the list.
    if (i + kGameAhead < hits.size()) table.prefetch(hits[i + kGameAhead].game_id, 0, true);
    if (i + kMoveAhead < hits.size()) table.prefetch(hits[i + kMoveAhead].game_id, hits[i + kMoveAhead].ply, false);
    const auto next = table.next_number(hits[i].game_id, hits[i].ply);
    if (!next) {
      row_of_hit_[i] = 0;
      continue;
    }
    // A reference into the array, so the assignment to row below also records it for later hits
    // with the same move.
    std::uint32_t& row = row_of_san_[next->number];
    if (row == 0) {
      // Noted before the entry is set: if a later step throws, the destructor of Rows still knows
      // every entry that may be non-zero.
      rows.numbers.push_back(next->number);
      accumulators.emplace_back(table.san(next->number));
      row = static_cast<std::uint32_t>(accumulators.size());
    }
    accumulators[row - 1].add(next->result);
    row_of_hit_[i] = row;
  }
  // The first pass has counted the hits of each row, so each list is allocated once at its exact
  // size.
  for (MoveAccumulator& acc : accumulators) acc.game_ids.reserve(acc.count);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (row_of_hit_[i] != 0) accumulators[row_of_hit_[i] - 1].game_ids.push_back(hits[i].game_id);
  }
  return move_stats_to_rows(std::move(accumulators));
}

// Serves requests until a Shutdown arrives or recv() yields no more, and closes the databases
// either way. An exception ends just the request that threw it: it is logged, keep_going is still
// true, and the next request is served.
void database_worker(util::Receiver<DbRequest> requests, util::Sender<DbResponse> replies,
                     std::shared_ptr<std::atomic<bool>> cancel, DatabaseOptions options) {
  Worker worker(std::move(replies), std::move(cancel), options);
  while (auto request = requests.recv()) {
    bool keep_going = true;
    try {
      keep_going = worker.serve(std::move(*request));
    } catch (const std::exception& e) {
      util::LogStream(util::LogLevel::Warning) << "[warn] database worker: request failed: " << e.what() << '\n';
    }
    if (!keep_going) break;
  }
  worker.close_all();
}

DatabaseWorker DatabaseWorker::start(DatabaseOptions options) {
  auto [request_tx, request_rx] = util::make_channel<DbRequest>();
  auto [reply_tx, reply_rx] = util::make_channel<DbResponse>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Shared by the handle and the thread: if shutdown() gives up waiting and drops its reference,
  // the worker's copy keeps the mutex and the condition variable alive until it has signalled.
  auto exit = std::make_shared<WorkerExit>();
  // Detached: the requester waits for the exit signal, within a bound, rather
  // than joining, so a worker stuck in a long import cannot hang the exit.
  std::thread([requests = std::move(request_rx), replies = std::move(reply_tx), cancel, exit, options]() mutable {
    database_worker(std::move(requests), std::move(replies), cancel, options);
    std::lock_guard lock(exit->mutex);
    exit->done = true;
    exit->done_cv.notify_all();
  }).detach();
  return DatabaseWorker(std::move(request_tx), std::move(reply_rx), std::move(cancel), std::move(exit));
}

// exit_ is empty after a shutdown or after the handle was moved from; there is then no worker to
// stop.
DatabaseWorker::~DatabaseWorker() {
  if (exit_) shutdown();
}

// The worker held so far is shut down first, with a wait of up to the default bound, before its
// channels are replaced. Without the self-check, assigning a handle to itself would stop its own
// worker.
DatabaseWorker& DatabaseWorker::operator=(DatabaseWorker&& other) noexcept {
  if (this == &other) return *this;
  if (exit_) shutdown();
  requests_ = std::move(other.requests_);
  replies_ = std::move(other.replies_);
  cancel_ = std::move(other.cancel_);
  exit_ = std::move(other.exit_);
  return *this;
}

// Sets the flag on the caller's thread before the request is queued. A Cancel thus takes effect
// while the worker is busy, and a new import does not start with the flag left over from an
// earlier cancel.
void DatabaseWorker::send(DbRequest request) {
  if (auto* r = std::get_if<DbRequest::ParallelBulkImport>(&request.value)) {
    cancel_->store(false);
    if (!r->config.cancel) r->config.cancel = cancel_;
  } else if (std::holds_alternative<DbRequest::BulkImport>(request.value) ||
             std::holds_alternative<DbRequest::ChessComDownload>(request.value)) {
    cancel_->store(false);
  } else if (std::holds_alternative<DbRequest::Cancel>(request.value)) {
    cancel_->store(true);
  }
  (void)requests_.send(std::move(request));
}

// Does not wait. Why there is no reply is not passed on: the caller just gets nullopt.
std::optional<DbResponse> DatabaseWorker::try_recv() {
  auto r = replies_.try_recv();
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<DbResponse> DatabaseWorker::recv_for(std::chrono::milliseconds timeout) {
  auto r = replies_.recv_for(timeout);
  if (!r) return std::nullopt;
  return std::move(*r);
}

void DatabaseWorker::cancel() { cancel_->store(true); }

// Raises the flag so that a running import gives way, then queues Shutdown and waits. True means
// the worker has closed its databases and signalled, or that this handle had no worker left; false
// means the bound passed and the detached thread is still running.
bool DatabaseWorker::shutdown(std::chrono::milliseconds bound) {
  if (!exit_) return true;
  cancel_->store(true);  // a running import stops at its next check
  (void)requests_.send(DbRequest::Shutdown{});
  requests_ = util::Sender<DbRequest>();
  std::unique_lock lock(exit_->mutex);
  // The condition is checked before the first wait, so a worker that finished earlier is not
  // missed, and a spurious wakeup does not count as the end.
  const bool finished = exit_->done_cv.wait_for(lock, bound, [&] { return exit_->done; });
  // Must come before the reset, which may drop the last reference and destroy the mutex; a mutex
  // must not be destroyed while it is locked.
  lock.unlock();
  exit_.reset();
  return finished;
}

}  // namespace morvex::database::kv
