#pragma once
// A key-value game database: the LMDB store of a folder (game_store.h), its
// in-memory metadata index, its position index (in memory, or on disk in the
// folder "index") and the standard position-hash keys.
//
// Every write keeps the three in step: the games tree, the metadata index and
// the position index. A Database is used by one thread at a time (the
// database worker); its indexes may spread work over the thread pool.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chess/zobrist.h"
#include "database/kv/game_store.h"
#include "database/kv/metadata_index.h"
#include "database/kv/move_table.h"
#include "database/kv_index/hybrid_index.h"
#include "database/types/db_error.h"
#include "game/game_record.h"

namespace morvex::database::kv {

// The game count and the three counters of the position index.
struct DatabaseInfo {
  std::uint64_t game_count = 0;
  IndexStats index;
  bool operator==(const DatabaseInfo&) const = default;
};

enum class GameSortField : std::uint8_t { Date = 0, White = 1, Black = 2, WhiteElo = 3, BlackElo = 4, Event = 5 };

struct ListQuery {
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  std::uint8_t sort_field = 0;  // a GameSortField; any other value sorts by date
  std::uint8_t descending = 0;  // non-zero: newest / largest first
};

struct DatabaseOptions {
  // Game count from which the position index lives on disk.
  std::uint32_t index_threshold = 50'000;
  // Address of the Chess.com service (tests point it at a loopback server).
  std::optional<std::string> chesscom_base_url;
  // Called between the steps of an on-disk index compaction (tests stop a
  // process there).
  std::function<void(const char*)> compaction_step;
  // Called between the steps of a single game's save, update or delete:
  // "stored" (the store's transaction committed), "removed" (the game's old
  // index entries hidden) and "indexed" (its new entries on disk). Tests
  // stop a process there.
  std::function<void(const char*)> write_step;
};

// The hash list a game is indexed with: from its "FEN" tag's position when it
// has one that reads, else from the standard start.
GameHashList record_position_hashes(const game::GameRecord& record, const chess::ZobristKeys& keys);

// Duplicate key of a game: SipHash-1-3 (keys 0, 0) over White, Black,
// result, date, event, site and the main-line moves.
std::uint64_t game_fingerprint(const game::GameRecord& record);

class Database {
 public:
  static constexpr std::uint64_t kOpenRebuildLimit = 100'000;
  static constexpr std::uint64_t kIndexBatchGames = 1'000;
  static constexpr std::uint64_t kBatchFlushSize = 10'000;

  // Opens an existing database folder (the store inside is created when
  // missing) and brings its position index in line with the stored games.
  [[nodiscard]] static std::expected<std::unique_ptr<Database>, DbError> open(const std::filesystem::path& path,
                                                                             DatabaseOptions options = {});
  // Creates a database in a folder whose parent exists. A folder that
  // already holds games is opened instead, so its games stay indexed.
  [[nodiscard]] static std::expected<std::unique_ptr<Database>, DbError> create(const std::filesystem::path& path,
                                                                               DatabaseOptions options = {});
  // Flushes the position index, then the store; the database is released
  // whatever the outcome.
  [[nodiscard]] static std::expected<void, DbError> close(std::unique_ptr<Database> db);

  Database(const Database&) = delete;  // owns the store and its indexes
  Database& operator=(const Database&) = delete;
  ~Database();

  // True when the index was built with an older hashing and the database was
  // too large to rebuild it during the open; run_pending_rebuild does it.
  bool rebuild_pending() const { return pending_rebuild_.has_value(); }
  [[nodiscard]] std::expected<void, DbError> run_pending_rebuild();

  [[nodiscard]] std::expected<std::uint64_t, DbError> save_game(const game::GameRecord& record);
  // Stores many records as new games in one write, ids in list order, and
  // indexes them in one batch. Returns the first new id.
  [[nodiscard]] std::expected<std::uint64_t, DbError> save_games(std::vector<game::GameRecord> records);
  [[nodiscard]] std::expected<std::optional<game::GameRecord>, DbError> load_game(std::uint64_t id) const;
  [[nodiscard]] std::expected<void, DbError> update_game(const game::GameRecord& record);
  [[nodiscard]] std::expected<void, DbError> delete_games(const std::vector<std::uint64_t>& ids);
  // Pages of summaries in a stable order; the order of each sort is kept
  // until the next write, so paging does not decode and sort every time.
  std::vector<GameSummary> list_games(const ListQuery& query) const;
  // From the metadata index, which holds every stored game.
  std::vector<std::uint64_t> search_metadata(const MetadataQuery& query) const;
  [[nodiscard]] std::expected<std::vector<PositionHit>, DbError> search_position(std::string_view fen) const;
  // The same into `hits` (emptied first), reusing its storage.
  [[nodiscard]] std::expected<void, DbError> search_position(std::string_view fen, std::vector<PositionHit>& hits) const;
  [[nodiscard]] std::expected<std::vector<PositionHit>, DbError> search_pawn_structure(std::string_view fen) const;
  [[nodiscard]] std::expected<std::string, DbError> export_games(const std::vector<std::uint64_t>& ids) const;
  DatabaseInfo info() const;

