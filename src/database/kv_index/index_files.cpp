/*
 * Reads and writes the files of the on-disk index: sorted runs, the two tiers, their offset tables
 * and the tombstones. Runs are merged from sorted parts and streamed through a buffering writer
 * that keeps its first error until it is finished, then renamed into place. A run's header is
 * checked on opening and its entries are mapped at the first search that needs them. A tier search
 * goes from a pawn hash to position hashes in tier 1, and from each position hash to game and ply
 * pairs in tier 2. Every lookup relies on keys having been written in ascending order.
 */
#include "database/kv_index/index_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <thread>

#include "util/atomic_file.h"

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it has to run before another call can change it.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::string hex8(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// a * b + c, or none when it does not fit in 64 bits.
std::optional<std::uint64_t> checked_size(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t product = 0, sum = 0;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum)) return std::nullopt;
  return sum;
}

// Closes the descriptor on every way out of a scope. It may hold the negative result of a failed
// open, so callers test get() right after making one.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;  // owns the descriptor
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// write may take fewer bytes than offered, so the rest is offered again. A signal's interruption
// is retried, while a result of 0 counts as failure, as the loop would otherwise never end.
bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes `n` bytes at `offset` of the open file, or returns the error.
std::expected<void, std::error_code> write_all_at(int fd, const void* bytes, std::size_t n, std::uint64_t offset) {
  const auto* p = static_cast<const char*>(bytes);
  while (n > 0) {
    // pwrite leaves the shared file position alone, so several descriptors duplicated from one
    // open file can write to different places at the same time.
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so an I/O error is named in its place.
    if (w <= 0) return std::unexpected(w == 0 ? std::make_error_code(std::errc::io_error) : last_error());
    p += w;
    n -= static_cast<std::size_t>(w);
    offset += static_cast<std::uint64_t>(w);
  }
  return {};
}

}  // namespace

// Leaves the source empty, so that only one object unmaps the memory.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test a self-assignment would unmap the bytes it is about to keep.
  if (this != &other) {
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

// The mapping outlives the descriptor, which is closed on return. An empty file gives an empty
// object and no error, because mmap refuses a length of 0.
std::expected<MappedFile, std::error_code> MappedFile::map(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  MappedFile mapped;
  if (st.st_size == 0) return mapped;
  void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd.get(), 0);
  if (data == MAP_FAILED) return std::unexpected(last_error());
  mapped.data_ = static_cast<const std::uint8_t*>(data);
  mapped.size_ = static_cast<std::size_t>(st.st_size);
  return mapped;
}

// Pads to six digits and lets longer numbers grow: 7 gives run_000007.dat, 1000000 gives
// run_1000000.dat.
std::string run_file_name(std::uint64_t number) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "run_%06llu.dat", static_cast<unsigned long long>(number));
  return buf;
}

