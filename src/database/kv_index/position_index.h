#pragma once
// The position index of a key-value game database: in which games, at which
// ply, a position occurs, and which stored positions share a pawn structure.
// Positions are known only by their Zobrist hash and pawn-structure hash; the
// index never sees a board.
//
// Three implementations: MemoryIndex (hash maps), the on-disk ScalableIndex
// (sorted runs and tier files) and HybridIndex, which owns one of the two and
// forwards to it. Every operation returns its result or a StorageError.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "chess/position_hashes.h"
#include "database/types/db_error.h"

namespace morvex::database::kv {

// One (position hash, pawn-structure hash) pair per position of a game's main
// line, from its start position on: the pair at index i belongs to ply i.
using GameHashList = std::vector<chess::PositionHashPair>;

// One game to index: its id and its hash list.
struct GameHashes {
  std::uint64_t game_id = 0;
  GameHashList hashes;
};

// One occurrence of a position in a game.
struct IndexEntry {
  std::uint64_t position_hash = 0;
  std::uint64_t pawn_structure_hash = 0;
  std::uint64_t game_id = 0;
  std::uint16_t ply = 0;  // 0 = start position
  bool operator==(const IndexEntry&) const = default;
};

// The order of runs: by position hash, then game id, then ply. The ply
// makes the order total, so that entries sorted in different pieces (batches
// sorted apart and merged, or one sort of everything) come out the same.
inline bool entry_less(const IndexEntry& a, const IndexEntry& b) {
  if (a.position_hash != b.position_hash) return a.position_hash < b.position_hash;
  if (a.game_id != b.game_id) return a.game_id < b.game_id;
  return a.ply < b.ply;
}

// Sorts entries into run order (entry_less), as std::sort would, in less
// time for large arrays: the entries are first dealt into buckets by the top
// bits of their position hash (hashes are spread evenly), then each bucket
// is sorted on its own. The order is total, so the result is the same.
void sort_entries(std::vector<IndexEntry>& entries);
// The same, leaving `entries` as they are: the sorted entries in an array
// taken from the reused ones (take_entry_array).
std::vector<IndexEntry> sorted_entries(std::span<const IndexEntry> entries);

// Arrays of index entries kept for reuse. An import fills an array of
// hundreds of thousands of entries for every block it reads and frees it
// once the entries are in a run: memory freshly taken from the system costs
// a page fault for every page, more than the sort that fills it. An array
// handed back is kept (up to a bound, the rest are freed) and taken again.
// All three are safe from any thread.
//
// An empty array with room for at least `n` entries.
std::vector<IndexEntry> take_entry_array(std::size_t n);
// Keeps `array`'s memory for a later take (its entries are dropped).
void give_entry_array(std::vector<IndexEntry>&& array);
// Frees every array kept (at the end of an import).
void release_entry_arrays();

// One search result.
struct PositionHit {
  std::uint64_t game_id = 0;
  std::uint16_t ply = 0;
  bool operator==(const PositionHit&) const = default;
};

// For MemoryIndex: distinct pawn-structure hashes, distinct position hashes,
// stored entries. For ScalableIndex: pawn groups and position groups of the
// tier files, and that position-group count plus the entries of the runs.
// A third counter of 0 means the index is empty.
struct IndexStats {
  std::uint64_t pawn_structures = 0;
  std::uint64_t positions = 0;
  std::uint64_t entries = 0;
  bool operator==(const IndexStats&) const = default;
};

// Failures of the on-disk index files; variant order is the numbering.
struct IndexError {
  enum class Kind : std::uint8_t { Io, Format, Mmap, WriteBufferFull, Compaction, Incomplete, InvalidConfig };
  Kind kind = Kind::Io;
  std::string context;    // Io: what was done; Mmap: the path; Compaction, InvalidConfig: the message
  std::error_code code;   // Io, Mmap
  std::uint64_t offset = 0;  // Format: byte offset in the file
  std::string expected;      // Format
  std::string got;           // Format
  std::uint64_t size = 0;    // WriteBufferFull
  std::uint64_t max = 0;     // WriteBufferFull

  static IndexError io(std::string context, std::error_code code);
  static IndexError format(std::uint64_t offset, std::string expected, std::string got);
  static IndexError mmap(std::string path, std::error_code code);
  static IndexError compaction(std::string message);

  std::string display() const;
  // How an index failure leaves the index: a Corruption carrying the text.
  StorageError to_storage() const { return StorageError::corruption(display()); }
};

template <class T>
using IndexResult = std::expected<T, StorageError>;

class PositionIndex {
 public:
  virtual ~PositionIndex() = default;

  // The occurrences of the position (both hashes of one Position).
  [[nodiscard]] IndexResult<std::vector<PositionHit>> search_position(std::uint64_t position_hash,
                                                                     std::uint64_t pawn_structure_hash) {
    std::vector<PositionHit> hits;
    if (auto found = search_position_into(position_hash, pawn_structure_hash, hits); !found) {
      return std::unexpected(std::move(found.error()));
    }
    return hits;
  }
  // The same into `hits` (emptied first), whose storage is reused: a search
  // that hits every game of a large database then writes into pages already
  // in memory instead of faulting in tens of megabytes each time.
  [[nodiscard]] virtual IndexResult<void> search_position_into(std::uint64_t position_hash,
                                                              std::uint64_t pawn_structure_hash,
                                                              std::vector<PositionHit>& hits) = 0;
  // The occurrences of every stored position with this pawn structure.
  [[nodiscard]] virtual IndexResult<std::vector<PositionHit>> search_pawn_structure(
      std::uint64_t pawn_structure_hash) = 0;
  // One occurrence per list element, ply = element index.
  [[nodiscard]] virtual IndexResult<void> add_game(std::uint64_t game_id, const GameHashList& hashes) = 0;
  // Removes what add_game recorded for the same id and list.
  [[nodiscard]] virtual IndexResult<void> remove_game(std::uint64_t game_id, const GameHashList& hashes) = 0;
  [[nodiscard]] virtual IndexResult<void> add_batch(const std::vector<GameHashes>& games) = 0;
  // The entries of whole games, as add_batch would record them, in parts
  // each already in run order (position hash, game id, ply), so that the
  // sorting can happen where the games were parsed. On disk this only
  // buffers: flush_if_full writes the run, so a bulk writer can do that
  // beside its next additions.
  [[nodiscard]] virtual IndexResult<void> add_sorted_parts(std::vector<std::vector<IndexEntry>> parts) = 0;
  // Writes the buffered additions as a run when they reached the buffer's
  // size (on disk only).
  [[nodiscard]] virtual IndexResult<void> flush_if_full() = 0;
  [[nodiscard]] virtual IndexResult<IndexStats> stats() = 0;
  [[nodiscard]] virtual IndexResult<void> clear() = 0;
  // Makes buffered additions durable and searchable (on disk only).
  [[nodiscard]] virtual IndexResult<void> flush() = 0;
  // Ends a bulk load (on disk only: flush, compact everything, reopen tiers).
  [[nodiscard]] virtual IndexResult<void> finish_bulk_load() = 0;
  // While a bulk write runs, the database is marked for an index rebuild
  // should the process or the machine stop, so the runs written meanwhile
  // need not reach the device one by one (on disk only). Ending it flushes
  // to the device the runs that are still there.
  virtual void begin_bulk_write() {}
  [[nodiscard]] virtual IndexResult<void> end_bulk_write() { return {}; }
};

}  // namespace morvex::database::kv
