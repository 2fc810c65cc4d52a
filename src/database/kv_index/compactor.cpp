#include "database/kv_index/compactor.h"
#include "util/log.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <queue>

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

  std::expected<void, IndexError> open(const fs::path& path, std::uint64_t from) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return std::unexpected(IndexError::io("opening " + path.string(), std::error_code(errno, std::generic_category())));
    offset_ = from;
    path_ = path;
    return {};
  }
  ChunkReader() = default;
  ChunkReader(ChunkReader&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), offset_(other.offset_), buffer_(std::move(other.buffer_)),
        begin_(other.begin_), path_(std::move(other.path_)) {}
  ChunkReader(const ChunkReader&) = delete;  // owns the descriptor
  ~ChunkReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The next `n` bytes, or none at the end of the file; a read failure is
  // kept in error().
  const std::uint8_t* take(std::size_t n) {
    if (buffer_.size() - begin_ < n) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(begin_));
      begin_ = 0;
      const std::size_t have = buffer_.size();
      buffer_.resize(std::max(n, kChunk));
      std::size_t filled = have;
      while (filled < buffer_.size()) {
        const ssize_t got = ::pread(fd_, buffer_.data() + filled, buffer_.size() - filled, static_cast<off_t>(offset_));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error_ = IndexError::io("reading " + path_.string(), std::error_code(errno, std::generic_category()));
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
        offset_ += static_cast<std::uint64_t>(got);
      }
      buffer_.resize(filled);
      if (filled < n) return nullptr;
    }
    const std::uint8_t* p = buffer_.data() + begin_;
    begin_ += n;
    return p;
  }
  const std::optional<IndexError>& error() const { return error_; }

 private:
  int fd_ = -1;
  std::uint64_t offset_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  fs::path path_;
  std::optional<IndexError> error_;
};

// One sorted input of the merge: a run's entries, or the old tier-2 groups
// as (position, game, ply) in file order.
struct Input {
  ChunkReader reader;
  std::uint64_t run_number = 0;
  std::uint64_t left = 0;  // entries of a run still to read
  bool is_tier = false;
  std::uint32_t group_left = 0;
  std::uint64_t group_key = 0;

