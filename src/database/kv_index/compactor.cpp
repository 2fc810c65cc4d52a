#include "database/kv_index/compactor.h"
#include "util/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <span>

#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;

// Bytes of a file read front to back through a buffer of its own, so that
// a merge of large runs keeps little of them in memory (a mapping would leave
// every page it read resident).
class ChunkReader {
 public:
  static constexpr std::size_t kChunk = 1 << 20;

  std::expected<void, IndexError> open(const fs::path& path, std::uint64_t from, std::size_t chunk = kChunk) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return std::unexpected(IndexError::io("opening " + path.string(), std::error_code(errno, std::generic_category())));
    offset_ = from;
    path_ = path;
    chunk_ = chunk;
    return {};
  }
  ChunkReader() = default;
  ChunkReader(ChunkReader&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), offset_(other.offset_), chunk_(other.chunk_), at_end_(other.at_end_),
        buffer_(std::move(other.buffer_)), capacity_(other.capacity_), begin_(other.begin_), end_(other.end_),
        path_(std::move(other.path_)), error_(std::move(other.error_)) {}
  ChunkReader(const ChunkReader&) = delete;  // owns the descriptor
  ~ChunkReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The next `n` bytes, or none at the end of the file; a read failure is
  // kept in error().
  const std::uint8_t* take(std::size_t n) {
    if (end_ - begin_ < n && !fill(n)) return nullptr;
    const std::uint8_t* p = buffer_.get() + begin_;
    begin_ += n;
    return p;
  }
  // The next bytes, at most `most` and at least one; empty at the end.
  std::span<const std::uint8_t> take_some(std::size_t most) {
    if (begin_ == end_ && !fill(1)) return {};
    const std::size_t n = std::min(most, end_ - begin_);
    const std::uint8_t* p = buffer_.get() + begin_;
    begin_ += n;
    return {p, n};
  }
  const std::optional<IndexError>& error() const { return error_; }
  // The file offset of the next byte take() hands out.
  std::uint64_t position() const { return offset_ - (end_ - begin_); }

 private:
  // Makes at least `n` bytes available unless the file ends first.
  bool fill(std::size_t n) {
    if (at_end_) return false;
    const std::size_t have = end_ - begin_;
    const std::size_t wanted = std::max(n, chunk_);
    if (capacity_ < wanted) {
      auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
      if (have > 0) std::memcpy(bigger.get(), buffer_.get() + begin_, have);
      buffer_ = std::move(bigger);
      capacity_ = wanted;
    } else if (have > 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, have);
    }
    begin_ = 0;
    end_ = have;
    while (end_ < capacity_) {
      const ssize_t got = ::pread(fd_, buffer_.get() + end_, capacity_ - end_, static_cast<off_t>(offset_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_ = IndexError::io("reading " + path_.string(), std::error_code(errno, std::generic_category()));
      if (got <= 0) {
        at_end_ = true;
        break;
      }
      end_ += static_cast<std::size_t>(got);
      offset_ += static_cast<std::uint64_t>(got);
    }
    return end_ >= n;
  }

  int fd_ = -1;
  std::uint64_t offset_ = 0;
  std::size_t chunk_ = kChunk;
  bool at_end_ = false;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0, end_ = 0;
  fs::path path_;
  std::optional<IndexError> error_;
};

// A walk over the groups of a tier file (key, u32 count, items) up to `end`:
// each item with the key of its group. A group cut short ends the walk.
struct GroupWalk {
  std::uint64_t end = UINT64_MAX;
  std::uint32_t left = 0;
  std::uint64_t key = 0;

  // The next item's `item_bytes` bytes, or none at the end.
  const std::uint8_t* next(ChunkReader& reader, std::size_t item_bytes) {
    while (left == 0) {
      if (reader.position() >= end) return nullptr;
      const std::uint8_t* header = reader.take(kGroupHeaderBytes);
      if (header == nullptr) return nullptr;
      key = read_u64(header);
      left = read_u32(header + 8);
    }
    const std::uint8_t* p = reader.take(item_bytes);
    if (p != nullptr) --left;
    return p;
  }
};

// One sorted input of the merge: a run's entries, or the old tier-2 groups
// as (position, game, ply) in file order, each within the key range of one
// part of the merge.
struct Input {
  ChunkReader reader;
  std::uint64_t run_number = 0;
  std::uint64_t left = 0;  // entries of a run still to read
  bool is_tier = false;
  GroupWalk groups;  // of the tier, up to where this part's groups end

  bool read(IndexEntry& out) {
    if (!is_tier) {
      if (left == 0) return false;
      const std::uint8_t* p = reader.take(kEntryBytes);
      if (p == nullptr) return false;
      --left;
      out = entry_at(p);
      return true;
    }
    const std::uint8_t* p = groups.next(reader, 10);
    if (p == nullptr) return false;
    out = IndexEntry{groups.key, 0, read_u64(p), read_u16(p + 8)};
    return true;
  }
};

std::string offsets_header() {
  std::string h;
  put_u32(h, kOffsetsMagic);
  put_u32(h, 1);
  put_u64(h, 0);
  return h;
}

std::string count_bytes(std::uint64_t n) {
  std::string s;
  put_u64(s, n);
  return s;
}

// The first key of part k of `parts` equal slices of the 64-bit hash space
// (position and pawn-structure hashes are spread evenly over it).
std::uint64_t part_start_key(std::size_t k, std::size_t parts) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(k) << 64) / parts);
}

// A (pawn-structure hash, position hash) pair of tier 1.
using PawnPair = std::pair<std::uint64_t, std::uint64_t>;

