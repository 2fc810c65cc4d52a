#pragma once
// The storage layer of a key-value game database: one LMDB environment in
// the database folder with four named trees.
//
//   "games"               game id as big-endian u64 (8 bytes) -> binary
//                         record (game/record_codec.h); plus "__db_version__"
//                         (big-endian u32 store format, 2) and the reserved
//                         "__db_checksum__", which every walk skips
//   "migration_metadata"  "hash_version" (big-endian u32), "reindex_in_progress"
//                         (one byte), "reindex_progress" (big-endian u64),
//                         "unindexed_games" (big-endian u64 ids, see below)
//   "chesscom_sync"       "{user}/{yyyy}/{mm}" -> month record
//   "game_ids"            "high_water": big-endian u64, the highest id ever
//                         given, so a deleted top game's id is never reused
//
// The games live in a named tree rather than LMDB's main tree because the
// main tree holds the names of the others. Big-endian ids sort by value, so
// walks visit games in id order.
//
// Durability: every write is one LMDB transaction; data pages are flushed at
// commit and the environment's meta page at the latest one second later (a
// background flush), so a killed process loses nothing acknowledged and a
// system crash at most the last commits, never the file's integrity.
//
// Thread safety: reads may run on any thread (each takes its own snapshot);
// LMDB serialises writers. One folder is opened at most once per process
// (LMDB forbids a second environment on the same files) and by one process
// at a time: the open takes an exclusive lock on ".store.lock" in the folder,
// released at close or by the kernel when the process ends, since two
// processes would give out the same game ids.
//
// A damaged data.mdb must not take the program down: LMDB trusts the page
// pointers it reads, and a damaged page faults inside it. The open therefore
// walks every tree of an existing file in a child process first and refuses
// the file, naming it, when the walk fails or the child dies.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "database/types/db_error.h"
#include "game/game_record.h"
#include "util/file_lock.h"

struct MDB_env;
struct MDB_txn;

namespace morvex::database::kv {

inline constexpr std::string_view kVersionKey = "__db_version__";
inline constexpr std::string_view kChecksumKey = "__db_checksum__";
// 2: records may hold partial dates ("1993-??-??"), which a program of
// format 1 cannot decode. A store of format 0 or 1 is marked 2 when opened,
// so such a program refuses the whole store instead of failing on games.
inline constexpr std::uint32_t kStoreFormatVersion = 2;
// In the tree "migration_metadata": the ids of games whose position index
// entries may not have reached the on-disk index yet, each a big-endian u64.
// It is written in the same transaction as the change to those games, so a
// process killed before its index is written leaves the list for the next
// open to index again. A database without it has nothing to index again.
inline constexpr std::string_view kUnindexedGamesKey = "unindexed_games";
inline constexpr const char* kStoreLockFile = ".store.lock";
inline constexpr const char* kStoreDataFile = "data.mdb";

// Walks every tree of the LMDB file in `dir` in a child process, touching
// every key and value, and gives why the file cannot be used (LMDB's own
// complaint, or the signal the child died of); none when it reads whole or
// there is no file yet. The parent never maps the file for this.
std::optional<std::string> damaged_store_file(const std::filesystem::path& dir);

enum class Tree : std::uint8_t { Games, Migration, ChessComSync, GameIds };

using GameKey = std::array<std::uint8_t, 8>;
GameKey game_key(std::uint64_t id);
// The id of an 8-byte key; none for any other length.
std::optional<std::uint64_t> game_id_of_key(std::span<const std::uint8_t> key);
bool is_metadata_key(std::span<const std::uint8_t> key);

std::span<const std::uint8_t> bytes_of(std::string_view text);

// What the corruption scan found; isolated errors do not fail the open but
// are reported by the caller.
struct CorruptionScan {
  std::uint64_t sampled = 0;
  std::vector<std::string> errors;
};

class GameStore {
 public:
  // Opens (creating when missing) the environment in `dir` and its trees and
  // computes the next game id. Store when LMDB refuses, or when this process
  // already has the folder open.
  [[nodiscard]] static std::expected<std::unique_ptr<GameStore>, StorageError> open(const std::filesystem::path& dir);
  GameStore(const GameStore&) = delete;  // owns the LMDB environment and its flush thread
  GameStore& operator=(const GameStore&) = delete;
  ~GameStore();

  // Writes the format version when absent, refuses a newer or malformed one,
  // then samples the games tree for undecodable records.
  [[nodiscard]] std::expected<CorruptionScan, StorageError> verify_store_format();

  std::uint64_t peek_next_game_id() const { return next_id_.load(); }
  // Games: entries of the games tree other than the two metadata keys.
  [[nodiscard]] std::expected<std::uint64_t, StorageError> count_games() const;
  // Entries of a tree, metadata keys included.
  [[nodiscard]] std::expected<std::uint64_t, StorageError> tree_entries(Tree tree) const;

