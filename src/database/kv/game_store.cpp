/*
 * Keeps game records and small side tables in one LMDB environment per folder. GameStore::open
 * claims the folder, locks it, has a child process read the data file through, and only then opens
 * the environment and its trees; the destructor stops the flusher thread and gives everything
 * back. Changes go through write_txn, which commits as a whole or leaves the store as it was,
 * while reads run in short read-only transactions or in a Snapshot held by the caller. New ids
 * come from next_id_, which open seeds from the stored games and the high-water mark and which is
 * raised inside the write transaction.
 */
#include "database/kv/game_store.h"

#include <fcntl.h>
#include <lmdb.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "game/record_codec.h"

namespace morvex::database::kv {
namespace {

// The position of a name is the position of its handle in the `dbis` array that open() fills, so
// reordering the names changes which tree each handle means.
constexpr std::array<const char*, 4> kTreeNames = {"games", "migration_metadata", "chesscom_sync", "game_ids"};
// Holds the highest id stored so far, as 8 big-endian bytes in the game_ids tree. It keeps an id
// from being given out again after its game is deleted: with games 1 to 5 stored and 5 removed, a
// reopened store continues at 6, not 5.
constexpr std::string_view kHighWaterKey = "high_water";
// Address space reserved for the map; the file grows only as data arrives.
constexpr std::size_t kMapSize = std::size_t{1} << 40;
// Commits run with MDB_NOMETASYNC, so a system crash may undo the latest ones. The flusher's sync
// at this interval bounds how much that can be.
constexpr auto kFlushInterval = std::chrono::milliseconds(1000);
// Compared with the entry count of the games tree, metadata keys included; a smaller store skips
// the decoding scan in verify_store_format.
constexpr std::uint64_t kSmallestScannedStore = 10;

// `rc` may be an LMDB code or a plain errno value; mdb_strerror words both.
StorageError lmdb_error(std::string_view what, int rc) {
  return StorageError::store(std::string(what) + ": " + mdb_strerror(rc));
}

// Borrows the bytes, so the buffer must outlive the LMDB call. The const_cast only satisfies
// MDB_val's non-const pointer: LMDB reads keys and values handed to it this way and does not write
// through them.
MDB_val val_of(std::span<const std::uint8_t> bytes) {
  return MDB_val{bytes.size(), const_cast<std::uint8_t*>(bytes.data())};
}
MDB_val val_of(std::string_view text) { return MDB_val{text.size(), const_cast<char*>(text.data())}; }
// The span points into LMDB's map. It holds until the transaction ends or, in a write transaction,
// until the next change, so whatever must last longer has to be copied.
std::span<const std::uint8_t> span_of(const MDB_val& v) {
  return {static_cast<const std::uint8_t*>(v.mv_data), v.mv_size};
}

// Needs at least 8 bytes; callers check the size first. The bytes 00 00 00 00 00 00 01 02 give (1
// << 8) | 2 = 258.
std::uint64_t read_be64(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | b[i];
  return v;
}

// LMDB forbids opening one environment twice in a process (its locks are per
// process): this set of canonical folder paths enforces that.
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
// Read and changed only with registry_mutex() held.
std::set<std::string>& registry() {
  static std::set<std::string> open_paths;
  return open_paths;
}

// Owns a transaction and aborts it on destruction unless commit() or release() took the pointer
// first, so an early error return rolls back by itself. commit() clears the pointer before the
// call because LMDB frees the transaction even when the commit fails; aborting it afterwards would
// free it twice.
class Txn {
 public:
  Txn(const Txn&) = delete;  // owns an LMDB transaction
  Txn& operator=(const Txn&) = delete;
  ~Txn() {
    if (txn_ != nullptr) mdb_txn_abort(txn_);
  }
  static std::expected<Txn, StorageError> begin(MDB_env* env, bool read_only) {
    MDB_txn* txn = nullptr;
    const int rc = mdb_txn_begin(env, nullptr, read_only ? MDB_RDONLY : 0, &txn);
    if (rc != 0) return std::unexpected(lmdb_error("cannot begin transaction", rc));
    return Txn(txn);
  }
  Txn(Txn&& other) noexcept : txn_(std::exchange(other.txn_, nullptr)) {}
  MDB_txn* get() const { return txn_; }
  // LMDB's own code of a failed commit (0 on success).
  int commit() { return mdb_txn_commit(std::exchange(txn_, nullptr)); }
  // Passes ownership to the caller, who must then end the transaction; snapshot() uses it to move
  // a read transaction into a Snapshot.
  MDB_txn* release() { return std::exchange(txn_, nullptr); }

 private:
  explicit Txn(MDB_txn* txn) : txn_(txn) {}
  MDB_txn* txn_;
};

// Must be closed before its transaction ends. Users declare it after the Txn, or in an inner
// block, so that destruction runs in that order.
class Cursor {
 public:
  Cursor(const Cursor&) = delete;  // owns an LMDB cursor
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor() {
    if (cursor_ != nullptr) mdb_cursor_close(cursor_);
  }
  static std::expected<Cursor, StorageError> open(MDB_txn* txn, unsigned dbi) {
    MDB_cursor* c = nullptr;
    const int rc = mdb_cursor_open(txn, dbi, &c);
    if (rc != 0) return std::unexpected(lmdb_error("cannot open cursor", rc));
    return Cursor(c);
  }
  Cursor(Cursor&& other) noexcept : cursor_(std::exchange(other.cursor_, nullptr)) {}
  int get(MDB_val& key, MDB_val& value, MDB_cursor_op op) { return mdb_cursor_get(cursor_, &key, &value, op); }