// Where each of `ranges` pawn-hash ranges begins in sorted pairs: ranges + 1
// pair indexes, the last the pair count.
std::vector<std::uint64_t> pawn_range_cuts(const std::vector<PawnPair>& sorted, std::size_t ranges) {
  std::vector<std::uint64_t> cuts{0};
  for (std::size_t k = 1; k < ranges; ++k) {
    const PawnPair first{part_start_key(k, ranges), 0};
    cuts.push_back(static_cast<std::uint64_t>(std::lower_bound(sorted.begin(), sorted.end(), first) - sorted.begin()));
  }
  cuts.push_back(sorted.size());
  return cuts;
}

// The pairs of the new tier 1, gathered while tier 2 is written. A whole
// index has tens of millions of them, so they are sorted in slices of a
// bounded size; each full slice goes to a file of the staging folder and the
// slices are merged when tier 1 is written, `ranges` ranges of pawn hashes
// side by side (each slice and file knows where each range begins in it).
// The files are removed with the collector.
class PawnPairCollector {
 public:
  PawnPairCollector(fs::path staging, std::string prefix, std::size_t slice_pairs, std::size_t ranges)
      : staging_(std::move(staging)), prefix_(std::move(prefix)), slice_pairs_(std::max<std::size_t>(slice_pairs, 1)),
        ranges_(std::max<std::size_t>(ranges, 1)) {}
  PawnPairCollector(const PawnPairCollector&) = delete;  // owns its files
  ~PawnPairCollector() {
    std::error_code ignored;
    for (const fs::path& file : files_) fs::remove(file, ignored);
  }
  void add(std::uint64_t pawn, std::uint64_t position) {
    if (slice_.capacity() == 0) slice_.reserve(slice_pairs_);
    slice_.emplace_back(pawn, position);
    if (slice_.size() >= slice_pairs_) spill();
  }
  // Sorts the slice in memory; the pairs are then in slice() and files().
  std::expected<void, IndexError> finish() {
    sort_slice();
    slice_cuts_ = pawn_range_cuts(slice_, ranges_);
    if (error_) return std::unexpected(*error_);
    return {};
  }
  const std::vector<fs::path>& files() const { return files_; }
  const std::vector<PawnPair>& slice() const { return slice_; }
  std::size_t ranges() const { return ranges_; }
  const std::vector<std::uint64_t>& slice_cuts() const { return slice_cuts_; }
  const std::vector<std::vector<std::uint64_t>>& file_cuts() const { return file_cuts_; }

 private:
  void sort_slice() {
    tbb::parallel_sort(slice_.begin(), slice_.end());
    slice_.erase(std::unique(slice_.begin(), slice_.end()), slice_.end());
  }
  void spill() {
    sort_slice();
    fs::path path = staging_ / (prefix_ + std::to_string(files_.size()) + ".tmp");
    files_.push_back(path);
    file_cuts_.push_back(pawn_range_cuts(slice_, ranges_));
    FileWriter out(path);
    for (const auto& [pawn, position] : slice_) {
      put_u64(out.buffer(), pawn);
      put_u64(out.buffer(), position);
      out.maybe_drain();
    }
    // A scratch file: a crash leaves the staging folder, which is dropped.
    if (auto done = out.finish(false); !done && !error_) error_ = done.error();
    slice_.clear();
  }

  fs::path staging_;
  std::string prefix_;
  std::size_t slice_pairs_;
  std::size_t ranges_;
  std::vector<PawnPair> slice_;
  std::vector<std::uint64_t> slice_cuts_;
  std::vector<fs::path> files_;
  std::vector<std::vector<std::uint64_t>> file_cuts_;
  std::optional<IndexError> error_;
};

// One sorted source of tier-1 pairs within one range of pawn hashes: a
// collector's slice in memory, one of its files, or the groups of the tier-1
// file in place.
struct PairSource {
  enum class Kind { Slice, Spill, Tier } kind = Kind::Slice;
  const std::vector<PawnPair>* slice = nullptr;
  std::uint64_t at = 0;
  std::uint64_t left = 0;  // pairs of the slice or the file still to read
  ChunkReader reader;
  GroupWalk groups;

  bool read(PawnPair& out) {
    switch (kind) {
      case Kind::Slice:
        if (left == 0) return false;
        --left;
        out = (*slice)[static_cast<std::size_t>(at++)];
        return true;
      case Kind::Spill: {
        if (left == 0) return false;
        const std::uint8_t* p = reader.take(16);
        if (p == nullptr) return false;
        --left;
        out = {read_u64(p), read_u64(p + 8)};
        return true;
      }
      case Kind::Tier: {
        const std::uint8_t* p = groups.next(reader, 8);
        if (p == nullptr) return false;
        out = {groups.key, read_u64(p)};
        return true;
      }
    }
    return false;
  }
};

