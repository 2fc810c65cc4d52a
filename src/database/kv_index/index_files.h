#pragma once
// The files of the on-disk position index, all little-endian, no alignment:
//
//   runs/run_NNNNNN.dat  sorted run: "RRIK", u32 version 1, u64 count n, then
//                        n entries of 26 bytes (position hash u64, pawn hash
//                        u64, game id u64, ply u16), ascending by (position
//                        hash, game id). Written as run_NNNNNN.tmp, flushed,
//                        then renamed.
//   tier1.idx            groups (pawn hash u64, u32 n, n position hashes
//                        u64 ascending), ascending by pawn hash, no header
//   tier2.idx            groups (position hash u64, u32 n, n pairs game id
//                        u64 + ply u16, ascending game id), ascending by hash
//   tier1/2.offsets      "XRIK", u32 version 1, u64 count n, n pairs (key
//                        u64, byte offset of the group u64)
//   tombstones.bin       "KIRT", u64 count n, n game ids ascending, then n
//                        u64 run numbers: entries of a game in runs numbered
//                        below its number (and in the tiers) are removed. A
//                        file without the numbers hides every entry.
//   .complete            the tiers, runs and tombstones form a finished
//                        set; lists each with its length and checksum
//                        (index_manifest.h)
//   compacting/          staging folder of a compaction's new tier files
//
// Readers are read-only and keep no shared state; mappings never change once
// made.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/kv_index/position_index.h"

namespace morvex::database::kv {

inline constexpr std::uint32_t kRunMagic = 0x4B495252;     // "RRIK"
inline constexpr std::uint32_t kOffsetsMagic = 0x4B495258;  // "XRIK"
inline constexpr std::uint32_t kTombstoneMagic = 0x5452494B;  // "KIRT"
inline constexpr std::uint64_t kRunHeaderBytes = 16;
inline constexpr std::uint64_t kEntryBytes = 26;
inline constexpr std::uint64_t kGroupHeaderBytes = 12;

// A read-only mapping of a whole file; an empty file maps to no bytes.
class MappedFile {
 public:
  [[nodiscard]] static std::expected<MappedFile, std::error_code> map(const std::filesystem::path& path);
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;  // owns the mapping
  ~MappedFile();
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Little-endian integers of the index files. Inline: merges and run writes
// call them for every entry.
inline std::uint64_t read_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);  // one load in place of eight
  } else {
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  }
  return v;
}
inline std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint16_t read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Writes the `n` low bytes of `v`, least significant first.
inline void put_le(char* out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out[i] = static_cast<char>(v >> (8 * i));
}
inline void put_u64(std::string& out, std::uint64_t v) {
  char bytes[8];
  put_le(bytes, v, 8);
  out.append(bytes, 8);
}
inline void put_u32(std::string& out, std::uint32_t v) {
  char bytes[4];
  put_le(bytes, v, 4);
  out.append(bytes, 4);
}
inline void put_u16(std::string& out, std::uint16_t v) {
  char bytes[2];
  put_le(bytes, v, 2);
  out.append(bytes, 2);
}

inline IndexEntry entry_at(const std::uint8_t* r) {
  return {read_u64(r), read_u64(r + 8), read_u64(r + 16), read_u16(r + 24)};
}
inline void append_entry(std::string& out, const IndexEntry& e) {
  char bytes[kEntryBytes];
  put_le(bytes, e.position_hash, 8);
  put_le(bytes + 8, e.pawn_structure_hash, 8);
  put_le(bytes + 16, e.game_id, 8);
  put_le(bytes + 24, e.ply, 2);
  out.append(bytes, kEntryBytes);
}

// One sorted run, validated at open and mapped on first use.
class SortedRun {
 public:
  [[nodiscard]] static std::expected<SortedRun, IndexError> open(const std::filesystem::path& path);
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t entry_count() const { return count_; }
  // The run number from the file name (run_000012.dat: 12), 0 when unreadable.
  std::uint64_t number() const { return number_; }
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, IndexError> map();
  // Every entry with the position hash, in file order.
  [[nodiscard]] std::expected<std::vector<IndexEntry>, IndexError> search(std::uint64_t position_hash);