 private:
  explicit Cursor(MDB_cursor* c) : cursor_(c) {}
  MDB_cursor* cursor_;
};

// Separates the two ways of having no value: a missing key is an empty optional, a failed read is
// an error. The span is a view into the transaction's data, not a copy.
std::expected<std::optional<std::span<const std::uint8_t>>, StorageError> txn_get(MDB_txn* txn, unsigned dbi,
                                                                                  MDB_val key) {
  MDB_val value;
  const int rc = mdb_get(txn, dbi, &key, &value);
  if (rc == MDB_NOTFOUND) return std::nullopt;
  if (rc != 0) return std::unexpected(lmdb_error("cannot read", rc));
  return span_of(value);
}

// Flags of 0 mean that a value already stored under the key is replaced.
std::expected<void, StorageError> txn_put(MDB_txn* txn, unsigned dbi, MDB_val key, MDB_val value) {
  const int rc = mdb_put(txn, dbi, &key, &value, 0);
  if (rc != 0) return std::unexpected(lmdb_error("cannot write", rc));
  return {};
}

std::expected<std::vector<std::uint8_t>, StorageError> encode(const game::GameRecord& record) {
  auto bytes = game::encode_game_record(record);
  if (!bytes) return std::unexpected(StorageError::serialization(bytes.error().display()));
  return std::move(*bytes);
}

// Raises the stored high-water mark to `id` when it is lower.
std::expected<void, StorageError> raise_high_water(MDB_txn* txn, unsigned ids_dbi, std::uint64_t id) {
  auto current = txn_get(txn, ids_dbi, val_of(kHighWaterKey));
  if (!current) return std::unexpected(current.error());
  // A mark that is not 8 bytes long counts as absent and is overwritten. With 12 stored, id 10
  // changes nothing and id 15 makes it 15.
  if (*current && (*current)->size() == 8 && read_be64(**current) >= id) return {};
  const GameKey key = game_key(id);
  return txn_put(txn, ids_dbi, val_of(kHighWaterKey), val_of(key));
}

// The entries of the games tree after its last game: the metadata keys,
// which sort above every big-endian id. New games are appended (LMDB then
// leaves each filled page full); put in front of these keys instead, every
// insert split a page in two and left both halves half empty for good,
// doubling the file. A writer takes them out, appends its games and puts
// them back after them, all in its one transaction, so no reader ever misses
// them.
using TreeEntries = std::vector<std::pair<std::string, std::string>>;

// Walks back from the last key and stops at the first game key, so the cost depends on the few
// entries behind the games and not on the number of games. An empty tree gives an empty list. The
// caller must put the entries back in the same transaction, or the commit loses them.
std::expected<TreeEntries, StorageError> take_entries_after_games(MDB_txn* txn, unsigned dbi) {
  TreeEntries taken;
  {
    // The block closes the cursor before the deletions below. Keys and values are copied into
    // strings because the map's memory may be rewritten once the transaction starts deleting.
    auto cursor = Cursor::open(txn, dbi);
    if (!cursor) return std::unexpected(cursor.error());
    MDB_val key, value;
    int rc = cursor->get(key, value, MDB_LAST);
    for (; rc == 0 && !game_id_of_key(span_of(key)); rc = cursor->get(key, value, MDB_PREV)) {
      taken.emplace_back(std::string(static_cast<const char*>(key.mv_data), key.mv_size),
                         std::string(static_cast<const char*>(value.mv_data), value.mv_size));
    }
    if (rc != 0 && rc != MDB_NOTFOUND) return std::unexpected(lmdb_error("cannot read", rc));
  }
  for (const auto& [key, value] : taken) {
    MDB_val k = val_of(std::string_view(key));
    if (const int rc = mdb_del(txn, dbi, &k, nullptr); rc != 0) return std::unexpected(lmdb_error("cannot write", rc));
  }
  std::reverse(taken.begin(), taken.end());  // ascending again
  return taken;
}

// Puts `key` at the end of the tree when it sorts after every key there, in
// its place otherwise.
int append_or_put(MDB_txn* txn, unsigned dbi, MDB_val key, MDB_val value) {
  const int rc = mdb_put(txn, dbi, &key, &value, MDB_APPEND);
  // With MDB_APPEND, LMDB refuses a key that is not above the last one by returning MDB_KEYEXIST.
  // The plain put then finds the right place, and replaces the value if the key is already there.
  return rc == MDB_KEYEXIST ? mdb_put(txn, dbi, &key, &value, 0) : rc;
}

// Expects ascending entries, as take_entries_after_games returns them, so that each one can be
// appended behind the one before.
std::expected<void, StorageError> put_back_entries(MDB_txn* txn, unsigned dbi, const TreeEntries& entries) {
  for (const auto& [key, value] : entries) {
    if (const int rc = append_or_put(txn, dbi, val_of(std::string_view(key)), val_of(std::string_view(value))); rc != 0) {
      return std::unexpected(lmdb_error("cannot write", rc));
    }
  }
  return {};
}

// Below this much free space a write that failed with EIO failed for want of
// space: LMDB reports a short write (the disk filling up under it) as EIO.
constexpr std::uint64_t kNearlyFullBytes = std::uint64_t{4} << 20;

// ENOSPC and EDQUOT (quota used up) settle it alone; EIO counts only when the file system is also
// nearly full. The limit is 4,194,304 bytes, so with 4096-byte blocks fewer than 1024 available
// blocks mean full. If statvfs fails the answer is false and the caller reports the original
// error.
bool disk_full(const std::filesystem::path& dir, int rc) {
  if (rc == ENOSPC || rc == EDQUOT) return true;
  if (rc != EIO) return false;
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) != 0) return false;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < kNearlyFullBytes;
}