// Writes the tier-1 groups of pawn-hash range `range` of `ranges` (the
// collectors' ranges joined when there are fewer) from the collected pairs
// and, when there is one, the tier-1 file in place between the byte offsets
// `old` (its pairs are kept as they are: a position whose entries all went
// stays listed and simply finds nothing in tier 2). Groups ascend by
// pawn hash, positions within a group ascend, every pair once; offsets are
// relative to where the range begins in `tier1`. Returns the group count.
std::expected<std::uint64_t, IndexError> write_tier1_range(const fs::path& dir,
                                                          const std::vector<std::unique_ptr<PawnPairCollector>>& collected,
                                                          std::size_t range, std::size_t ranges,
                                                          std::optional<std::pair<std::uint64_t, std::uint64_t>> old,
                                                          FileWriter& tier1, FileWriter& offsets1) {
  std::vector<PairSource> sources;
  for (const auto& collector : collected) {
    const std::size_t lo = range * collector->ranges() / ranges, hi = (range + 1) * collector->ranges() / ranges;
    PairSource slice;
    slice.slice = &collector->slice();
    slice.at = collector->slice_cuts()[lo];
    slice.left = collector->slice_cuts()[hi] - slice.at;
    sources.push_back(std::move(slice));
    for (std::size_t f = 0; f < collector->files().size(); ++f) {
      const std::vector<std::uint64_t>& cuts = collector->file_cuts()[f];
      if (cuts[lo] == cuts[hi]) continue;
      PairSource spill;
      spill.kind = PairSource::Kind::Spill;
      spill.left = cuts[hi] - cuts[lo];
      if (auto opened = spill.reader.open(collector->files()[f], 16 * cuts[lo], ChunkReader::kChunk / 4); !opened) {
        return std::unexpected(opened.error());
      }
      sources.push_back(std::move(spill));
    }
  }
  if (old && old->first < old->second) {
    PairSource tier;
    tier.kind = PairSource::Kind::Tier;
    tier.groups.end = old->second;
    if (auto opened = tier.reader.open(dir / "tier1.idx", old->first, ChunkReader::kChunk / 4); !opened) {
      return std::unexpected(opened.error());
    }
    sources.push_back(std::move(tier));
  }

  struct Head {
    PawnPair pair;
    std::size_t source;
  };
  auto later = [](const Head& a, const Head& b) { return b.pair < a.pair; };
  MergeHeap<Head, decltype(later)> heap(later);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    PawnPair pair;
    if (sources[i].read(pair)) heap.push({pair, i});
  }

  const std::uint64_t base = tier1.size();
  std::uint64_t groups = 0;
  std::uint64_t pawn = 0;
  std::vector<std::uint64_t> positions;
  auto emit = [&] {
    if (positions.empty()) return;
    put_u64(offsets1.buffer(), pawn);
    put_u64(offsets1.buffer(), tier1.size() - base);
    ++groups;
    append_tier1_group(tier1.buffer(), pawn, positions);
    tier1.maybe_drain();
    offsets1.maybe_drain();
    positions.clear();
  };
  while (!heap.empty()) {
    const Head head = heap.top();
    PawnPair following;
    if (sources[head.source].read(following)) {
      heap.replace_top({following, head.source});
    } else {
      heap.pop();
    }
    if (!positions.empty() && head.pair.first != pawn) emit();
    if (positions.empty()) pawn = head.pair.first;
    if (positions.empty() || positions.back() != head.pair.second) positions.push_back(head.pair.second);
  }
  emit();
  for (const PairSource& source : sources) {
    if (source.reader.error()) return std::unexpected(*source.reader.error());
  }
  return groups;
}

// A run to merge and where each part of the merge begins in it (entry
// indexes; the last cut is the entry count).
struct RunSource {
  fs::path path;
  std::uint64_t number = 0;
  std::uint64_t count = 0;
  std::vector<std::uint64_t> cuts;
};