// Looks at the stem alone, so run_000042.tmp gives 42 as well. "run_" with nothing after it, or
// with anything but digits, has no number.
std::optional<std::uint64_t> run_number_of(const fs::path& path) {
  const std::string stem = path.stem().string();
  if (!stem.starts_with("run_") || stem.size() == 4) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : stem.substr(4)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

std::vector<fs::path> list_run_files(const fs::path& runs_dir) {
  std::vector<fs::path> runs;
  std::error_code ec;
  for (fs::directory_iterator it(runs_dir, ec), end; !ec && it != end; it.increment(ec)) {
    // The extension test leaves out ".tmp" files, which are runs still being written or never
    // finished.
    if (it->path().extension() == ".dat") runs.push_back(it->path());
  }
  // By number, so that run_1000000.dat follows run_999999.dat; names without
  // a number go last, by path.
  std::sort(runs.begin(), runs.end(), [](const fs::path& a, const fs::path& b) {
    const auto na = run_number_of(a), nb = run_number_of(b);
    // Equal numbers, as in run_1.dat and run_01.dat, fall through to the path comparison, so the
    // order stays definite.
    if (na && nb && *na != *nb) return *na < *nb;
    if (na.has_value() != nb.has_value()) return na.has_value();
    return a < b;
  });
  return runs;
}

// Checks the header against the file size without mapping anything, so that map() and search() can
// rely on count_ entries being there. Bytes beyond the last entry are accepted.
std::expected<SortedRun, IndexError> SortedRun::open(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(IndexError::io("opening sorted run file " + path.string(), last_error()));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return std::unexpected(IndexError::io("reading metadata for " + path.string(), last_error()));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < kRunHeaderBytes) {
    return std::unexpected(IndexError::format(0, "at least 16 bytes for header", std::to_string(size) + " bytes total file size"));
  }
  std::uint8_t header[kRunHeaderBytes];
  std::size_t got = 0;
  while (got < kRunHeaderBytes) {
    const ssize_t n = ::pread(fd.get(), header + got, kRunHeaderBytes - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      return std::unexpected(IndexError::io("reading header from " + path.string(),
                                            n < 0 ? last_error() : std::make_error_code(std::errc::io_error)));
    }
    got += static_cast<std::size_t>(n);
  }
  const std::uint32_t magic = read_u32(header);
  if (magic != kRunMagic) {
    return std::unexpected(IndexError::format(0, "magic 0x" + hex8(kRunMagic) + " (KIRR)", "0x" + hex8(magic)));
  }
  const std::uint32_t version = read_u32(header + 4);
  if (version != 1) {
    return std::unexpected(IndexError::format(4, "version 1", "version " + std::to_string(version)));
  }
  const std::uint64_t count = read_u64(header + 8);
  // The count comes from the file, so the size is computed with an overflow check; a wrapped
  // product could look small enough to pass the size test.
  const auto needed = checked_size(count, kEntryBytes, kRunHeaderBytes);
  if (!needed || size < *needed) {
    const std::string need = needed ? std::to_string(*needed) : "more than 18446744073709551615";
    return std::unexpected(IndexError::format(8, need + " bytes for " + std::to_string(count) + " entries",
                                              std::to_string(size) + " bytes file size"));
  }
  SortedRun run;
  run.path_ = path;
  run.count_ = count;
  // A name without a number counts as run 0.
  run.number_ = run_number_of(path).value_or(0);
  return run;
}

// Maps the file at the first call and keeps the mapping, so the returned span stays valid only as
// long as that mapping is held.
std::expected<std::span<const std::uint8_t>, IndexError> SortedRun::map() {
  if (!mapping_) {
    auto mapped = MappedFile::map(path_);
    if (!mapped) return std::unexpected(IndexError::mmap("<sorted_run>", mapped.error()));
    mapping_ = std::make_shared<MappedFile>(std::move(*mapped));
  }
  return mapping_->bytes();
}

std::expected<std::vector<IndexEntry>, IndexError> SortedRun::search(std::uint64_t h) {
  std::vector<IndexEntry> found;
  // An empty run is answered without mapping its file.
  if (count_ == 0) return found;
  auto bytes = map();
  if (!bytes) return std::unexpected(bytes.error());
  const std::uint8_t* base = bytes->data() + kRunHeaderBytes;
  auto hash_at = [&](std::uint64_t i) { return read_u64(base + kEntryBytes * i); };
  // The first entry with the hash, then every one after it that has it.
  std::uint64_t lo = 0, hi = count_;
  // Halves [lo, hi) until lo is the first entry not below h. For hashes 3, 7, 7, 9 and h = 7, mid
  // is 2, then 1, then 0, leaving lo = 1; the scan below then takes entries 1 and 2. Entries out
  // of order would make this miss matches.
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (hash_at(mid) < h) lo = mid + 1;
    else hi = mid;
  }
  for (std::uint64_t i = lo; i < count_ && hash_at(i) == h; ++i) found.push_back(entry_at(base + kEntryBytes * i));
  return found;
}

// Writes over the final name directly, so the file is incomplete until this returns; a caller that
// needs the old or the new content whole has to arrange that itself.
std::expected<void, IndexError> write_file_synced(const fs::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return std::unexpected(IndexError::io("creating file " + path.string(), last_error()));
  if (!write_all(fd.get(), bytes)) return std::unexpected(IndexError::io("writing data to " + path.string(), last_error()));
  if (::fsync(fd.get()) != 0) return std::unexpected(IndexError::io("syncing file " + path.string(), last_error()));
  return {};
}

// A failed open is not thrown but kept in error_, and finish() reports it. The buffer has 64 KiB
// of room beyond the drain size, so an append that crosses the limit need not move it.
FileWriter::FileWriter(fs::path path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) fail("creating file ");
  buffer_.reserve(kDrainBytes + (64 << 10));
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void FileWriter::fail(const char* what) {
  // Keeps the first error, as later ones tend to follow from it. It reads errno, so call it
  // straight after the failing call.
  if (!error_) error_ = IndexError::io(what + path_.string(), last_error());
}