// The child's walk: every tree named in the main tree, the main tree itself
// and the free list, every key and value touched (a value's pages are read
// at every page boundary and at its end). Exits 0 when whole, 1 with LMDB's
// complaint written to `out` otherwise; a fault ends the child by signal.
[[noreturn]] void walk_store_file_and_exit(const std::filesystem::path& dir, int out, std::uint64_t file_bytes) {
  // Writes straight to the pipe and leaves with _exit, so the forked child neither runs the
  // parent's exit handlers nor flushes stdio buffers copied from it. If the write fails, the
  // parent still sees exit code 1 and uses a general message.
  auto fail = [&](const char* what, int rc) {
    const std::string text = std::string(what) + ": " + mdb_strerror(rc);
    (void)!::write(out, text.data(), text.size());
    ::_exit(1);
  };
  MDB_env* env = nullptr;
  int rc = mdb_env_create(&env);
  if (rc != 0) fail("cannot create environment", rc);
  // Higher than the limit in GameStore::open because the walk opens a handle for each tree the
  // main tree names and keeps it open until the child exits.
  if ((rc = mdb_env_set_maxdbs(env, 64)) != 0) fail("cannot set tree count", rc);
  if ((rc = mdb_env_set_mapsize(env, kMapSize)) != 0) fail("cannot set map size", rc);
  // No lock file: the parent holds the store lock and nothing writes.
  if ((rc = mdb_env_open(env, dir.c_str(), MDB_RDONLY | MDB_NOLOCK | MDB_NOTLS, 0644)) != 0) fail("cannot open", rc);
  MDB_txn* txn = nullptr;
  if ((rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn)) != 0) fail("cannot begin transaction", rc);
  // A damaged tree can loop: no whole file holds more entries than bytes.
  std::uint64_t budget = file_bytes + 1024;
  // The reads themselves are the test. Without volatile the compiler could drop them, and damaged
  // pages would go untouched.
  volatile std::uint8_t sink = 0;
  // Reads one tree from its first to its last entry. For the main tree it also returns the keys,
  // copied, since those are the possible names of further trees; for the others the list stays
  // empty.
  auto walk = [&](MDB_dbi dbi, bool is_main) {
    MDB_cursor* cursor = nullptr;
    if ((rc = mdb_cursor_open(txn, dbi, &cursor)) != 0) fail("cannot open cursor", rc);
    MDB_val k, v;
    std::vector<std::string> names;
    for (rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
      // The budget is shared by all the walks. A file of 1,048,576 bytes allows 1,049,600 entries
      // in total; the next one is reported as corruption, which ends a walk caught in a loop.
      if (budget-- == 0) fail("walking a tree", MDB_CORRUPTED);
      const auto* key = static_cast<const std::uint8_t*>(k.mv_data);
      const auto* value = static_cast<const std::uint8_t*>(v.mv_data);
      if (k.mv_size > 0) sink = static_cast<std::uint8_t>(sink + key[0] + key[k.mv_size - 1]);
      // A value of 10,000 bytes is read at offsets 0, 4096 and 8192, and then at 9999. The last
      // read is needed because a value need not start at a page boundary, so its end can lie on a
      // page the steps miss.
      for (std::size_t at = 0; at < v.mv_size; at += 4096) sink = static_cast<std::uint8_t>(sink + value[at]);
      if (v.mv_size > 0) sink = static_cast<std::uint8_t>(sink + value[v.mv_size - 1]);
      if (is_main) names.emplace_back(static_cast<const char*>(k.mv_data), k.mv_size);
    }
    // MDB_NOTFOUND is the normal end of a walk, also for an empty tree; any other code means the
    // tree could not be read through.
    if (rc != MDB_NOTFOUND) fail("reading a tree", rc);
    mdb_cursor_close(cursor);
    return names;
  };
  (void)walk(0, false);  // the free list, which a later write reads
  MDB_dbi main = 0;
  if ((rc = mdb_dbi_open(txn, nullptr, 0, &main)) != 0) fail("cannot open the main tree", rc);
  // The walk of the main tree is finished and its cursor closed before the first named tree is
  // opened.
  for (const std::string& name : walk(main, true)) {
    MDB_dbi dbi = 0;
    rc = mdb_dbi_open(txn, name.c_str(), 0, &dbi);
    if (rc == MDB_INCOMPATIBLE || rc == MDB_NOTFOUND) continue;  // a plain key of the main tree
    if (rc != 0) fail("cannot open a tree", rc);
    (void)walk(dbi, false);
  }
  ::_exit(0);
}

}  // namespace