// Reads exactly `n` bytes at `offset`.
bool read_at(int fd, std::uint8_t* out, std::size_t n, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Byte offsets where each part's groups begin in the tier file in place
// ("tier1" or "tier2"), found through its offset table: parts + 1 cuts, the
// last the file size. None when the table is missing or does not match the
// file; that tier is then merged as one part.
std::optional<std::vector<std::uint64_t>> tier_cuts(const fs::path& dir, const std::string& tier_name, std::size_t parts) {
  const fs::path tier_path = dir / (tier_name + ".idx");
  const fs::path table_path = dir / (tier_name + ".offsets");
  std::error_code ec;
  const std::uint64_t tier_size = fs::file_size(tier_path, ec);
  if (ec) return std::nullopt;
  const int table = ::open(table_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (table < 0) return std::nullopt;
  const int tier = ::open(tier_path.c_str(), O_RDONLY | O_CLOEXEC);
  auto close_both = [&] {
    ::close(table);
    if (tier >= 0) ::close(tier);
  };
  std::uint8_t header[16];
  const std::uint64_t table_size = fs::file_size(table_path, ec);
  if (tier < 0 || ec || !read_at(table, header, 16, 0) || read_u32(header) != kOffsetsMagic) {
    close_both();
    return std::nullopt;
  }
  const std::uint64_t n = read_u64(header + 8);
  if (n > (table_size - 16) / 16) {
    close_both();
    return std::nullopt;
  }
  std::vector<std::uint64_t> cuts{0};
  bool sound = true;
  for (std::size_t k = 1; k < parts && sound; ++k) {
    const std::uint64_t key = part_start_key(k, parts);
    // The first table entry whose key is not below the part's first key.
    std::uint64_t lo = 0, hi = n;
    std::uint8_t pair[16];
    while (lo < hi && sound) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      sound = read_at(table, pair, 16, 16 + 16 * mid);
      if (read_u64(pair) < key) lo = mid + 1;
      else hi = mid;
    }
    std::uint64_t cut = tier_size;
    if (sound && lo < n) {
      sound = read_at(table, pair, 16, 16 + 16 * lo);
      cut = read_u64(pair + 8);
      // The group there must be the one the table names.
      std::uint8_t group_key[8];
      sound = sound && cut < tier_size && read_at(tier, group_key, 8, cut) && read_u64(group_key) == read_u64(pair);
    }
    sound = sound && cut >= cuts.back();
    cuts.push_back(cut);
  }
  close_both();
  if (!sound) return std::nullopt;
  cuts.push_back(tier_size);
  return cuts;
}

// Cuts every run at the parts' first keys.
std::expected<void, IndexError> cut_runs(std::vector<RunSource>& runs, std::size_t parts) {
  for (RunSource& run : runs) {
    run.cuts = {0};
    if (parts > 1) {
      auto opened = SortedRun::open(run.path);
      if (!opened) return std::unexpected(opened.error());
      auto bytes = opened->map();
      if (!bytes) return std::unexpected(bytes.error());
      const std::uint8_t* base = bytes->data() + kRunHeaderBytes;
      for (std::size_t k = 1; k < parts; ++k) {
        const std::uint64_t key = part_start_key(k, parts);
        std::uint64_t lo = run.cuts.back(), hi = run.count;
        while (lo < hi) {
          const std::uint64_t mid = lo + (hi - lo) / 2;
          if (read_u64(base + kEntryBytes * mid) < key) lo = mid + 1;
          else hi = mid;
        }
        run.cuts.push_back(lo);
      }
    }
    run.cuts.push_back(run.count);
  }
  return {};
}

// What one part of the merge writes: its tier-2 groups and their offsets
// (from where the part begins in the files), and its tier-1 pairs.
struct PartOutput {
  std::unique_ptr<FileWriter> tier2;
  std::unique_ptr<FileWriter> offsets;
  std::unique_ptr<PawnPairCollector> pairs;
  std::uint64_t groups = 0;
};

// Walks part `part` of the merge: the runs' entries and the old tier-2
// groups between its cuts, in entry order, leaving out hidden entries; each
// with whether it came from the tier.
template <class Visit>
std::expected<void, IndexError> walk_part(const fs::path& dir, const std::vector<RunSource>& runs,
                                          const std::optional<std::vector<std::uint64_t>>& tier, std::size_t part,
                                          std::size_t chunk, const Tombstones& tombstones, Visit visit) {
  std::vector<Input> inputs;
  for (const RunSource& run : runs) {
    const std::uint64_t begin = run.cuts[part], end = run.cuts[part + 1];
    if (begin == end) continue;
    Input input;
    if (auto opened = input.reader.open(run.path, kRunHeaderBytes + kEntryBytes * begin, chunk); !opened) {
      return std::unexpected(opened.error());
    }
    input.left = end - begin;
    input.run_number = run.number;
    inputs.push_back(std::move(input));
  }
  if (tier && (*tier)[part] < (*tier)[part + 1]) {
    Input input;
    input.is_tier = true;
    input.groups.end = (*tier)[part + 1];
    if (auto opened = input.reader.open(dir / "tier2.idx", (*tier)[part], chunk); !opened) {
      return std::unexpected(opened.error());
    }
    inputs.push_back(std::move(input));
  }

  struct Head {
    IndexEntry entry;
    std::size_t input;
  };
  auto greater = [](const Head& a, const Head& b) { return entry_less(b.entry, a.entry); };
  MergeHeap<Head, decltype(greater)> heap(greater);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    IndexEntry e;
    if (inputs[i].read(e)) heap.push({e, i});
  }
  while (!heap.empty()) {
    const Head head = heap.top();
    Input& input = inputs[head.input];
    IndexEntry following;
    if (input.read(following)) {
      heap.replace_top({following, head.input});
    } else {
      heap.pop();
    }
    const IndexEntry& e = head.entry;
    if (!tombstones.empty()) {
      if (auto tomb = tombstones.find(e.game_id); tomb != tombstones.end()) {
        // Tier entries predate every live tombstone; run entries only when
        // their run is older than the removal.
        if (input.is_tier || input.run_number < tomb->second) continue;
      }
    }
    visit(e, input.is_tier);
  }
  for (const Input& input : inputs) {
    if (input.reader.error()) return std::unexpected(*input.reader.error());
  }
  return {};
}

// The groups and (game, ply) pairs part `part` of the merge will write.
struct PartSize {
  std::uint64_t groups = 0;
  std::uint64_t pairs = 0;
  std::uint64_t tier_bytes() const { return kGroupHeaderBytes * groups + 10 * pairs; }
};