 private:
  std::filesystem::path path_;
  std::uint64_t count_ = 0;
  std::uint64_t number_ = 0;
  std::shared_ptr<MappedFile> mapping_;
};

// run_000001.dat for 1; more digits from 1,000,000 on.
std::string run_file_name(std::uint64_t number);
// The number of a run file name, or none.
std::optional<std::uint64_t> run_number_of(const std::filesystem::path& path);
// The ".dat" files of the folder, ascending by run number; an unreadable
// folder gives none.
std::vector<std::filesystem::path> list_run_files(const std::filesystem::path& runs_dir);

// A file written front to back through a buffer of a few MiB, so that a
// large file never has to be built whole in memory, and flushed to the
// storage device by finish(). The first failure is kept and returned by
// finish(); later writes do nothing.
class FileWriter {
 public:
  explicit FileWriter(std::filesystem::path path);
  FileWriter(const FileWriter&) = delete;  // owns the descriptor
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();
  // Bytes written so far, buffered ones included.
  std::uint64_t size() const { return written_ + buffer_.size(); }
  // Append to this, then call maybe_drain().
  std::string& buffer() { return buffer_; }
  void maybe_drain() {
    if (buffer_.size() >= kDrainBytes) drain();
  }
  // Overwrites bytes already written (a header's count, known at the end).
  void patch(std::uint64_t offset, std::string_view bytes);
  // Writes what is buffered and, with `sync`, flushes the file to the
  // device (scratch files that no crash needs to find skip that).
  [[nodiscard]] std::expected<void, IndexError> finish(bool sync = true);
  // A writer into the same file from byte `at` on, with a buffer of its
  // own (parts of one file written side by side); the whole file's writer
  // must reserve those bytes and outlive it.
  static std::unique_ptr<FileWriter> part_of(const FileWriter& whole, std::uint64_t at);
  // Leaves `n` bytes after what was written for writes made elsewhere at
  // the returned offset (later parts of a file copied in side by side);
  // what is buffered is written first.
  std::uint64_t reserve_tail(std::uint64_t n);
  // The open descriptor, for writes into a reserved tail.
  int descriptor() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  // Starts writing each drained chunk to the device at once, without
  // waiting for it, so that the final flush has less left to wait for.
  void start_writeback_on_drain() { writeback_ = true; }

 private:
  static constexpr std::size_t kDrainBytes = 4 << 20;
  FileWriter() = default;
  void drain();
  void fail(const char* what);

  std::filesystem::path path_;
  int fd_ = -1;
  std::optional<IndexError> error_;
  std::string buffer_;
  std::uint64_t written_ = 0;
  bool writeback_ = false;
};

// The heads of a k-way merge, smallest on top (`later`(a, b): a comes after
// b). Taking the top and putting its input's next head in its place costs one
// pass down the heap instead of a pop and a push.
template <class Head, class Later>
class MergeHeap {
 public:
  explicit MergeHeap(Later later) : later_(later) {}
  void push(const Head& head) {
    heads_.push_back(head);
    std::push_heap(heads_.begin(), heads_.end(), later_);
  }
  bool empty() const { return heads_.empty(); }
  const Head& top() const { return heads_.front(); }
  void replace_top(const Head& head) {
    heads_.front() = head;
    sift_down();
  }
  void pop() {
    heads_.front() = heads_.back();
    heads_.pop_back();
    if (!heads_.empty()) sift_down();
  }

 private:
  void sift_down() {
    const std::size_t n = heads_.size();
    const Head moving = heads_[0];
    std::size_t at = 0;
    for (;;) {
      std::size_t child = 2 * at + 1;
      if (child >= n) break;
      if (child + 1 < n && later_(heads_[child], heads_[child + 1])) ++child;
      if (!later_(moving, heads_[child])) break;
      heads_[at] = heads_[child];
      at = child;
    }
    heads_[at] = moving;
  }