  // Games stored by a path that bypasses save_game (the imports) make the
  // cached orders stale.
  void invalidate_listing() const;

  // A bulk write to the position index: until end_bulk_index succeeds, an
  // interrupted process leaves the index marked for a rebuild at the next
  // open. end_bulk_index finishes an on-disk index (all runs merged).
  [[nodiscard]] std::expected<void, DbError> begin_bulk_index();
  // Before an import of about `incoming` games: an in-memory index that the
  // import would take past the threshold moves to disk (with the games
  // already stored), so that the import never has to fit in memory.
  [[nodiscard]] std::expected<void, DbError> prepare_index_for(std::uint64_t incoming);
  [[nodiscard]] std::expected<void, DbError> end_bulk_index(bool finish);
  // Stores encoded records (see GameStore::store_encoded_records) with their
  // headers, main lines and position index entries, and indexes them in one
  // batch. The main line and the entries come prepared where the games were
  // parsed, so that little is left for the serial part of an import.
  struct EncodedGame {
    std::vector<std::uint8_t> bytes;
    game::GameMetadata metadata;
    // The main line as indexes into `sans`, the SAN texts of the games
    // parsed with this one; without texts the move table is given up.
    std::vector<std::uint16_t> moves;
    std::shared_ptr<const std::vector<std::string>> sans;
  };
  struct EncodedBatch {
    std::vector<EncodedGame> games;
    // Every game's index entries, in parts each in run order; an entry's
    // game id is its game's place in `games`.
    std::vector<std::vector<IndexEntry>> entries;
  };
  [[nodiscard]] std::expected<std::uint64_t, DbError> store_encoded_games(EncodedBatch& batch);
  // The two halves of store_encoded_games, for a caller that overlaps them
  // (the parallel import writes one batch while it indexes the one before):
  // write_encoded_games stores the records (taking their bytes) and returns
  // the first id; index_stored_games adds those games, ids from `first` on,
  // to the metadata index, the move table and the position index's buffer;
  // flush_full_index then writes that buffer as a run when it is full. One
  // call of each may run at a time, beside the others.
  [[nodiscard]] std::expected<std::uint64_t, DbError> write_encoded_games(EncodedBatch& batch);
  [[nodiscard]] std::expected<void, DbError> index_stored_games(std::uint64_t first, EncodedBatch& batch);
  [[nodiscard]] std::expected<void, DbError> flush_full_index();

  GameStore& store() { return *store_; }
  const GameStore& store() const { return *store_; }
  HybridIndex& index() { return *index_; }
  MetadataIndex& metadata() { return metadata_; }
  const MoveTable& move_table() const { return moves_; }
  const chess::ZobristKeys& keys() const { return *keys_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  struct PendingRebuild {
    bool resume = false;
    std::uint64_t progress = 0;
  };

  Database(std::filesystem::path path, std::unique_ptr<GameStore> store, std::unique_ptr<HybridIndex> index);
  std::expected<void, DbError> bring_index_up_to_date(std::uint64_t game_count);
  std::expected<void, DbError> build_empty_index();
  std::expected<void, DbError> rebuild_index(bool resume, std::uint64_t progress);
  std::vector<std::uint64_t> sorted_ids(GameSortField field, bool descending) const;
  // The hash lists of the records, computed on the thread pool.
  std::vector<GameHashes> hash_batch(const std::vector<game::GameRecord>& records) const;
  // Indexes again the games the store lists under "unindexed_games" (a
  // process stopped between a game's change and its index write), then
  // clears the list.
  std::expected<void, DbError> index_unindexed_games();
  // What a single change records as not yet indexed: this session's failed
  // index writes, to which the store adds the changed game.
  GameStore::UnindexedIds unindexed_note() const { return std::span<const std::uint64_t>(unindexed_); }
  // Keeps a game whose index write failed after its change was stored in the
  // list, and returns the error.
  DbError index_failure(std::uint64_t game_id, DbError error);
  void step(const char* name) const {
    if (options_.write_step) options_.write_step(name);
  }

  std::filesystem::path path_;
  DatabaseOptions options_;
  std::unique_ptr<GameStore> store_;
  std::unique_ptr<HybridIndex> index_;
  MetadataIndex metadata_;
  MoveTable moves_;
  const chess::ZobristKeys* keys_;
  std::optional<PendingRebuild> pending_rebuild_;
  int bulk_depth_ = 0;  // inside begin_bulk_index .. end_bulk_index
  // Games whose change is stored but whose index write failed in this
  // session; every later change lists them for the next open.
  std::vector<std::uint64_t> unindexed_;

  mutable std::mutex listing_mutex_;
  // Ids in list order per (sort field, descending); empty slots are rebuilt.
  mutable std::array<std::optional<std::vector<std::uint64_t>>, 12> listing_;
};

}  // namespace morvex::database::kv