// Sends the buffer to the file at written_, the offset where its first byte belongs. After an
// error nothing more is written and the buffer stays as it is.
void FileWriter::drain() {
  if (error_ || buffer_.empty()) return;
  const std::uint64_t start = written_;
  if (auto written = write_all_at(fd_, buffer_.data(), buffer_.size(), written_); !written) {
    error_ = IndexError::io("writing data to " + path_.string(), written.error());
    return;
  }
  written_ += buffer_.size();
  buffer_.clear();
  // Starting the device writes early leaves less for the final fsync to wait for.
  if (writeback_) start_writeback(fd_, start, written_ - start);
}

void FileWriter::patch(std::uint64_t offset, std::string_view bytes) {
  // The range to patch may still be in the buffer; drained later, those old bytes would overwrite
  // the patch. written_ does not move, so appending goes on at the end.
  drain();
  if (error_) return;
  if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes.size())) {
    fail("writing data to ");
  }
}

// Makes a second writer on the same open file, starting at `at`, without truncating what is there.
// The duplicated descriptor is closed separately, and since draining uses explicit offsets the
// writers can work side by side, provided their ranges do not overlap.
std::unique_ptr<FileWriter> FileWriter::part_of(const FileWriter& whole, std::uint64_t at) {
  std::unique_ptr<FileWriter> part(new FileWriter());
  part->path_ = whole.path_;
  part->written_ = at;
  part->fd_ = whole.fd_ < 0 ? -1 : ::fcntl(whole.fd_, F_DUPFD_CLOEXEC, 0);
  if (part->fd_ < 0) part->fail("opening a part of ");
  part->buffer_.reserve(kDrainBytes + (64 << 10));
  return part;
}

// Leaves a gap of n bytes for other writers to fill. The drain puts the buffered bytes before the
// gap: with 100 bytes written, 20 buffered and n = 50, it returns 120 and the next append lands at
// 170.
std::uint64_t FileWriter::reserve_tail(std::uint64_t n) {
  drain();
  const std::uint64_t at = written_;
  written_ += n;
  return at;
}

// Copies as many bytes as `from` holds when it is opened, to offset `at` of the target. The target
// is neither truncated nor flushed here; both are left to the caller.
std::expected<void, IndexError> copy_file_into(const fs::path& from, int to_fd, const fs::path& to, std::uint64_t at) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(IndexError::io("opening " + from.string(), last_error()));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(IndexError::io("reading metadata for " + from.string(), last_error()));
  auto left = static_cast<std::uint64_t>(st.st_size);
  loff_t in_at = 0;
  auto out_at = static_cast<loff_t>(at);
  // In the kernel: the bytes go from page cache to page cache without a
  // trip through this process.
  bool by_kernel = true;
  while (left > 0 && by_kernel) {
    const ssize_t n = ::copy_file_range(in.get(), &in_at, to_fd, &out_at, static_cast<std::size_t>(left), 0);
    if (n < 0 && errno == EINTR) continue;
    // These errors mean that this pair of files cannot be copied in the kernel, not that the copy
    // failed. in_at, out_at and left already count what was copied, so the buffered loop carries
    // on from there.
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      by_kernel = false;
      break;
    }
    if (n < 0) return std::unexpected(IndexError::io("writing data to " + to.string(), last_error()));
    // Nothing read while bytes are still due means the source became shorter after its size was
    // taken.
    if (n == 0) return std::unexpected(IndexError::io("reading " + from.string(), std::make_error_code(std::errc::io_error)));
    left -= static_cast<std::uint64_t>(n);
  }
  // Where the kernel cannot copy between these files, through a buffer.
  std::vector<char> buffer(left > 0 ? std::size_t{1} << 20 : 0);
  while (left > 0) {
    const ssize_t n = ::pread(in.get(), buffer.data(), std::min<std::uint64_t>(left, buffer.size()), in_at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      return std::unexpected(IndexError::io("reading " + from.string(), n == 0 ? std::make_error_code(std::errc::io_error) : last_error()));
    }
    if (auto written = write_all_at(to_fd, buffer.data(), static_cast<std::size_t>(n), static_cast<std::uint64_t>(out_at)); !written) {
      return std::unexpected(IndexError::io("writing data to " + to.string(), written.error()));
    }
    in_at += n;
    out_at += n;
    left -= static_cast<std::uint64_t>(n);
  }
  return {};
}