// Reads the whole store in a forked child, because touching a damaged memory-mapped file can raise
// a signal that would end the process doing it. Returns a description of the damage, or nothing
// when the file is whole, does not exist yet or could not be checked. The caller must hold the
// store lock and must not have the environment open.
std::optional<std::string> damaged_store_file(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kStoreDataFile;
  std::error_code ec;
  const std::uint64_t bytes = std::filesystem::file_size(file, ec);
  if (ec) return std::nullopt;  // no file yet: LMDB makes a new one
  int pipe_fds[2];
  // O_CLOEXEC keeps the pipe out of programs that other threads start meanwhile; a write end left
  // open there would keep the read loop below from seeing the end.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;  // cannot check; LMDB's own checks remain
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    walk_store_file_and_exit(dir, pipe_fds[1], bytes);
  }
  ::close(pipe_fds[1]);
  if (child < 0) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }
  std::string complaint;
  char buffer[256];
  // Reads until the child's exit closes the last write end, which works only because the parent
  // has closed its own copy. Reading comes before waitpid so that the child cannot block on a full
  // pipe while the parent waits for it.
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got > 0) {
      complaint.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // An interrupted read is tried again; the end of the data or any other error stops with what
      // has arrived.
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  // If the child's status cannot be had, the outcome is unknown and is treated like a check that
  // could not run.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  // The usual signals are SIGBUS, for a page beyond the end of a truncated file, and SIGSEGV, for
  // a wild offset. The child had no chance to write a complaint, so the signal's name stands in
  // for it.
  if (WIFSIGNALED(status)) {
    return "reading it faulted (" + std::string(::strsignal(WTERMSIG(status))) + ")";
  }
  return complaint.empty() ? std::string("it could not be read") : complaint;
}