  [[nodiscard]] std::expected<std::optional<game::GameRecord>, StorageError> load_record(std::uint64_t id) const;
  // Ids for "unindexed_games", written with a single game's change in its
  // transaction, the changed game's own id added; none leaves the key as it
  // is.
  using UnindexedIds = std::optional<std::span<const std::uint64_t>>;
  // Takes the next id, writes it into the record and stores it (with the id
  // high-water mark) in one transaction.
  [[nodiscard]] std::expected<std::uint64_t, StorageError> store_new_record(game::GameRecord& record,
                                                                            UnindexedIds unindexed = std::nullopt);
  // The same for many records in one transaction, ids in list order.
  [[nodiscard]] std::expected<void, StorageError> store_new_records(std::span<game::GameRecord> records);
  // Stores records already encoded (with any id): each gets the next id,
  // written into its first eight bytes, all in one transaction. Returns the
  // first id; the ids follow the list order.
  [[nodiscard]] std::expected<std::uint64_t, StorageError> store_encoded_records(
      std::span<std::vector<std::uint8_t>> encoded);
  // Replaces a stored game; GameNotFound (and no write) when the id is absent.
  [[nodiscard]] std::expected<void, StorageError> replace_record(const game::GameRecord& record,
                                                                 UnindexedIds unindexed = std::nullopt);
  [[nodiscard]] std::expected<void, StorageError> remove_record(std::uint64_t id, UnindexedIds unindexed = std::nullopt);

  // Raw access to any tree (the migration and sync helpers, tests).
  [[nodiscard]] std::expected<std::optional<std::string>, StorageError> get(Tree tree, std::string_view key) const;
  [[nodiscard]] std::expected<void, StorageError> put(Tree tree, std::string_view key, std::string_view value);
  [[nodiscard]] std::expected<void, StorageError> remove(Tree tree, std::string_view key);

  // Walks a tree in key order inside one read snapshot; `f(key, value)`
  // returns false to stop. The spans are valid only during the call.
  using EntryVisitor = std::function<bool(std::span<const std::uint8_t>, std::span<const std::uint8_t>)>;
  [[nodiscard]] std::expected<void, StorageError> for_each(Tree tree, const EntryVisitor& f) const;
  // Walks the games in id order; records that do not decode are skipped and
  // counted in `*skipped` when given.
  [[nodiscard]] std::expected<void, StorageError> for_each_game(const std::function<bool(game::GameRecord&&)>& f,
                                                                std::uint64_t* skipped = nullptr) const;

  // A read snapshot for many lookups on one thread: stored bytes of games
  // without copying them. Valid until destroyed; do not keep it long (it
  // holds old pages alive).
  class Snapshot {
   public:
    Snapshot(Snapshot&& other) noexcept : txn_(std::exchange(other.txn_, nullptr)), dbi_(other.dbi_) {}
    Snapshot& operator=(Snapshot&&) = delete;
    Snapshot(const Snapshot&) = delete;  // owns a read transaction
    ~Snapshot();
    // The stored bytes of a game, or none; valid while the snapshot lives.
    [[nodiscard]] std::expected<std::optional<std::span<const std::uint8_t>>, StorageError> game_bytes(
        std::uint64_t id) const;

   private:
    friend class GameStore;
    Snapshot(MDB_txn* txn, unsigned dbi) : txn_(txn), dbi_(dbi) {}
    MDB_txn* txn_;
    unsigned dbi_;
  };
  [[nodiscard]] std::expected<Snapshot, StorageError> snapshot() const;

  // Flushes everything committed to the storage device.
  [[nodiscard]] std::expected<void, StorageError> flush();

  const std::filesystem::path& path() const { return dir_; }

 private:
  GameStore(std::filesystem::path dir, std::string registry_key, util::FileLock file_lock, MDB_env* env,
            std::array<unsigned, 4> dbis);
  // A failed commit or flush, saying "the disk is full" when it is.
  StorageError write_error(std::string_view what, int rc) const;
  unsigned dbi(Tree tree) const { return dbis_[static_cast<std::size_t>(tree)]; }
  std::expected<void, StorageError> compute_next_id();
  std::expected<void, StorageError> put_new_records(MDB_txn* txn, std::span<game::GameRecord> records);
  std::expected<void, StorageError> put_unindexed(MDB_txn* txn, UnindexedIds unindexed, std::uint64_t id);
  std::expected<void, StorageError> write_txn(const std::function<std::expected<void, StorageError>(MDB_txn*)>& body);

  std::filesystem::path dir_;
  std::string registry_key_;
  util::FileLock lock_;  // released after the environment is closed
  MDB_env* env_;
  std::array<unsigned, 4> dbis_;
  std::atomic<std::uint64_t> next_id_{1};

  std::mutex flush_mutex_;
  std::condition_variable flush_wake_;
  bool stopping_ = false;
  std::thread flusher_;
};

}  // namespace morvex::database::kv