  bool read(IndexEntry& out) {
    if (!is_tier) {
      if (left == 0) return false;
      const std::uint8_t* p = reader.take(kEntryBytes);
      if (p == nullptr) return false;
      --left;
      out = entry_at(p);
      return true;
    }
    while (group_left == 0) {
      const std::uint8_t* header = reader.take(kGroupHeaderBytes);
      if (header == nullptr) return false;
      group_key = read_u64(header);
      group_left = read_u32(header + 8);
    }
    const std::uint8_t* p = reader.take(10);
    if (p == nullptr) return false;  // a group cut short ends the tier
    out = IndexEntry{group_key, 0, read_u64(p), read_u16(p + 8)};
    --group_left;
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

// A (pawn-structure hash, position hash) pair of tier 1.
using PawnPair = std::pair<std::uint64_t, std::uint64_t>;

// The pairs of the new tier 1, gathered while tier 2 is written. A whole
// index has tens of millions of them, so they are sorted in slices of a
// bounded size; each full slice goes to a file of the staging folder and the
// slices are merged when tier 1 is written. The files are removed with the
// collector.
class PawnPairCollector {
 public:
  PawnPairCollector(fs::path staging, std::size_t slice_pairs)
      : staging_(std::move(staging)), slice_pairs_(std::max<std::size_t>(slice_pairs, 1)) {}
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
  // Sorts the slice in memory; the pairs are then read through sources().
  std::expected<void, IndexError> finish() {
    sort_slice();
    if (error_) return std::unexpected(*error_);
    return {};
  }
  const std::vector<fs::path>& files() const { return files_; }
  const std::vector<PawnPair>& slice() const { return slice_; }

 private:
  void sort_slice() {
    tbb::parallel_sort(slice_.begin(), slice_.end());
    slice_.erase(std::unique(slice_.begin(), slice_.end()), slice_.end());
  }
  void spill() {
    sort_slice();
    fs::path path = staging_ / ("pawns_" + std::to_string(files_.size()) + ".tmp");
    files_.push_back(path);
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
  std::size_t slice_pairs_;
  std::vector<PawnPair> slice_;
  std::vector<fs::path> files_;
  std::optional<IndexError> error_;
};

// One sorted source of tier-1 pairs: the collector's slice in memory, one of
// its files, or the groups of the tier-1 file in place.
struct PairSource {
  enum class Kind { Slice, Spill, Tier } kind = Kind::Slice;
  const std::vector<PawnPair>* slice = nullptr;
  std::size_t at = 0;
  ChunkReader reader;
  std::uint32_t group_left = 0;
  std::uint64_t group_key = 0;

  bool read(PawnPair& out) {
    switch (kind) {
      case Kind::Slice:
        if (at == slice->size()) return false;
        out = (*slice)[at++];
        return true;
      case Kind::Spill: {
        const std::uint8_t* p = reader.take(16);
        if (p == nullptr) return false;
        out = {read_u64(p), read_u64(p + 8)};
        return true;
      }
      case Kind::Tier:
        while (group_left == 0) {
          const std::uint8_t* header = reader.take(kGroupHeaderBytes);
          if (header == nullptr) return false;
          group_key = read_u64(header);
          group_left = read_u32(header + 8);
        }
        const std::uint8_t* p = reader.take(8);
        if (p == nullptr) return false;  // a group cut short ends the tier
        out = {group_key, read_u64(p)};
        --group_left;
        return true;
    }
    return false;
  }
};

// Writes tier 1 and its offset table into the staging folder from the
// collected pairs and, when there is one, the tier-1 file in place (its
// pairs are kept as they are: a position whose entries all went stays
// listed and simply finds nothing in tier 2). Groups ascend by pawn hash,
// positions within a group ascend, every pair once.
std::expected<void, IndexError> write_tier1(const fs::path& dir, const fs::path& staging,
                                            const PawnPairCollector& collected) {
  std::vector<PairSource> sources;
  {
    PairSource slice;
    slice.slice = &collected.slice();
    sources.push_back(std::move(slice));
  }
  for (const fs::path& file : collected.files()) {
    PairSource spill;
    spill.kind = PairSource::Kind::Spill;
    if (auto opened = spill.reader.open(file, 0); !opened) return std::unexpected(opened.error());
    sources.push_back(std::move(spill));
  }
  std::error_code ec;
  if (fs::exists(dir / "tier1.idx", ec)) {
    PairSource tier;
    tier.kind = PairSource::Kind::Tier;
    if (auto opened = tier.reader.open(dir / "tier1.idx", 0); !opened) return std::unexpected(opened.error());
    sources.push_back(std::move(tier));
  }

  struct Head {
    PawnPair pair;
    std::size_t source;
  };
  auto later = [](const Head& a, const Head& b) { return b.pair < a.pair; };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heap(later);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    PawnPair pair;
    if (sources[i].read(pair)) heap.push({pair, i});
  }

  FileWriter tier1(staging / "tier1.idx");
  FileWriter offsets1(staging / "tier1.offsets");
  offsets1.buffer() += offsets_header();
  std::uint64_t groups1 = 0;
  std::uint64_t pawn = 0;
  std::vector<std::uint64_t> positions;
  auto emit = [&] {
    if (positions.empty()) return;
    put_u64(offsets1.buffer(), pawn);
    put_u64(offsets1.buffer(), tier1.size());
    ++groups1;
    append_tier1_group(tier1.buffer(), pawn, positions);
    tier1.maybe_drain();
    offsets1.maybe_drain();
    positions.clear();
  };
  while (!heap.empty()) {
    const Head head = heap.top();
    heap.pop();
    PawnPair following;
    if (sources[head.source].read(following)) heap.push({following, head.source});
    if (!positions.empty() && head.pair.first != pawn) emit();
    if (positions.empty()) pawn = head.pair.first;
    if (positions.empty() || positions.back() != head.pair.second) positions.push_back(head.pair.second);
  }
  emit();
  for (const PairSource& source : sources) {
    if (source.reader.error()) return std::unexpected(*source.reader.error());
  }
  offsets1.patch(8, count_bytes(groups1));
  if (auto done = tier1.finish(); !done) return done;
  return offsets1.finish();
}

}  // namespace

std::expected<void, IndexError> merge_runs(const fs::path& dir, const std::vector<fs::path>& run_paths,
                                           bool write_marker, const MergeHooks& hooks) {
  auto step = [&](const char* name) {
    if (hooks.step) hooks.step(name);
  };
  auto marker = [&]() -> std::expected<void, IndexError> {
    if (!write_marker) return {};
    std::unique_lock lock = hooks.marker_mutex ? std::unique_lock(*hooks.marker_mutex) : std::unique_lock<std::mutex>();
    return create_complete_marker(dir);
  };
  if (run_paths.empty()) return marker();

  std::vector<Input> inputs;
  for (const fs::path& path : run_paths) {
    auto run = SortedRun::open(path);
    if (!run) return std::unexpected(run.error());
    if (run->entry_count() == 0) continue;
    Input input;
    if (auto opened = input.reader.open(run->path(), kRunHeaderBytes); !opened) return std::unexpected(opened.error());
    input.left = run->entry_count();
    input.run_number = run->number();
    inputs.push_back(std::move(input));
  }
  if (inputs.empty()) return marker();

  const Tombstones tombstones = hooks.tombstones ? hooks.tombstones() : Tombstones{};
  std::uint64_t highest = 0;
  for (const Input& input : inputs) highest = std::max(highest, input.run_number);
  // The tier-2 file in place is one more sorted input: its entries go into
  // the new one.
  {
    std::error_code ec;
    if (fs::exists(dir / "tier2.idx", ec)) {
      Input tier_input;
      tier_input.is_tier = true;
      if (auto opened = tier_input.reader.open(dir / "tier2.idx", 0); !opened) return std::unexpected(opened.error());
      inputs.push_back(std::move(tier_input));
    }
  }

  const fs::path staging = dir / "compacting";
  std::error_code ignored;
  fs::create_directories(staging, ignored);
  PawnPairCollector pawn_pairs(staging, hooks.pawn_pairs_in_memory);
  {
    FileWriter tier2(staging / "tier2.idx");
    FileWriter offsets2(staging / "tier2.offsets");
    offsets2.buffer() += offsets_header();
    std::uint64_t groups2 = 0;

    struct Head {
      IndexEntry entry;
      std::size_t input;
    };
    auto greater = [](const Head& a, const Head& b) { return entry_less(b.entry, a.entry); };
    std::priority_queue<Head, std::vector<Head>, decltype(greater)> heap(greater);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      IndexEntry e;
      if (inputs[i].read(e)) heap.push({e, i});
    }
    std::uint64_t group_key = 0;
    std::vector<PositionHit> group;
    std::vector<std::uint64_t> group_pawns;
    bool group_open = false;
    auto emit = [&] {
      if (!group_open) return;
      put_u64(offsets2.buffer(), group_key);
      put_u64(offsets2.buffer(), tier2.size());
      ++groups2;
      append_tier2_group(tier2.buffer(), group_key, group);
      for (const std::uint64_t pawn : group_pawns) pawn_pairs.add(pawn, group_key);
      tier2.maybe_drain();
      offsets2.maybe_drain();
      group.clear();
      group_pawns.clear();
      group_open = false;
    };
    while (!heap.empty()) {
      const Head head = heap.top();
      heap.pop();
      Input& input = inputs[head.input];
      IndexEntry following;
      if (input.read(following)) heap.push({following, head.input});
      const IndexEntry& e = head.entry;
      if (auto tomb = tombstones.find(e.game_id); tomb != tombstones.end()) {
        // Tier entries predate every live tombstone; run entries only when
        // their run is older than the removal.
        if (input.is_tier || input.run_number < tomb->second) continue;
      }
      if (!group_open || group_key != e.position_hash) {
        emit();
        group_open = true;
        group_key = e.position_hash;
      }
      group.push_back({e.game_id, e.ply});
      if (!input.is_tier && std::find(group_pawns.begin(), group_pawns.end(), e.pawn_structure_hash) == group_pawns.end()) {
        group_pawns.push_back(e.pawn_structure_hash);
      }
    }
    emit();
    for (const Input& input : inputs) {
      if (input.reader.error()) return std::unexpected(*input.reader.error());
    }
    offsets2.patch(8, count_bytes(groups2));
    if (auto done = tier2.finish(); !done) return done;
    if (auto done = offsets2.finish(); !done) return done;
  }
  inputs.clear();
  step("tier2 written");

  if (auto done = pawn_pairs.finish(); !done) return done;
  if (auto done = write_tier1(dir, staging, pawn_pairs); !done) return done;
  step("staged");

  {
    std::unique_lock lock = hooks.marker_mutex ? std::unique_lock(*hooks.marker_mutex) : std::unique_lock<std::mutex>();
    // From here until the marker is back the set on disk may be mixed.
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
    for (const fs::path& path : run_paths) fs::remove(path, ignored);
    step("runs deleted");
    fs::remove_all(staging, ignored);
    if (auto made = create_complete_marker(dir); !made) return made;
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
      result = merge_runs(index_dir_, request->runs, false, hooks_);
      pending_ = false;
      if (!result) util::LogStream(util::LogLevel::Warning) << "[index] background compaction failed: " << result.error().display() << '\n';
    }
    if (request->done) request->done->set_value(result);
  }
}

}  // namespace morvex::database::kv