// Without tombstones nothing is left out, and only the position hashes
// matter: a run gives each entry's hash, the tier each group's hash with its
// pair count. Much cheaper than the whole walk.
std::expected<PartSize, IndexError> count_part_hashes(const fs::path& dir, const std::vector<RunSource>& runs,
                                                      const std::optional<std::vector<std::uint64_t>>& tier,
                                                      std::size_t part, std::size_t chunk) {
  struct Stream {
    ChunkReader reader;
    std::uint64_t left = 0;  // entries of a run still to read
    std::uint64_t tier_end = 0;
    bool is_tier = false;
    // The next hash and how many pairs it stands for, or false at the end.
    bool next(std::uint64_t& key, std::uint64_t& pairs) {
      if (!is_tier) {
        if (left == 0) return false;
        const std::uint8_t* p = reader.take(kEntryBytes);
        if (p == nullptr) return false;
        --left;
        key = read_u64(p);
        pairs = 1;
        return true;
      }
      while (reader.position() < tier_end) {
        const std::uint8_t* header = reader.take(kGroupHeaderBytes);
        if (header == nullptr) return false;
        key = read_u64(header);
        const std::uint64_t items = read_u32(header + 8);
        std::uint64_t got = 0;
        while (got < 10 * items) {
          const auto some =
              reader.take_some(static_cast<std::size_t>(std::min<std::uint64_t>(10 * items - got, ChunkReader::kChunk)));
          if (some.empty()) break;
          got += some.size();
        }
        // A group cut short ends the tier after its whole pairs, as the
        // merge reads it.
        if (got < 10 * items) tier_end = 0;
        pairs = got / 10;
        if (pairs > 0) return true;
      }
      return false;
    }
  };
  std::vector<Stream> streams;
  for (const RunSource& run : runs) {
    const std::uint64_t begin = run.cuts[part], end = run.cuts[part + 1];
    if (begin == end) continue;
    Stream& stream = streams.emplace_back();
    if (auto opened = stream.reader.open(run.path, kRunHeaderBytes + kEntryBytes * begin, chunk); !opened) {
      return std::unexpected(opened.error());
    }
    stream.left = end - begin;
  }
  if (tier && (*tier)[part] < (*tier)[part + 1]) {
    Stream& stream = streams.emplace_back();
    stream.is_tier = true;
    stream.tier_end = (*tier)[part + 1];
    if (auto opened = stream.reader.open(dir / "tier2.idx", (*tier)[part], chunk); !opened) {
      return std::unexpected(opened.error());
    }
  }
  using Head = std::pair<std::uint64_t, std::size_t>;  // hash, stream
  std::vector<std::uint64_t> weights(streams.size());
  MergeHeap<Head, std::greater<>> heap{std::greater<>()};
  for (std::size_t i = 0; i < streams.size(); ++i) {
    std::uint64_t key = 0;
    if (streams[i].next(key, weights[i])) heap.push({key, i});
  }
  PartSize size;
  bool any = false;
  std::uint64_t last = 0;
  while (!heap.empty()) {
    const auto [key, i] = heap.top();
    if (!any || key != last) ++size.groups;
    any = true;
    last = key;
    size.pairs += weights[i];
    std::uint64_t following = 0;
    if (streams[i].next(following, weights[i])) {
      heap.replace_top({following, i});
    } else {
      heap.pop();
    }
  }
  for (const Stream& stream : streams) {
    if (stream.reader.error()) return std::unexpected(*stream.reader.error());
  }
  return size;
}

std::expected<PartSize, IndexError> count_part(const fs::path& dir, const std::vector<RunSource>& runs,
                                               const std::optional<std::vector<std::uint64_t>>& tier, std::size_t part,
                                               std::size_t chunk, const Tombstones& tombstones) {
  if (tombstones.empty()) return count_part_hashes(dir, runs, tier, part, chunk);
  PartSize size;
  bool any = false;
  std::uint64_t last = 0;
  auto walked = walk_part(dir, runs, tier, part, chunk, tombstones, [&](const IndexEntry& e, bool) {
    if (!any || e.position_hash != last) ++size.groups;
    any = true;
    last = e.position_hash;
    ++size.pairs;
  });
  if (!walked) return std::unexpected(walked.error());
  return size;
}

// Merges part `part` into its writers, grouped by position.
std::expected<void, IndexError> merge_part(const fs::path& dir, const std::vector<RunSource>& runs,
                                           const std::optional<std::vector<std::uint64_t>>& tier, std::size_t part,
                                           std::size_t chunk, const Tombstones& tombstones, PartOutput& out) {
  std::uint64_t group_key = 0;
  std::vector<PositionHit> group;
  std::vector<std::uint64_t> group_pawns;
  bool group_open = false;
  auto emit = [&] {
    if (!group_open) return;
    put_u64(out.offsets->buffer(), group_key);
    put_u64(out.offsets->buffer(), out.tier2->size());
    ++out.groups;
    append_tier2_group(out.tier2->buffer(), group_key, group);
    for (const std::uint64_t pawn : group_pawns) out.pairs->add(pawn, group_key);
    out.tier2->maybe_drain();
    out.offsets->maybe_drain();
    group.clear();
    group_pawns.clear();
    group_open = false;
  };
  auto walked = walk_part(dir, runs, tier, part, chunk, tombstones, [&](const IndexEntry& e, bool from_tier) {
    if (!group_open || group_key != e.position_hash) {
      emit();
      group_open = true;
      group_key = e.position_hash;
    }
    group.push_back({e.game_id, e.ply});
    if (!from_tier && std::find(group_pawns.begin(), group_pawns.end(), e.pawn_structure_hash) == group_pawns.end()) {
      group_pawns.push_back(e.pawn_structure_hash);
    }
  });
  if (!walked) return walked;
  emit();
  return {};
}

// Places a later part's files where the first part's files left room for
// them: its tier bytes as they are, its offsets moved by where its bytes
// now begin.
std::expected<void, IndexError> place_part(const FileWriter& tier, std::uint64_t tier_at, const FileWriter& offsets,
                                           std::uint64_t offsets_at, const FileWriter& part_tier,
                                           const FileWriter& part_offsets) {
  if (auto copied = copy_file_into(part_tier.path(), tier.descriptor(), tier.path(), tier_at); !copied) return copied;
  start_writeback(tier.descriptor(), tier_at, part_tier.size());
  ChunkReader pairs;
  if (auto opened = pairs.open(part_offsets.path(), 0); !opened) return opened;
  auto moved = FileWriter::part_of(offsets, offsets_at);
  moved->start_writeback_on_drain();
  while (const std::uint8_t* p = pairs.take(16)) {
    put_u64(moved->buffer(), read_u64(p));
    put_u64(moved->buffer(), read_u64(p + 8) + tier_at);
    moved->maybe_drain();
  }
  if (pairs.error()) return std::unexpected(*pairs.error());
  return moved->finish(false);
}