// Big-endian, so that LMDB's byte-by-byte key order is the numeric order of the ids. 255 ends in
// 00 FF and 258 in 01 02, which sorts after it; little-endian keys would begin with FF and 02 and
// sort the wrong way round. Appending new games and finding the largest id both rest on this.
GameKey game_key(std::uint64_t id) {
  GameKey key{};
  for (std::size_t i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(id >> (56 - 8 * i));
  return key;
}

// Length is the only test, so a non-game key added to the games tree must not be 8 bytes long, or
// it would be read as an id.
std::optional<std::uint64_t> game_id_of_key(std::span<const std::uint8_t> key) {
  if (key.size() != 8) return std::nullopt;
  return read_be64(key);
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Compares by name, with the same two keys that count_games subtracts, so the count and the walks
// over games leave out the same entries.
bool is_metadata_key(std::span<const std::uint8_t> key) {
  const std::string_view k(reinterpret_cast<const char*>(key.data()), key.size());
  return k == kVersionKey || k == kChecksumKey;
}

// The order of steps matters: the folder must exist before it can be resolved and locked, and the
// lock must be held before the child walks the file without LMDB's own locking. Each failure
// undoes the steps taken so far, so a later attempt can open the same folder.
std::expected<std::unique_ptr<GameStore>, StorageError> GameStore::open(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(StorageError::store("cannot create folder " + dir.string() + ": " + ec.message()));
  // The canonical path gives one key for different spellings of a folder, such as a relative path
  // or one through a symbolic link. If it cannot be resolved, the normalized absolute path is
  // used.
  std::string key = std::filesystem::weakly_canonical(dir, ec).string();
  if (ec) key = std::filesystem::absolute(dir).lexically_normal().string();
  {
    std::lock_guard lock(registry_mutex());
    // Test and insertion are one step under the mutex, so of two threads opening the same folder
    // only one gets through.
    if (!registry().insert(key).second) {
      return std::unexpected(StorageError::store("database is already open in this program: " + dir.string()));
    }
  }
  // Needed on each error return until the GameStore exists; from then on its destructor removes
  // the entry.
  auto unregister = [&] {
    std::lock_guard lock(registry_mutex());
    registry().erase(key);
  };
  auto file_lock = util::FileLock::acquire(dir / kStoreLockFile);
  if (!file_lock) {
    unregister();
    if (file_lock.error().busy) {
      return std::unexpected(StorageError::store("Database is in use by another process: " + dir.string()));
    }
    return std::unexpected(StorageError::store("cannot lock " + dir.string() + ": " + file_lock.error().error.message()));
  }
  // Has to come before mdb_env_open: from there on this process reads the map itself, and a fault
  // would end the whole program instead of the child.
  if (auto damage = damaged_store_file(dir)) {
    unregister();
    const std::filesystem::path file = dir / kStoreDataFile;
    return std::unexpected(StorageError::corruption(
        "the database file " + file.string() + " is damaged: " + *damage +
        ". Move the folder " + dir.string() +
        " aside and restore it from a backup, or import its games again into a new database."));
  }

  MDB_env* env = nullptr;
  int rc = mdb_env_create(&env);
  if (rc != 0) {
    unregister();
    return std::unexpected(lmdb_error("cannot create environment", rc));
  }
  // Closes the environment before giving up the registry entry, so that no other thread can open
  // the folder while this environment still exists.
  auto fail = [&](std::string_view what, int code) {
    mdb_env_close(env);
    unregister();
    return std::unexpected(lmdb_error(what, code));
  };
  if ((rc = mdb_env_set_maxdbs(env, 8)) != 0) return fail("cannot set tree count", rc);
  if ((rc = mdb_env_set_mapsize(env, kMapSize)) != 0) return fail("cannot set map size", rc);
  // MDB_NOTLS ties a read transaction to its object instead of its thread, so a thread can hold a
  // Snapshot and still call get() or load_record(), which begin read transactions of their own.
  // MDB_NOMETASYNC makes commits cheaper by leaving the last sync to the flusher, flush() and the
  // destructor.
  if ((rc = mdb_env_open(env, dir.c_str(), MDB_NOTLS | MDB_NOMETASYNC, 0644)) != 0) {
    return fail("cannot open " + dir.string(), rc);
  }
  std::array<unsigned, 4> dbis{};
  MDB_txn* txn = nullptr;
  // A write transaction, since MDB_CREATE may have to add trees. The handles become usable by
  // later transactions only once this one commits.
  if ((rc = mdb_txn_begin(env, nullptr, 0, &txn)) != 0) return fail("cannot begin transaction", rc);
  for (std::size_t i = 0; i < kTreeNames.size(); ++i) {
    if ((rc = mdb_dbi_open(txn, kTreeNames[i], MDB_CREATE, &dbis[i])) != 0) {
      mdb_txn_abort(txn);
      return fail(std::string("cannot open tree ") + kTreeNames[i], rc);
    }
  }
  // The failed commit has already freed the transaction, so only the environment and the registry
  // entry are left to undo. fail() is not used because a full disk gets its own message.
  if ((rc = mdb_txn_commit(txn)) != 0) {
    mdb_env_close(env);
    unregister();
    return std::unexpected(disk_full(dir, rc) ? StorageError::store("cannot commit: the disk is full (" + dir.string() + ")")
                                              : lmdb_error("cannot commit", rc));
  }

  // The store now owns the environment, the lock and the registry entry. If compute_next_id fails,
  // destroying `store` releases them, so neither fail() nor unregister() may be called from here
  // on.
  std::unique_ptr<GameStore> store(new GameStore(dir, key, std::move(*file_lock), env, dbis));
  if (auto next = store->compute_next_id(); !next) return std::unexpected(next.error());
  return store;
}

GameStore::GameStore(std::filesystem::path dir, std::string registry_key, util::FileLock file_lock, MDB_env* env,
                     std::array<unsigned, 4> dbis)
    : dir_(std::move(dir)), registry_key_(std::move(registry_key)), lock_(std::move(file_lock)), env_(env), dbis_(dbis) {
  // Started in the constructor body, when the members it uses are already initialized.
  flusher_ = std::thread([this] {
    std::unique_lock lock(flush_mutex_);
    while (!stopping_) {
      // Wakes after the interval or as soon as the destructor sets stopping_; the predicate makes
      // spurious wake-ups go back to waiting.
      flush_wake_.wait_for(lock, kFlushInterval, [this] { return stopping_; });
      if (stopping_) break;
      // The mutex is free during the sync, so a slow disk does not hold up whoever needs to set
      // stopping_.
      lock.unlock();
      mdb_env_sync(env_, 1);
      lock.lock();
    }
  });
}

// The thread is joined first because it uses env_; then come the last sync, the closing and, at
// the very end, the registry entry, so the folder can be reopened only after the environment is
// gone. Any Snapshot must be destroyed before its store, since it holds a transaction of this
// environment.
GameStore::~GameStore() {
  {
    std::lock_guard lock(flush_mutex_);
    stopping_ = true;
  }
  flush_wake_.notify_all();
  flusher_.join();
  mdb_env_sync(env_, 1);
  mdb_env_close(env_);
  std::lock_guard lock(registry_mutex());
  registry().erase(registry_key_);
}

// Takes the larger of the last stored id and the high-water mark, plus one: a last game of 7 and a
// mark of 9 give 10, and an empty store starts at 1. open() runs it before handing out the store,
// so no id is given out earlier.
std::expected<void, StorageError> GameStore::compute_next_id() {
  auto txn = Txn::begin(env_, true);
  if (!txn) return std::unexpected(txn.error());
  auto cursor = Cursor::open(txn->get(), dbi(Tree::Games));
  if (!cursor) return std::unexpected(cursor.error());
  std::uint64_t highest = 0;
  MDB_val k, v;
  // Among 8-byte keys the last in key order is the largest id; other keys
  // (the metadata) are skipped on the way back.
  for (int rc = cursor->get(k, v, MDB_LAST); rc == 0; rc = cursor->get(k, v, MDB_PREV)) {
    if (auto id = game_id_of_key(span_of(k))) {
      highest = *id;
      break;
    }
  }
  auto hw = txn_get(txn->get(), dbi(Tree::GameIds), val_of(kHighWaterKey));
  if (!hw) return std::unexpected(hw.error());
  if (*hw && (*hw)->size() == 8) highest = std::max(highest, read_be64(**hw));
  next_id_ = highest + 1;
  return {};
}

// Checks the format version, marks an unmarked or older store with the current one, then decodes a
// sample of the games. A few bad records come back in the scan for the caller to handle; a newer
// version or widespread damage is an error.
std::expected<CorruptionScan, StorageError> GameStore::verify_store_format() {
  auto version = get(Tree::Games, kVersionKey);
  if (!version) return std::unexpected(version.error());
  std::uint32_t stored = 0;
  if (*version) {
    const std::string& v = **version;
    if (v.size() != 4) return std::unexpected(StorageError::corruption("Invalid version format"));
    // The version is 4 big-endian bytes, so 00 00 00 02 reads as 2. The cast to an unsigned byte
    // stops a char of 0x80 or more from being sign-extended over the bits already gathered.
    for (char c : v) stored = (stored << 8) | static_cast<std::uint8_t>(c);
    if (stored > kStoreFormatVersion) {
      return std::unexpected(StorageError::corruption("Database version " + std::to_string(stored) +
                                                      " is newer than supported version " +
                                                      std::to_string(kStoreFormatVersion)));
    }
  }
  if (!*version || stored < kStoreFormatVersion) {
    // Older records read as they are; the mark only keeps older programs
    // away from records they could not read.
    const GameKey be = game_key(kStoreFormatVersion);
    // The last 4 of the key's 8 big-endian bytes are the version in the 4-byte form read above.
    const std::string value(reinterpret_cast<const char*>(be.data()) + 4, 4);
    if (auto put_ok = put(Tree::Games, kVersionKey, value); !put_ok) return std::unexpected(put_ok.error());
  }

  CorruptionScan scan;
  auto entries = tree_entries(Tree::Games);
  if (!entries) return std::unexpected(entries.error());
  if (*entries < kSmallestScannedStore) return scan;
  // A fifth of the entries but at least 10: 1000 entries give 200, while 30 give 10 because a
  // fifth would be only 6.
  const std::uint64_t sample = std::max<std::uint64_t>(10, *entries * 20 / 100);

  auto txn = Txn::begin(env_, true);
  if (!txn) return std::unexpected(txn.error());
  auto cursor = Cursor::open(txn->get(), dbi(Tree::Games));
  if (!cursor) return std::unexpected(cursor.error());
  MDB_val k, v;
  // Goes up from the lowest key, so the sample consists of the games with the smallest ids.
  int rc = cursor->get(k, v, MDB_FIRST);
  for (; rc == 0 && scan.sampled < sample; rc = cursor->get(k, v, MDB_NEXT)) {
    const auto key = span_of(k);
    if (is_metadata_key(key)) continue;
    ++scan.sampled;
    if (auto decoded = game::decode_game_record(span_of(v)); !decoded) {
      if (auto id = game_id_of_key(key)) {
        scan.errors.push_back("Game " + std::to_string(*id) + " has corrupted data: " + decoded.error().display());
      }
    }
  }
  // A cursor that fails cannot go on: the rest of the sample is not read.
  if (rc != 0 && rc != MDB_NOTFOUND) scan.errors.push_back(std::string("Database read error: ") + mdb_strerror(rc));

  // Fails when the errors exceed half of the sample size. For a sample of 200, 100 errors still
  // pass (10,000 is not above 10,000) and 101 do not. The message quotes at most five of them.
  if (!scan.errors.empty() && scan.errors.size() * 100 > sample * 50) {
    std::string quoted;
    for (std::size_t i = 0; i < scan.errors.size() && i < 5; ++i) {
      if (i != 0) quoted += '\n';
      quoted += scan.errors[i];
    }
    return std::unexpected(StorageError::corruption("Widespread corruption detected (" +
                                                    std::to_string(scan.errors.size()) + "/" +
                                                    std::to_string(scan.sampled) + " sampled entries corrupted):\n" +
                                                    quoted));
  }
  return scan;
}

// Taken from LMDB's statistics without a walk; for the games tree this includes the metadata keys.
std::expected<std::uint64_t, StorageError> GameStore::tree_entries(Tree tree) const {
  auto txn = Txn::begin(env_, true);
  if (!txn) return std::unexpected(txn.error());
  MDB_stat stat;
  const int rc = mdb_stat(txn->get(), dbi(tree), &stat);
  if (rc != 0) return std::unexpected(lmdb_error("cannot count entries", rc));
  return stat.ms_entries;
}

// Subtracts the metadata keys that are present from the entry count: 102 entries with both keys
// make 100 games. The count and the lookups share one transaction, so a write in between cannot
// make them disagree.
std::expected<std::uint64_t, StorageError> GameStore::count_games() const {
  auto txn = Txn::begin(env_, true);
  if (!txn) return std::unexpected(txn.error());
  MDB_stat stat;
  int rc = mdb_stat(txn->get(), dbi(Tree::Games), &stat);
  if (rc != 0) return std::unexpected(lmdb_error("cannot count entries", rc));
  std::uint64_t count = stat.ms_entries;
  for (std::string_view key : {kVersionKey, kChecksumKey}) {
    auto present = txn_get(txn->get(), dbi(Tree::Games), val_of(key));
    if (!present) return std::unexpected(present.error());
    if (*present) --count;
  }
  return count;
}

// An unknown id gives an empty optional; a record that does not decode is an error. The bytes are
// views into the snapshot, which therefore has to live until decoding is done.
std::expected<std::optional<game::GameRecord>, StorageError> GameStore::load_record(std::uint64_t id) const {
  auto snap = snapshot();
  if (!snap) return std::unexpected(snap.error());
  auto bytes = snap->game_bytes(id);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::nullopt;
  auto record = game::decode_game_record(**bytes);
  if (!record) return std::unexpected(StorageError::serialization(record.error().display()));
  return std::move(*record);
}

StorageError GameStore::write_error(std::string_view what, int rc) const {
  if (disk_full(dir_, rc)) return StorageError::store(std::string(what) + ": the disk is full (" + dir_.string() + ")");
  return lmdb_error(what, rc);
}

// Runs `body` in one write transaction, committed only if it succeeds. LMDB allows one writer at a
// time, so a body must work through the given `txn`; calling put(), remove() or another writing
// method from inside would wait for itself.
std::expected<void, StorageError> GameStore::write_txn(
    const std::function<std::expected<void, StorageError>(MDB_txn*)>& body) {
  auto txn = Txn::begin(env_, false);
  if (!txn) return std::unexpected(txn.error());
  if (auto done = body(txn->get()); !done) return done;  // the Txn aborts
  if (const int rc = txn->commit(); rc != 0) return std::unexpected(write_error("cannot commit", rc));
  return {};
}

// Stores the given ids plus `id`, sorted and without duplicates, as consecutive 8-byte big-endian
// numbers: 5 and 2 plus 5 become 2, 5 in 16 bytes. The value replaces the former list. Callers run
// it in the transaction that changes the game, so the list and the game cannot get out of step.
// Without a list nothing is written.
std::expected<void, StorageError> GameStore::put_unindexed(MDB_txn* txn, UnindexedIds unindexed, std::uint64_t id) {
  if (!unindexed) return {};
  std::vector<std::uint64_t> ids(unindexed->begin(), unindexed->end());
  ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string value;
  value.reserve(8 * ids.size());
  for (const std::uint64_t each : ids) {
    const GameKey key = game_key(each);
    value.append(reinterpret_cast<const char*>(key.data()), key.size());
  }
  return txn_put(txn, dbi(Tree::Migration), val_of(kUnindexedGamesKey), val_of(value));
}

// Needs at least one record, as the last id is first + size - 1. With next_id_ at 8, three records
// get 8, 9 and 10, the mark becomes 10 and the next id is 11. The ids are also written into the
// caller's records. next_id_ is not turned back when the transaction fails, so a failed write
// leaves a gap instead of reusing ids.
std::expected<void, StorageError> GameStore::put_new_records(MDB_txn* txn, std::span<game::GameRecord> records) {
  // Ids are taken inside the write transaction, which LMDB runs one at a
  // time, so they are stored in the order they are given out.
  const std::uint64_t first = next_id_.fetch_add(records.size());
  // An error return after this point drops no metadata: the transaction aborts, and with it the
  // removal.
  auto after_games = take_entries_after_games(txn, dbi(Tree::Games));
  if (!after_games) return std::unexpected(after_games.error());
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].id = first + i;
    auto bytes = encode(records[i]);
    if (!bytes) return std::unexpected(bytes.error());
    if (const int rc = append_or_put(txn, dbi(Tree::Games), val_of(game_key(records[i].id)), val_of(*bytes)); rc != 0) {
      return std::unexpected(lmdb_error("cannot write", rc));
    }
  }
  if (auto put = put_back_entries(txn, dbi(Tree::Games), *after_games); !put) return put;
  return raise_high_water(txn, dbi(Tree::GameIds), first + records.size() - 1);
}