// Starts writing the range to the device without waiting for it. It is only a hint and makes
// nothing durable, which is why the result is ignored; fsync is still needed.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
#if defined(__linux__)
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)offset, (void)length;
#endif
}

// One thread per file, so that the flushes overlap. Each thread writes only its own slot of
// `failed`, which is read after the joins, so no lock is needed. When several fail, the first in
// the order of `paths` is returned.
std::expected<void, IndexError> sync_files(std::span<const fs::path> paths) {
  std::vector<std::optional<IndexError>> failed(paths.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    threads.emplace_back([&, i] {
      // A read-only descriptor is enough: fsync flushes the file's data whichever descriptor wrote
      // it.
      Fd fd(::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC));
      if (fd.get() < 0 || ::fsync(fd.get()) != 0) failed[i] = IndexError::io("syncing file " + paths[i].string(), last_error());
    });
  }
  for (std::thread& t : threads) t.join();
  for (auto& f : failed) {
    if (f) return std::unexpected(*f);
  }
  return {};
}

// The place where errors of opening, draining and patching come out, so a writer's result is
// unknown until this is called. Without `sync` the bytes have reached the kernel but perhaps not
// the device. The descriptor stays open until destruction.
std::expected<void, IndexError> FileWriter::finish(bool sync) {
  drain();
  if (!error_ && sync && ::fsync(fd_) != 0) fail("syncing file ");
  if (error_) return std::unexpected(*error_);
  return {};
}

namespace {

// Writes a run of `count` entries taken from next(entry) in order, through
// the ".tmp" name, flushed to the device when `sync`, renamed.
template <class Next>
std::expected<void, IndexError> write_run_stream(const fs::path& path, std::uint64_t count, bool sync, Next next) {
  fs::path temporary = path;
  // The other extension keeps an unfinished run out of list_run_files.
  temporary.replace_extension(".tmp");
  {
    FileWriter out(temporary);
    put_u32(out.buffer(), kRunMagic);
    put_u32(out.buffer(), 1);
    // The count goes out before the entries, so `next` has to yield exactly that many.
    put_u64(out.buffer(), count);
    // Entries are encoded into a small array and appended in chunks.
    constexpr std::size_t kChunkEntries = 256;
    char chunk[kChunkEntries * kEntryBytes];
    std::size_t filled = 0;
    IndexEntry e;
    while (next(e)) {
      char* at = chunk + filled * kEntryBytes;
      put_le(at, e.position_hash, 8);
      put_le(at + 8, e.pawn_structure_hash, 8);
      put_le(at + 16, e.game_id, 8);
      put_le(at + 24, e.ply, 2);
      // With 600 entries and chunks of 256, two full chunks are appended here and the last 88
      // after the loop.
      if (++filled == kChunkEntries) {
        out.buffer().append(chunk, sizeof chunk);
        out.maybe_drain();
        filled = 0;
      }
    }
    out.buffer().append(chunk, filled * kEntryBytes);
    if (auto done = out.finish(sync); !done) return done;
  }
  std::error_code ec;
  // The writer's scope has ended, so the file is complete and closed before it gets its final
  // name, replacing any run already there.
  fs::rename(temporary, path, ec);
  if (ec) return std::unexpected(IndexError::io("renaming " + temporary.string(), ec));
  return {};
}

}  // namespace

// `sorted` has to be in entry order, since SortedRun::search halves its way through the file. This
// form always flushes to the device.
std::expected<void, IndexError> write_run_file(const fs::path& path, std::span<const IndexEntry> sorted) {
  std::size_t at = 0;
  return write_run_stream(path, sorted.size(), true, [&](IndexEntry& e) {
    if (at == sorted.size()) return false;
    e = sorted[at++];
    return true;
  });
}