// The scratch file of a later part of a tier written in parts.
fs::path scratch_path(const fs::path& staging, const char* name, std::size_t part) {
  return staging / (name + std::to_string(part) + ".tmp");
}

// Ends a tier written in parts: the later parts' scratch writers (tier bytes
// and offsets in turn, from part 1 on) are finished and placed after the
// first part's files, all side by side, and the table gets its group count.
// Nothing is flushed to the device here: the merge flushes its new files
// together once all are written.
std::expected<void, IndexError> join_parts(FileWriter& tier, FileWriter& offsets,
                                           const std::vector<std::unique_ptr<FileWriter>>& scratch, std::uint64_t groups) {
  for (const auto& writer : scratch) {
    if (auto done = writer->finish(false); !done) return done;
  }
  const std::size_t later = scratch.size() / 2;
  std::vector<std::uint64_t> tier_at(later), offsets_at(later);
  for (std::size_t p = 0; p < later; ++p) {
    tier_at[p] = tier.reserve_tail(scratch[2 * p]->size());
    offsets_at[p] = offsets.reserve_tail(scratch[2 * p + 1]->size());
  }
  std::vector<std::expected<void, IndexError>> placed(later);
  tbb::parallel_for(std::size_t{0}, later, [&](std::size_t p) {
    placed[p] = place_part(tier, tier_at[p], offsets, offsets_at[p], *scratch[2 * p], *scratch[2 * p + 1]);
  });
  for (const auto& done : placed) {
    if (!done) return done;
  }
  offsets.patch(8, count_bytes(groups));
  if (auto done = tier.finish(false); !done) return done;
  return offsets.finish(false);
}

// Writes tier 1 and its offset table into the staging folder, cut into the
// collectors' ranges of pawn hashes written side by side (later ranges to
// scratch files appended to the first's, as for tier 2). The tier-1 file in
// place is cut through its offset table; without a usable one tier 1 is
// written as one range.
std::expected<void, IndexError> write_tier1(const fs::path& dir, const fs::path& staging,
                                            const std::vector<std::unique_ptr<PawnPairCollector>>& collected) {
  std::size_t ranges = collected.empty() ? 1 : collected.front()->ranges();
  std::optional<std::vector<std::uint64_t>> old;
  std::error_code ec;
  if (fs::exists(dir / "tier1.idx", ec)) {
    if (ranges > 1) old = tier_cuts(dir, "tier1", ranges);
    if (!old) {
      ranges = 1;
      old = std::vector<std::uint64_t>{0, UINT64_MAX};
    }
  }
  FileWriter tier1(staging / "tier1.idx");
  FileWriter offsets1(staging / "tier1.offsets");
  tier1.start_writeback_on_drain();
  offsets1.start_writeback_on_drain();
  offsets1.buffer() += offsets_header();
  std::vector<std::unique_ptr<FileWriter>> scratch;
  for (std::size_t r = 1; r < ranges; ++r) {
    scratch.push_back(std::make_unique<FileWriter>(scratch_path(staging, "tier1_", r)));
    scratch.push_back(std::make_unique<FileWriter>(scratch_path(staging, "offsets1_", r)));
  }
  std::vector<std::expected<std::uint64_t, IndexError>> groups(ranges);
  tbb::parallel_for(std::size_t{0}, ranges, [&](std::size_t r) {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> old_range;
    if (old) old_range = std::pair((*old)[r], (*old)[r + 1]);
    FileWriter& out = r == 0 ? tier1 : *scratch[2 * (r - 1)];
    FileWriter& out_offsets = r == 0 ? offsets1 : *scratch[2 * (r - 1) + 1];
    groups[r] = write_tier1_range(dir, collected, r, ranges, old_range, out, out_offsets);
  });
  std::uint64_t groups1 = 0;
  for (const auto& g : groups) {
    if (!g) return std::unexpected(g.error());
    groups1 += *g;
  }
  return join_parts(tier1, offsets1, scratch, groups1);
}

// Removes the files side by side: where the device is told of every freed
// block, removing large files one after another takes a long time.
void remove_side_by_side(const std::vector<fs::path>& files) {
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    std::error_code ignored;
    fs::remove(files[i], ignored);
  });
}

// How many parts a merge of `entries` run entries is cut into.
std::size_t automatic_parts(std::uint64_t entries) {
  constexpr std::uint64_t kEntriesPerPart = 1 << 20;
  const auto threads = static_cast<std::uint64_t>(std::max(1, tbb::info::default_concurrency()));
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(entries / kEntriesPerPart, 1, std::min<std::uint64_t>(threads, 16)));
}

}  // namespace