std::expected<std::uint64_t, StorageError> GameStore::store_new_record(game::GameRecord& record,
                                                                       UnindexedIds unindexed) {
  auto stored = write_txn([&](MDB_txn* txn) -> std::expected<void, StorageError> {
    if (auto put = put_new_records(txn, std::span(&record, 1)); !put) return put;
    return put_unindexed(txn, unindexed, record.id);
  });
  if (!stored) return std::unexpected(stored.error());
  return record.id;
}

// One transaction for the whole list, so either all the records are stored or none. The empty list
// returns early because put_new_records needs a last id.
std::expected<void, StorageError> GameStore::store_new_records(std::span<game::GameRecord> records) {
  if (records.empty()) return {};
  return write_txn([&](MDB_txn* txn) { return put_new_records(txn, records); });
}

// Like store_new_records, for records that are already encoded: only their id bytes are
// overwritten, in the caller's buffers. Returns the first id, the others following in list order.
// An empty list writes nothing and returns the id that would come next.
std::expected<std::uint64_t, StorageError> GameStore::store_encoded_records(std::span<std::vector<std::uint8_t>> encoded) {
  std::uint64_t first = next_id_.load();
  if (encoded.empty()) return first;
  auto written = write_txn([&](MDB_txn* txn) -> std::expected<void, StorageError> {
    first = next_id_.fetch_add(encoded.size());
    auto after_games = take_entries_after_games(txn, dbi(Tree::Games));
    if (!after_games) return std::unexpected(after_games.error());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
      const std::uint64_t id = first + i;
      std::vector<std::uint8_t>& bytes = encoded[i];
      // The id is written over the first 8 bytes, so a shorter buffer would be overrun. The error
      // aborts the records before it too.
      if (bytes.size() < 8) return std::unexpected(StorageError::serialization("record shorter than its id"));
      // Byte order differs from the key's: id 258 is 02 01 00 ... in the record but ends in 01 02
      // in the key.
      for (std::size_t b = 0; b < 8; ++b) bytes[b] = static_cast<std::uint8_t>(id >> (8 * b));  // the record's own id, little-endian
      // New ids are above every stored game's, so they go at the end.
      if (const int rc = append_or_put(txn, dbi(Tree::Games), val_of(game_key(id)), val_of(bytes)); rc != 0) {
        return std::unexpected(lmdb_error("cannot write", rc));
      }
    }
    if (auto put = put_back_entries(txn, dbi(Tree::Games), *after_games); !put) return put;
    return raise_high_water(txn, dbi(Tree::GameIds), first + encoded.size() - 1);
  });
  if (!written) return std::unexpected(written.error());
  return first;
}