// Merges parts that are each in entry order, holding one pair of pointers per part and copying no
// part. The parts {1, 4} and {2, 3} come out as 1, 2, 3, 4. Equal entries are all written, so the
// sum of the part sizes is the right count. The parts must stay unchanged until this returns.
std::expected<void, IndexError> write_run_file(const fs::path& path,
                                               std::span<const std::vector<IndexEntry>> sorted_parts, bool sync) {
  std::uint64_t count = 0;
  // Heads of the parts in a min-heap by entry order.
  struct Head {
    const IndexEntry* at;
    const IndexEntry* end;
  };
  std::vector<Head> heads;
  for (const std::vector<IndexEntry>& part : sorted_parts) {
    count += part.size();
    if (!part.empty()) heads.push_back({part.data(), part.data() + part.size()});
  }
  // The arguments are swapped to bring the smallest entry to the top.
  auto later = [](const Head& a, const Head& b) { return entry_less(*b.at, *a.at); };
  MergeHeap<Head, decltype(later)> heap(later);
  for (const Head& head : heads) heap.push(head);
  return write_run_stream(path, count, sync, [&](IndexEntry& e) {
    if (heap.empty()) return false;
    Head head = heap.top();
    // Takes the entry and steps its part forward; the part then either leaves the heap or goes
    // back in with its next entry, so the heap never holds an exhausted part.
    e = *head.at++;
    if (head.at == head.end) {
      heap.pop();
    } else {
      heap.replace_top(head);
    }
    return true;
  });
}

// A group is the key, a 32-bit count and the items: three positions take 12 + 3 * 8 = 36 bytes.
// The positions have to be ascending, because TierReader::search_position searches them by
// halving, and their number has to fit 32 bits.
void append_tier1_group(std::string& out, std::uint64_t pawn_hash, std::span<const std::uint64_t> positions) {
  put_u64(out, pawn_hash);
  put_u32(out, static_cast<std::uint32_t>(positions.size()));
  for (const std::uint64_t p : positions) put_u64(out, p);
}

// Pairs are packed into 10 bytes without padding, so three of them take 12 + 3 * 10 = 42 bytes.
// The reader steps by 10 and not by the size of the struct.
void append_tier2_group(std::string& out, std::uint64_t position_hash, std::span<const PositionHit> pairs) {
  put_u64(out, position_hash);
  put_u32(out, static_cast<std::uint32_t>(pairs.size()));
  for (const PositionHit& h : pairs) {
    put_u64(out, h.game_id);
    put_u16(out, h.ply);
  }
}

std::string encode_tier1_group(std::uint64_t pawn_hash, std::span<const std::uint64_t> positions) {
  std::string out;
  out.reserve(kGroupHeaderBytes + 8 * positions.size());
  append_tier1_group(out, pawn_hash, positions);
  return out;
}

std::string encode_tier2_group(std::uint64_t position_hash, std::span<const PositionHit> pairs) {
  std::string out;
  out.reserve(kGroupHeaderBytes + 10 * pairs.size());
  append_tier2_group(out, position_hash, pairs);
  return out;
}

// Large tables get a mapping of their own with huge pages asked for, which means fewer page faults
// while they are filled. The advice may be refused without harm. Failure throws std::bad_alloc on
// both paths.
void* allocate_table_bytes(std::size_t bytes) {
  if (bytes < kHugeTableBytes) return ::operator new(bytes);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  (void)::madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

// `bytes` has to be the size given at allocation: it decides whether the memory goes back to
// operator delete or is unmapped, and how much is unmapped.
void free_table_bytes(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kHugeTableBytes) {
    ::operator delete(p);
    return;
  }
  ::munmap(p, bytes);
}

// The pairs have to be in ascending key order for the lookup in find_group. After a 16-byte header
// each pair takes 16 bytes, so three pairs make 64.
std::expected<void, IndexError> write_offset_table(const fs::path& path, const OffsetTable& pairs) {
  std::string bytes;
  bytes.reserve(16 + 16 * pairs.size());
  put_u32(bytes, kOffsetsMagic);
  put_u32(bytes, 1);
  put_u64(bytes, pairs.size());
  for (const auto& [key, offset] : pairs) {
    put_u64(bytes, key);
    put_u64(bytes, offset);
  }
  return write_file_synced(path, bytes);
}