  std::vector<Head> heads_;
  Later later_;
};

// Writes a sorted run file (through its ".tmp" name, flushed, renamed).
[[nodiscard]] std::expected<void, IndexError> write_run_file(const std::filesystem::path& path,
                                                             std::span<const IndexEntry> sorted);
// The same for entries given as several sorted parts: the file holds them
// merged, in one sorted order, without a copy of them all in memory.
[[nodiscard]] std::expected<void, IndexError> write_run_file(const std::filesystem::path& path,
                                                             std::span<const std::vector<IndexEntry>> sorted_parts,
                                                             bool sync = true);

std::string encode_tier1_group(std::uint64_t pawn_hash, std::span<const std::uint64_t> positions);
std::string encode_tier2_group(std::uint64_t position_hash, std::span<const PositionHit> pairs);
// The same bytes appended to `out`.
void append_tier1_group(std::string& out, std::uint64_t pawn_hash, std::span<const std::uint64_t> positions);
void append_tier2_group(std::string& out, std::uint64_t position_hash, std::span<const PositionHit> pairs);

// Copies the whole file at `from` into the open file `to_fd` from byte `at`
// on (in the kernel where it can). `to` names the target in errors.
[[nodiscard]] std::expected<void, IndexError> copy_file_into(const std::filesystem::path& from, int to_fd,
                                                             const std::filesystem::path& to, std::uint64_t at);
// Asks the system to start writing those bytes of the open file to the
// device, without waiting for them.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length);
// Flushes each file to the device, side by side; the first failure is
// returned.
[[nodiscard]] std::expected<void, IndexError> sync_files(std::span<const std::filesystem::path> paths);

// Storage for large tables filled at once from a file: new elements are not
// initialised (the file's bytes are read over them), and a large block asks
// for huge pages, so that hundreds of megabytes are faulted in quickly.
template <class T>
struct TableAllocator {
  using value_type = T;
  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>&) noexcept {}
  T* allocate(std::size_t n);
  void deallocate(T* p, std::size_t n) noexcept;
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U>
  friend bool operator==(const TableAllocator&, const TableAllocator<U>&) noexcept {
    return true;
  }
};

// Blocks of at least this many bytes are mapped with huge pages asked for.
inline constexpr std::size_t kHugeTableBytes = std::size_t{8} << 20;
void* allocate_table_bytes(std::size_t bytes);
void free_table_bytes(void* p, std::size_t bytes) noexcept;

template <class T>
T* TableAllocator<T>::allocate(std::size_t n) {
  if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
  return static_cast<T*>(allocate_table_bytes(n * sizeof(T)));
}

template <class T>
void TableAllocator<T>::deallocate(T* p, std::size_t n) noexcept {
  free_table_bytes(p, n * sizeof(T));
}

// One entry of an offset table: a group's key (first) and the byte offset
// where the group begins (second). No initialisers, so that a table grown by
// the allocator above is not zeroed first.
struct OffsetEntry {
  std::uint64_t first;
  std::uint64_t second;
  friend bool operator==(const OffsetEntry&, const OffsetEntry&) = default;
};
using OffsetTable = std::vector<OffsetEntry, TableAllocator<OffsetEntry>>;
[[nodiscard]] std::expected<void, IndexError> write_file_synced(const std::filesystem::path& path,
                                                                std::string_view bytes);
[[nodiscard]] std::expected<void, IndexError> write_offset_table(const std::filesystem::path& path,
                                                                 const OffsetTable& pairs);
[[nodiscard]] std::expected<OffsetTable, IndexError> read_offset_table(const std::filesystem::path& path);