// The lookup and the replacement share one write transaction, so the game cannot be removed
// between them. An unknown id gives game_not_found and stores nothing, not even the list of
// unindexed ids.
std::expected<void, StorageError> GameStore::replace_record(const game::GameRecord& record, UnindexedIds unindexed) {
  return write_txn([&](MDB_txn* txn) -> std::expected<void, StorageError> {
    const GameKey key = game_key(record.id);
    auto existing = txn_get(txn, dbi(Tree::Games), val_of(key));
    if (!existing) return std::unexpected(existing.error());
    if (!*existing) return std::unexpected(StorageError::game_not_found(record.id));
    auto bytes = encode(record);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto put = txn_put(txn, dbi(Tree::Games), val_of(key), val_of(*bytes)); !put) return put;
    return put_unindexed(txn, unindexed, record.id);
  });
}

// Removing a game that is not there succeeds, and its id still goes onto the unindexed list if one
// is given. The high-water mark stays, so the id is not given out again.
std::expected<void, StorageError> GameStore::remove_record(std::uint64_t id, UnindexedIds unindexed) {
  const GameKey key = game_key(id);
  return write_txn([&](MDB_txn* txn) -> std::expected<void, StorageError> {
    MDB_val k = val_of(key);
    const int rc = mdb_del(txn, dbi(Tree::Games), &k, nullptr);
    if (rc != 0 && rc != MDB_NOTFOUND) return std::unexpected(lmdb_error("cannot remove", rc));
    return put_unindexed(txn, unindexed, id);
  });
}