std::expected<OffsetTable, IndexError> read_offset_table(const fs::path& path) {
  // Read in slices straight into the table: the file is as large as the
  // table, and a whole copy of it beside the table would double the memory
  // an open needs.
  auto io_error = [&] { return std::unexpected(IndexError::io("reading offset table " + path.string(), last_error())); };
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return io_error();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_error();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t offset = 0;
  // Fills `out` from the current offset; false on a read failure or an early end.
  auto read_into = [&](std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd.get(), out + got, n - got, static_cast<off_t>(offset));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        // An early end sets no errno, so one is set for io_error to report.
        if (r == 0) errno = EIO;
        return false;
      }
      got += static_cast<std::size_t>(r);
      offset += static_cast<std::uint64_t>(r);
    }
    return true;
  };
  if (size < 16) {
    return std::unexpected(IndexError::format(0, "at least 16 bytes for offset table header", std::to_string(size) + " bytes"));
  }
  std::uint8_t header[16];
  if (!read_into(header, sizeof header)) return io_error();
  const std::uint32_t magic = read_u32(header);
  if (magic != kOffsetsMagic) {
    return std::unexpected(IndexError::format(0, "magic 0x" + hex8(kOffsetsMagic) + " (KIRX)", "0x" + hex8(magic)));
  }
  const std::uint64_t n = read_u64(header + 8);
  // Without the overflow check n = 2^60 would give 16 * 2^60 = 2^64, which wraps to 0, and a bare
  // 16-byte header would pass for a full table.
  const auto needed = checked_size(n, 16, 16);
  if (!needed || size < *needed) {
    const std::string need = needed ? std::to_string(*needed) : "more than 18446744073709551615";
    return std::unexpected(IndexError::format(16, need + " bytes for " + std::to_string(n) + " entries", std::to_string(size) + " bytes"));
  }
  OffsetTable pairs;
  if constexpr (std::endian::native == std::endian::little &&
                sizeof(OffsetTable::value_type) == 16 && offsetof(OffsetTable::value_type, second) == 8) {
    // The file's pairs are the table's bytes: read straight into it, a large
    // table in slices side by side (faulting its pages in is most of the
    // work).
    pairs.resize(static_cast<std::size_t>(n));
    auto* bytes = reinterpret_cast<std::uint8_t*>(pairs.data());
    const std::size_t total = static_cast<std::size_t>(16 * n);
    // One slice per 16 MiB, at least 1 and at most 8: 40 MiB is read in 2 slices, 200 MiB would
    // give 12 and is held to 8.
    const std::size_t slices = std::clamp<std::size_t>(total / (std::size_t{16} << 20), 1, 8);
    std::vector<int> failed(slices, 0);
    std::vector<std::jthread> readers;  // joined on every way out
    auto read_slice = [&](std::size_t k) {
      std::size_t at = total / slices * k;
      // The last slice runs to the end and so takes the remainder of the division. A slice may
      // begin inside a pair, which does not matter as plain bytes are copied to the same place.
      const std::size_t end = k + 1 == slices ? total : total / slices * (k + 1);
      while (at < end) {
        // The file position is 16 ahead of the table position because of the header.
        const ssize_t r = ::pread(fd.get(), bytes + at, end - at, static_cast<off_t>(16 + at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          failed[k] = r == 0 ? EIO : errno;
          return;
        }
        at += static_cast<std::size_t>(r);
      }
    };
    for (std::size_t k = 1; k < slices; ++k) readers.emplace_back(read_slice, k);
    // This thread reads the first slice itself, so a small table starts no thread.
    read_slice(0);
    for (std::jthread& t : readers) t.join();
    for (const int e : failed) {
      if (e != 0) {
        // errno belongs to each thread, so a reader stores its code in its own slot and it is put
        // back here for io_error.
        errno = e;
        return io_error();
      }
    }
    return pairs;
  }
  // For other byte orders or pair layouts, each number is decoded on its own, from slices of at
  // most 65536 pairs.
  pairs.reserve(static_cast<std::size_t>(n));
  constexpr std::size_t kSlicePairs = 1 << 16;
  std::vector<std::uint8_t> slice(16 * std::min<std::uint64_t>(n, kSlicePairs));
  for (std::uint64_t done = 0; done < n;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, kSlicePairs));
    if (!read_into(slice.data(), 16 * count)) return io_error();
    for (std::size_t i = 0; i < count; ++i) pairs.emplace_back(read_u64(slice.data() + 16 * i), read_u64(slice.data() + 16 * i + 8));
    done += count;
  }
  return pairs;
}