// Tombstones: game id -> the first run number whose entries of that game
// stay visible.
using Tombstones = std::unordered_map<std::uint64_t, std::uint64_t>;
inline constexpr std::uint64_t kHideEverywhere = UINT64_MAX;
// A missing, short or damaged file reads as no tombstones; only a read
// failure of an existing file is an error.
[[nodiscard]] std::expected<Tombstones, std::error_code> read_tombstones(const std::filesystem::path& index_dir);
// Replaces the file through a temporary file, flushed, renamed; an empty set
// removes it.
[[nodiscard]] std::expected<void, std::string> write_tombstones(const std::filesystem::path& index_dir,
                                                                const Tombstones& tombstones);

// The loaded tier files. Missing or empty tier files are empty tiers.
class TierReader {
 public:
  [[nodiscard]] static std::expected<std::shared_ptr<const TierReader>, IndexError> open(
      const std::filesystem::path& index_dir, bool use_offset_tables);
  std::uint64_t tier1_groups() const { return tier1_groups_; }
  std::uint64_t tier2_groups() const { return tier2_groups_; }
  // Appends the pairs of the position to `hits`, when its pawn structure's
  // group lists it.
  void search_position(std::uint64_t position_hash, std::uint64_t pawn_hash, std::vector<PositionHit>& hits) const;
  std::vector<PositionHit> search_position(std::uint64_t position_hash, std::uint64_t pawn_hash) const {
    std::vector<PositionHit> hits;
    search_position(position_hash, pawn_hash, hits);
    return hits;
  }
  std::vector<PositionHit> search_pawn_structure(std::uint64_t pawn_hash) const;
  // Visits every tier-2 group in file order: f(position hash, pairs).
  template <class F>
  void for_each_position(F&& f) const {
    const auto b = tier2_.bytes();
    std::vector<PositionHit> pairs;
    for (std::size_t at = 0; at + kGroupHeaderBytes <= b.size();) {
      const std::uint64_t key = read_u64(b.data() + at);
      const std::uint32_t n = read_u32(b.data() + at + 8);
      const std::size_t end = at + kGroupHeaderBytes + std::size_t{10} * n;
      if (end > b.size()) break;
      pairs.clear();
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = b.data() + at + kGroupHeaderBytes + 10 * i;
        pairs.push_back({read_u64(p), read_u16(p + 8)});
      }
      f(key, pairs);
      at = end;
    }
  }
  // Every tier-1 group: f(pawn hash, position hashes).
  template <class F>
  void for_each_pawn_group(F&& f) const {
    const auto b = tier1_.bytes();
    std::vector<std::uint64_t> positions;
    for (std::size_t at = 0; at + kGroupHeaderBytes <= b.size();) {
      const std::uint64_t key = read_u64(b.data() + at);
      const std::uint32_t n = read_u32(b.data() + at + 8);
      const std::size_t end = at + kGroupHeaderBytes + std::size_t{8} * n;
      if (end > b.size()) break;
      positions.clear();
      for (std::size_t i = 0; i < n; ++i) positions.push_back(read_u64(b.data() + at + kGroupHeaderBytes + 8 * i));
      f(key, positions);
      at = end;
    }
  }

 private:
  struct Tier {
    MappedFile file;
    std::optional<OffsetTable> offsets;
    std::uint64_t groups = 0;
    std::size_t item_bytes = 8;
  };
  // Offset of the key's group, or none.
  static std::optional<std::size_t> find_group(const MappedFile& file, const std::optional<OffsetTable>& offsets,
                                               std::size_t item_bytes, std::uint64_t key);
  std::vector<std::uint64_t> tier1_positions(std::uint64_t pawn_hash) const;
  // Appends the pairs of the position's tier-2 group to `pairs`.
  void append_tier2_pairs(std::uint64_t position_hash, std::vector<PositionHit>& pairs) const;

  MappedFile tier1_, tier2_;
  std::optional<OffsetTable> offsets1_, offsets2_;
  std::uint64_t tier1_groups_ = 0, tier2_groups_ = 0;
};

}  // namespace morvex::database::kv