std::expected<std::optional<std::string>, StorageError> GameStore::get(Tree tree, std::string_view key) const {
  auto txn = Txn::begin(env_, true);
  if (!txn) return std::unexpected(txn.error());
  auto value = txn_get(txn->get(), dbi(tree), val_of(key));
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::nullopt;
  // Copied, because the view ends with the transaction on return.
  return std::string(reinterpret_cast<const char*>((*value)->data()), (*value)->size());
}

// Each call is a transaction of its own; changes that must take effect together belong in one
// write_txn body.
std::expected<void, StorageError> GameStore::put(Tree tree, std::string_view key, std::string_view value) {
  return write_txn([&](MDB_txn* txn) { return txn_put(txn, dbi(tree), val_of(key), val_of(value)); });
}

std::expected<void, StorageError> GameStore::remove(Tree tree, std::string_view key) {
  return write_txn([&](MDB_txn* txn) -> std::expected<void, StorageError> {
    MDB_val k = val_of(key);
    const int rc = mdb_del(txn, dbi(tree), &k, nullptr);
    if (rc != 0 && rc != MDB_NOTFOUND) return std::unexpected(lmdb_error("cannot remove", rc));
    return {};
  });
}

// The visitor sees one consistent state, even if a writer commits meanwhile, and its spans must
// not be kept after it returns. Returning false ends the walk early and counts as success. A long
// walk keeps LMDB from reusing pages freed since it began, so the file may grow under heavy
// writing.
std::expected<void, StorageError> GameStore::for_each(Tree tree, const EntryVisitor& f) const {
  auto txn = Txn::begin(env_, true);
  if (!txn) return std::unexpected(txn.error());
  auto cursor = Cursor::open(txn->get(), dbi(tree));
  if (!cursor) return std::unexpected(cursor.error());
  MDB_val k, v;
  int rc = cursor->get(k, v, MDB_FIRST);
  for (; rc == 0; rc = cursor->get(k, v, MDB_NEXT)) {
    if (!f(span_of(k), span_of(v))) return {};
  }
  if (rc != MDB_NOTFOUND) return std::unexpected(lmdb_error("cannot read", rc));
  return {};
}

// Records that do not decode are passed over instead of ending the walk. `skipped` may be null;
// otherwise it is added to and not reset, so the caller sets its starting value.
std::expected<void, StorageError> GameStore::for_each_game(const std::function<bool(game::GameRecord&&)>& f,
                                                           std::uint64_t* skipped) const {
  return for_each(Tree::Games, [&](std::span<const std::uint8_t> key, std::span<const std::uint8_t> value) {
    if (is_metadata_key(key)) return true;
    auto record = game::decode_game_record(value);
    if (!record) {
      if (skipped != nullptr) ++*skipped;
      return true;
    }
    return f(std::move(*record));
  });
}

GameStore::Snapshot::~Snapshot() {
  if (txn_ != nullptr) mdb_txn_abort(txn_);
}

// The span stays valid only as long as this Snapshot lives.
std::expected<std::optional<std::span<const std::uint8_t>>, StorageError> GameStore::Snapshot::game_bytes(
    std::uint64_t id) const {
  const GameKey key = game_key(id);
  return txn_get(txn_, dbi_, val_of(key));
}

// Reads through the result all see the store as it was at this call. The open read transaction
// holds back the reuse of freed pages, so a Snapshot is best kept short.
std::expected<GameStore::Snapshot, StorageError> GameStore::snapshot() const {
  auto txn = Txn::begin(env_, true);
  if (!txn) return std::unexpected(txn.error());
  return Snapshot(txn->release(), dbi(Tree::Games));
}

// Once this succeeds, the transactions committed before it survive a system crash without waiting
// for the flusher's next round.
std::expected<void, StorageError> GameStore::flush() {
  const int rc = mdb_env_sync(env_, 1);
  if (rc != 0) return std::unexpected(write_error("cannot flush", rc));
  return {};
}

}  // namespace morvex::database::kv