// Accepts two layouts: ids alone, or all ids followed by a run number for each. For n = 2 the ids
// fill bytes 12 to 27; a file of 28 bytes has ids only and each gets kHideEverywhere, one of 44
// bytes has the runs from byte 28 on. A missing file, another magic or a file too short for its
// ids gives an empty set; only a failed read is an error.
std::expected<Tombstones, std::error_code> read_tombstones(const fs::path& index_dir) {
  const fs::path path = index_dir / "tombstones.bin";
  std::error_code ec;
  if (!fs::exists(path, ec)) return Tombstones{};
  auto data = util::read_whole_file(path);
  if (!data) return std::unexpected(data.error().code);
  const auto* b = reinterpret_cast<const std::uint8_t*>(data->data());
  const std::uint64_t size = data->size();
  Tombstones set;
  if (size <= 11 || read_u32(b) != kTombstoneMagic) return set;
  const std::uint64_t n = read_u64(b + 4);
  const auto ids_end = checked_size(n, 8, 12);
  if (!ids_end || size < *ids_end) return set;
  const auto with_runs = checked_size(n, 16, 12);
  const bool has_runs = with_runs && size >= *with_runs;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t id = read_u64(b + 12 + 8 * i);
    set[id] = has_runs ? read_u64(b + *ids_end + 8 * i) : kHideEverywhere;
  }
  return set;
}