std::expected<void, IndexError> merge_runs(const fs::path& dir, const std::vector<fs::path>& run_paths,
                                           bool write_marker, const MergeHooks& hooks) {
  auto step = [&](const char* name) {
    if (hooks.step) hooks.step(name);
  };
  {
    // After a merge that failed while swapping its files in, the files on
    // disk are mixed: merging them would write their entries twice.
    std::unique_lock lock = hooks.marker_mutex ? std::unique_lock(*hooks.marker_mutex) : std::unique_lock<std::mutex>();
    if (hooks.swap_unfinished && *hooks.swap_unfinished) {
      return std::unexpected(
          IndexError::compaction("an earlier merge failed while replacing the index files; the index is rebuilt at the next open"));
    }
  }
  auto marker = [&]() -> std::expected<void, IndexError> {
    if (!write_marker) return {};
    std::unique_lock lock = hooks.marker_mutex ? std::unique_lock(*hooks.marker_mutex) : std::unique_lock<std::mutex>();
    return create_complete_marker(dir, hooks.checksums);
  };
  if (run_paths.empty()) return marker();

  std::vector<RunSource> runs;
  std::uint64_t entries = 0;
  for (const fs::path& path : run_paths) {
    auto run = SortedRun::open(path);
    if (!run) return std::unexpected(run.error());
    if (run->entry_count() == 0) continue;
    runs.push_back({path, run->number(), run->entry_count(), {}});
    entries += run->entry_count();
  }
  if (runs.empty()) return marker();

  const Tombstones tombstones = hooks.tombstones ? hooks.tombstones() : Tombstones{};
  std::uint64_t highest = 0;
  for (const RunSource& run : runs) highest = std::max(highest, run.number);
  // The merge is cut by position hash into parts merged side by side. The
  // tier-2 file in place is one more sorted input (its entries go into the
  // new one); it is cut through its offset table, and without a usable
  // table the merge is one part.
  std::optional<std::vector<std::uint64_t>> tier;
  {
    std::error_code ec;
    // The tier's entries count too (10 bytes each, headers aside).
    if (const std::uint64_t bytes = fs::file_size(dir / "tier2.idx", ec); !ec) entries += bytes / 10;
  }
  std::size_t parts = hooks.merge_parts != 0 ? hooks.merge_parts : automatic_parts(entries);
  {
    std::error_code ec;
    if (fs::exists(dir / "tier2.idx", ec)) {
      if (parts > 1) tier = tier_cuts(dir, "tier2", parts);
      if (!tier) {
        parts = 1;
        tier = std::vector<std::uint64_t>{0, UINT64_MAX};
      }
    }
  }
  if (auto cut = cut_runs(runs, parts); !cut) return cut;

  const fs::path staging = dir / "compacting";
  std::error_code ignored;
  fs::create_directories(staging, ignored);
  // Later ranges of tier 1 go to scratch files of their own, placed after
  // the first range's when all are done.
  struct ScratchCleanup {
    const fs::path& staging;
    std::size_t parts;
    ~ScratchCleanup() {
      std::error_code ignore;
      for (std::size_t p = 1; p < parts; ++p) {
        for (const char* name : {"tier1_", "offsets1_"}) fs::remove(scratch_path(staging, name, p), ignore);
      }
    }
  } cleanup{staging, parts};
  std::vector<std::unique_ptr<PawnPairCollector>> pawn_pairs;
  {
    const std::size_t chunk = parts > 1 ? ChunkReader::kChunk / 4 : ChunkReader::kChunk;
    // What each part writes is counted first, so that every part writes
    // straight into its place in the new files, side by side.
    std::vector<std::expected<PartSize, IndexError>> sizes(parts, PartSize{});
    if (parts > 1) {
      tbb::parallel_for(std::size_t{0}, parts, [&](std::size_t p) {
        sizes[p] = count_part(dir, runs, tier, p, chunk, tombstones);
      });
      step("tier2 counted");
    }
    FileWriter tier2(staging / "tier2.idx");
    FileWriter offsets2(staging / "tier2.offsets");
    offsets2.buffer() += offsets_header();
    std::vector<PartOutput> outputs(parts);
    std::vector<std::uint64_t> tier_ends(parts), offsets_ends(parts);
    for (std::size_t p = 0; p < parts; ++p) {
      if (!sizes[p]) return std::unexpected(sizes[p].error());
      if (parts == 1) {
        outputs[p].tier2 = FileWriter::part_of(tier2, 0);
        outputs[p].offsets = FileWriter::part_of(offsets2, offsets2.reserve_tail(0));
      } else {
        outputs[p].tier2 = FileWriter::part_of(tier2, tier2.reserve_tail(sizes[p]->tier_bytes()));
        outputs[p].offsets = FileWriter::part_of(offsets2, offsets2.reserve_tail(16 * sizes[p]->groups));
      }
      tier_ends[p] = tier2.size();
      offsets_ends[p] = offsets2.size();
      outputs[p].tier2->start_writeback_on_drain();
      outputs[p].offsets->start_writeback_on_drain();
      outputs[p].pairs = std::make_unique<PawnPairCollector>(staging, "pawns_" + std::to_string(p) + "_",
                                                             hooks.pawn_pairs_in_memory / parts, parts);
    }
    std::vector<std::expected<void, IndexError>> results(parts);
    tbb::parallel_for(std::size_t{0}, parts, [&](std::size_t p) {
      results[p] = merge_part(dir, runs, tier, p, chunk, tombstones, outputs[p]);
      if (results[p]) results[p] = outputs[p].tier2->finish(false);
      if (results[p]) results[p] = outputs[p].offsets->finish(false);
      // The part's tier-1 pairs are sorted at once, beside parts still
      // merging.
      if (results[p]) results[p] = outputs[p].pairs->finish();
    });
    std::uint64_t groups2 = 0;
    for (std::size_t p = 0; p < parts; ++p) {
      if (!results[p]) return std::unexpected(results[p].error());
      groups2 += outputs[p].groups;
      // A part that wrote other than it counted would leave its neighbour's
      // bytes wrong: the merge fails and nothing is swapped in.
      if (parts > 1 && (outputs[p].tier2->size() != tier_ends[p] || outputs[p].offsets->size() != offsets_ends[p])) {
        return std::unexpected(IndexError::compaction("merge part " + std::to_string(p) + " wrote other than it counted"));
      }
    }
    if (parts == 1) {
      // The one part wrote from the files' starts: the writers take its ends.
      (void)tier2.reserve_tail(outputs[0].tier2->size());
      (void)offsets2.reserve_tail(outputs[0].offsets->size() - offsets2.size());
    }
    offsets2.patch(8, count_bytes(groups2));
    if (auto done = tier2.finish(false); !done) return done;
    if (auto done = offsets2.finish(false); !done) return done;
    for (PartOutput& output : outputs) pawn_pairs.push_back(std::move(output.pairs));
  }
  // Tier 2 goes to the device while tier 1 is built.
  const fs::path tier2_files[] = {staging / "tier2.idx", staging / "tier2.offsets"};
  auto tier2_synced = std::async(std::launch::async, [&] { return sync_files(tier2_files); });
  // Waited for on every way out: the files must not go while it runs.
  struct WaitFor {
    std::future<std::expected<void, IndexError>>& f;
    ~WaitFor() {
      if (f.valid()) f.wait();
    }
  } wait_for_tier2{tier2_synced};
  step("tier2 written");

  if (auto done = write_tier1(dir, staging, pawn_pairs); !done) return done;
  pawn_pairs.clear();
  {
    const fs::path tier1_files[] = {staging / "tier1.idx", staging / "tier1.offsets"};
    if (auto synced = sync_files(tier1_files); !synced) return synced;
    if (auto synced = tier2_synced.get(); !synced) return synced;
  }
  step("staged");

  {
    std::unique_lock lock = hooks.marker_mutex ? std::unique_lock(*hooks.marker_mutex) : std::unique_lock<std::mutex>();
    // From here until the marker is back the set on disk may be mixed.
    if (hooks.swap_unfinished) *hooks.swap_unfinished = true;
    fs::remove(dir / ".complete", ignored);
    step("marker removed");
    for (const char* name : {"tier2.idx", "tier1.idx", "tier2.offsets", "tier1.offsets"}) {
      std::error_code ec;
      fs::rename(staging / name, dir / name, ec);
      if (ec) return std::unexpected(IndexError::io(std::string("renaming ") + name + " from " + (staging / name).string(), ec));
      step(name);
    }
    MergeOutcome outcome{run_paths, tombstones, highest};
    if (hooks.swap) {
      if (auto swapped = hooks.swap(outcome); !swapped) return swapped;
    }
    remove_side_by_side(run_paths);
    step("runs deleted");
    {
      std::vector<fs::path> left;
      std::error_code ec;
      for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) left.push_back(it->path());
      remove_side_by_side(left);
    }
    fs::remove_all(staging, ignored);
    if (auto made = create_complete_marker(dir, hooks.checksums); !made) return made;
    if (hooks.swap_unfinished) *hooks.swap_unfinished = false;
  }
  step("done");
  return {};
}

std::expected<std::unique_ptr<IndexCompactor>, std::string> IndexCompactor::start(fs::path index_dir, MergeHooks hooks,
                                                                                  std::uint64_t trigger) {
  std::unique_ptr<IndexCompactor> compactor(new IndexCompactor(std::move(index_dir), std::move(hooks), trigger));
  auto [sender, receiver] = util::make_channel<Request>();
  compactor->sender_ = std::move(sender);
  try {
    compactor->thread_ = std::thread([c = compactor.get(), r = std::move(receiver)]() mutable { c->run(std::move(r)); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("failed to spawn compactor thread: ") + e.what());
  }
  pthread_setname_np(compactor->thread_.native_handle(), "compactor");
  return compactor;
}

IndexCompactor::IndexCompactor(fs::path index_dir, MergeHooks hooks, std::uint64_t trigger)
    : index_dir_(std::move(index_dir)), hooks_(std::move(hooks)), trigger_(trigger) {}

IndexCompactor::~IndexCompactor() {
  (void)sender_.send(Request{{}, false, true, nullptr});
  sender_ = util::Sender<Request>();
  if (thread_.joinable()) thread_.join();
}

bool IndexCompactor::maybe_compact(std::vector<fs::path> runs) {
  if (runs.size() <= trigger_ || pending_.exchange(true)) return false;
  if (!sender_.send(Request{std::move(runs), false, false, nullptr})) {
    pending_ = false;
    return false;
  }
  return true;
}

std::expected<void, IndexError> IndexCompactor::compact_all_and_wait() {
  auto done = std::make_shared<std::promise<std::expected<void, IndexError>>>();
  auto result = done->get_future();
  if (!sender_.send(Request{{}, true, false, done})) {
    return std::unexpected(IndexError::compaction("compactor has stopped"));
  }
  return result.get();
}

void IndexCompactor::wait_idle() {
  auto done = std::make_shared<std::promise<std::expected<void, IndexError>>>();
  auto result = done->get_future();
  if (!sender_.send(Request{{}, false, false, done})) return;
  (void)result.get();
}

void IndexCompactor::run(util::Receiver<Request> requests) {
  while (auto request = requests.recv()) {
    if (request->stop) break;
    std::expected<void, IndexError> result;
    if (request->all) {
      result = merge_runs(index_dir_, list_run_files(index_dir_ / "runs"), true, hooks_);
    } else if (!request->runs.empty()) {
      // Runs only this thread deletes: one gone since the request was made
      // was taken by a merge that ran before it (a full merge at the end of
      // an import), and is in the tiers now.
      std::erase_if(request->runs, [](const fs::path& run) {
        std::error_code ec;
        return !fs::exists(run, ec) && !ec;
      });
      if (!request->runs.empty()) result = merge_runs(index_dir_, request->runs, false, hooks_);
      pending_ = false;
      if (!result) util::LogStream(util::LogLevel::Warning) << "[index] background compaction failed: " << result.error().display() << '\n';
    }
    if (request->done) request->done->set_value(result);
  }
}

}  // namespace morvex::database::kv