std::expected<void, std::string> write_tombstones(const fs::path& index_dir, const Tombstones& tombstones) {
  const fs::path path = index_dir / "tombstones.bin";
  // No file and an empty set read back the same, so an empty set is stored by removing the file.
  if (tombstones.empty()) {
    std::error_code ignored;
    fs::remove(path, ignored);
    return {};
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted(tombstones.begin(), tombstones.end());
  // The set's own order is not relied on; sorted, equal sets give equal bytes. Both loops below
  // walk this one vector, which keeps the nth run number with the nth id.
  std::sort(sorted.begin(), sorted.end());
  std::string bytes;
  bytes.reserve(12 + 16 * sorted.size());
  put_u32(bytes, kTombstoneMagic);
  put_u64(bytes, sorted.size());
  for (const auto& [id, run] : sorted) put_u64(bytes, id);
  for (const auto& [id, run] : sorted) put_u64(bytes, run);
  if (auto written = util::write_file_atomically(path, bytes); !written) return std::unexpected(written.error().to_string());
  return {};
}

std::expected<std::shared_ptr<const TierReader>, IndexError> TierReader::open(const fs::path& index_dir,
                                                                              bool use_offset_tables) {
  auto reader = std::make_shared<TierReader>();
  struct Part {
    const char* idx;
    const char* offsets;
    MappedFile* file;
    std::optional<OffsetTable>* table;
    std::uint64_t* groups;
    std::size_t item_bytes;
  };
  // Each row points into the reader, so one loop and one loader serve both tiers. The last number
  // is the size of a group's item: 8 for a position hash, 10 for a game id with its ply.
  const Part parts[] = {
      {"tier1.idx", "tier1.offsets", &reader->tier1_, &reader->offsets1_, &reader->tier1_groups_, 8},
      {"tier2.idx", "tier2.offsets", &reader->tier2_, &reader->offsets2_, &reader->tier2_groups_, 10},
  };
  for (const Part& part : parts) {
    const fs::path path = index_dir / part.idx;
    std::error_code ec;
    if (!fs::exists(path, ec)) continue;  // a missing tier is an empty one
    auto mapped = MappedFile::map(path);
    if (!mapped) return std::unexpected(IndexError::mmap(path.string(), mapped.error()));
    *part.file = std::move(*mapped);
  }
  // Both tiers side by side: an offset table can be hundreds of megabytes.
  std::optional<IndexError> failed[2];
  // Fills in the group count, from the offset table's size when one is used, otherwise by walking
  // the tier from header to header. A table that exists but cannot be read fails the open; there
  // is no falling back to the walk. The two calls write to separate members and slots, so they
  // need no lock.
  auto load = [&](std::size_t i) {
    const Part& part = parts[i];
    const fs::path path = index_dir / part.offsets;
    std::error_code ec;
    if (use_offset_tables && fs::exists(path, ec)) {
      auto table = read_offset_table(path);
      if (!table) {
        failed[i] = table.error();
        return;
      }
      *part.table = std::move(*table);
      *part.groups = (*part.table)->size();
      return;
    }
    const auto b = part.file->bytes();
    for (std::size_t at = 0; at + kGroupHeaderBytes <= b.size();) {
      ++*part.groups;
      // Steps over the items without reading them: a tier-2 group of 3 moves `at` by 12 + 30 = 42
      // bytes.
      at += kGroupHeaderBytes + part.item_bytes * read_u32(b.data() + at + 8);
    }
  };
  {
    std::jthread second(load, 1);  // joined also when the first load throws
    load(0);
  }
  for (auto& f : failed) {
    if (f) return std::unexpected(*f);
  }
  return std::shared_ptr<const TierReader>(std::move(reader));
}

// Returns where the key's group starts, or none. The group's header is sure to lie inside the
// file, but its items are not, so callers check the count against the bytes that are left.
std::optional<std::size_t> TierReader::find_group(const MappedFile& file, const std::optional<OffsetTable>& offsets,
                                                  std::size_t item_bytes, std::uint64_t key) {
  const auto b = file.bytes();
  if (offsets) {
    const OffsetTable& t = *offsets;
    auto it = std::lower_bound(t.begin(), t.end(), key, [](const auto& pair, std::uint64_t k) { return pair.first < k; });
    if (it == t.end() || it->first != key) return std::nullopt;
    // The offset is compared with the size first, so that the subtraction cannot wrap below zero.
    if (it->second > b.size() || b.size() - it->second < kGroupHeaderBytes) return std::nullopt;
    return static_cast<std::size_t>(it->second);
  }
  for (std::size_t at = 0; at + kGroupHeaderBytes <= b.size();) {
    const std::uint64_t k = read_u64(b.data() + at);
    if (k == key) return at;
    // Keys ascend, so once a larger one appears the key cannot follow.
    if (k > key) return std::nullopt;
    at += kGroupHeaderBytes + item_bytes * read_u32(b.data() + at + 8);
  }
  return std::nullopt;
}

std::vector<std::uint64_t> TierReader::tier1_positions(std::uint64_t pawn_hash) const {
  std::vector<std::uint64_t> positions;
  const auto at = find_group(tier1_, offsets1_, 8, pawn_hash);
  if (!at) return positions;
  const auto b = tier1_.bytes();
  const std::uint32_t n = read_u32(b.data() + *at + 8);
  if (b.size() - *at - kGroupHeaderBytes < std::size_t{8} * n) return positions;  // cut short: empty
  for (std::size_t i = 0; i < n; ++i) positions.push_back(read_u64(b.data() + *at + kGroupHeaderBytes + 8 * i));
  return positions;
}

void TierReader::append_tier2_pairs(std::uint64_t position_hash, std::vector<PositionHit>& pairs) const {
  const auto at = find_group(tier2_, offsets2_, 10, position_hash);
  if (!at) return;
  const auto b = tier2_.bytes();
  const std::uint32_t n = read_u32(b.data() + *at + 8);
  // Tested before anything is added, so a group that is cut short contributes no pairs at all.
  // Pairs already in the vector are kept.
  if (b.size() - *at - kGroupHeaderBytes < std::size_t{10} * n) return;
  pairs.reserve(pairs.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = b.data() + *at + kGroupHeaderBytes + 10 * i;
    pairs.push_back({read_u64(p), read_u16(p + 8)});
  }
}

// The position has to be listed under this pawn hash in tier 1 before tier 2 is read, so a
// position hash given with a pawn hash it was not stored under finds nothing.
void TierReader::search_position(std::uint64_t position_hash, std::uint64_t pawn_hash,
                                 std::vector<PositionHit>& hits) const {
  const std::vector<std::uint64_t> positions = tier1_positions(pawn_hash);
  if (std::binary_search(positions.begin(), positions.end(), position_hash)) append_tier2_pairs(position_hash, hits);
}

// Joins the tier-2 groups in the order tier 1 lists the positions, so hits are not ordered by
// game, and a game that reached several of these positions appears once for each stored pair.
std::vector<PositionHit> TierReader::search_pawn_structure(std::uint64_t pawn_hash) const {
  std::vector<PositionHit> hits;
  for (const std::uint64_t position : tier1_positions(pawn_hash)) append_tier2_pairs(position, hits);
  return hits;
}

}  // namespace morvex::database::kv
