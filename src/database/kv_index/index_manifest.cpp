/*
 * Records which index files exist, how long they are and what they hash to, and later compares the
 * folder with that record. On the writing side index_set_files collects the files, ChecksumCache
 * supplies their hashes and create_complete_marker seals the list with a hash of its own. On the
 * reading side read_marker parses the list and check_index_files holds it against a new scan of
 * the folder. The marker describes the folder as it is at the call, so the index files must be
 * finished before it is written.
 */
#include "database/kv_index/index_manifest.h"

#include <sys/stat.h>
#include <xxhash.h>

#include <vector>

#include <tbb/parallel_for.h>

#include "database/kv_index/index_files.h"
#include "util/atomic_file.h"

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;

// Part of the marker format: with another size, files longer than a block get other checksums and
// markers already on disk stop matching.
constexpr std::size_t kChecksumBlockBytes = std::size_t{8} << 20;
constexpr std::uint32_t kMarkerVersion = 1;
constexpr const char* kSetFiles[] = {"tier1.idx", "tier1.offsets", "tier2.idx", "tier2.offsets", "tombstones.bin"};

std::string describe_bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

// 20 MiB makes three blocks of 8, 8 and 4 MiB, whose 24 bytes of digests are hashed again. Each
// task writes only its own slot, so the result does not depend on which block finishes first.
std::uint64_t index_checksum(std::span<const std::uint8_t> bytes) {
  const std::size_t blocks = (bytes.size() + kChecksumBlockBytes - 1) / kChecksumBlockBytes;
  if (blocks == 0) return XXH3_64bits(nullptr, 0);
  std::vector<std::uint64_t> digests(blocks);
  tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t i) {
    const std::size_t at = i * kChecksumBlockBytes;
    digests[i] = XXH3_64bits(bytes.data() + at, std::min(kChecksumBlockBytes, bytes.size() - at));
  });
  std::string joined;
  joined.reserve(8 * blocks);
  for (const std::uint64_t d : digests) put_u64(joined, d);
  return XXH3_64bits(joined.data(), joined.size());
}

std::expected<std::uint64_t, std::error_code> ChecksumCache::checksum(const fs::path& file) {
  // Identity is read before the bytes. If the file changes in between, the hash is stored under
  // the old identity, and a later call that sees new stat values hashes again.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  const Known identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, 0};
  auto same = [&](const Known& k) {
    return k.device == identity.device && k.inode == identity.inode && k.length == identity.length &&
           k.seconds == identity.seconds && k.nanoseconds == identity.nanoseconds;
  };
  {
    // The lock covers the lookup but not the hashing, so a long file does not hold up other
    // callers. Two threads may therefore hash the same file at once; the later one overwrites the
    // entry.
    std::lock_guard lock(mutex_);
    auto it = known_.find(file.string());
    if (it != known_.end() && same(it->second)) return it->second.checksum;
  }
  auto mapped = MappedFile::map(file);
  if (!mapped) return std::unexpected(mapped.error());
  Known known = identity;
  known.checksum = index_checksum(mapped->bytes());
  std::lock_guard lock(mutex_);
  known_[file.string()] = known;
  return known.checksum;
}

// The map sorts by name, so the same set of files is listed in the same order in every marker.
std::map<std::string, fs::path> index_set_files(const fs::path& index_dir) {
  std::map<std::string, fs::path> files;
  std::error_code ec;
  for (const char* name : kSetFiles) {
    if (fs::exists(index_dir / name, ec)) files[name] = index_dir / name;
  }
  for (const fs::path& run : list_run_files(index_dir / "runs")) files["runs/" + run.filename().string()] = run;
  return files;
}

// Any failure returns before the write at the end, so a marker already there is left as it was.
std::expected<void, IndexError> create_complete_marker(const fs::path& index_dir, ChecksumCache* cache) {
  const fs::path marker = index_dir / kMarkerName;
  ChecksumCache once;
  ChecksumCache& checksums = cache != nullptr ? *cache : once;
  std::string bytes;
  const auto files = index_set_files(index_dir);
  put_u32(bytes, kMarkerMagic);
  put_u32(bytes, kMarkerVersion);
  put_u64(bytes, files.size());
  for (const auto& [name, path] : files) {
    std::error_code ec;
    // Length and checksum come from separate reads of the file, so nothing may write to it
    // meanwhile.
    const std::uint64_t length = fs::file_size(path, ec);
    if (ec) return std::unexpected(IndexError::io("creating .complete marker at " + marker.string(), ec));
    auto sum = checksums.checksum(path);
    if (!sum) return std::unexpected(IndexError::io("creating .complete marker at " + marker.string(), sum.error()));
    // A record for "tier1.idx" takes 2 + 9 + 16 = 27 bytes; a marker listing only that file has 16
    // + 27 + 8 = 51.
    char name_length[2];
    put_le(name_length, name.size(), 2);
    bytes.append(name_length, 2);
    bytes += name;
    put_u64(bytes, length);
    put_u64(bytes, *sum);
  }
  put_u64(bytes, XXH3_64bits(bytes.data(), bytes.size()));
  if (auto written = util::write_file_atomically(marker, bytes); !written) {
    return std::unexpected(IndexError::io("creating .complete marker at " + marker.string(), written.error().code));
  }
  return {};
}

std::optional<IndexManifest> read_marker(const fs::path& marker) {
  auto data = util::read_whole_file(marker);
  if (!data) return std::nullopt;
  const auto* b = reinterpret_cast<const std::uint8_t*>(data->data());
  const std::size_t size = data->size();
  // 24 bytes is a marker with no records: 16 of header and 8 of checksum. Testing the size first
  // keeps the reads inside the buffer and size - 8 from wrapping.
  if (size < 24 || read_u32(b) != kMarkerMagic || read_u32(b + 4) != kMarkerVersion) return std::nullopt;
  if (read_u64(b + size - 8) != XXH3_64bits(b, size - 8)) return std::nullopt;
  const std::uint64_t n = read_u64(b + 8);
  IndexManifest manifest;
  std::size_t at = 16;
  for (std::uint64_t i = 0; i < n; ++i) {
    // `at` never passes size - 8, so this subtraction cannot wrap, and a count larger than the
    // records present ends here.
    if (size - 8 - at < 2) return std::nullopt;
    const std::size_t name_length = read_u16(b + at);
    at += 2;
    if (size - 8 - at < name_length + 16) return std::nullopt;
    std::string name(reinterpret_cast<const char*>(b + at), name_length);
    at += name_length;
    manifest[std::move(name)] = IndexFileCheck{read_u64(b + at), read_u64(b + at + 8)};
    at += 16;
  }
  // The records must end exactly where the checksum starts: in the 51-byte example, 16 + 27 = 43 =
  // 51 - 8.
  if (at != size - 8) return std::nullopt;
  return manifest;
}

std::optional<IndexFileFault> check_index_files(const fs::path& index_dir) {
  const fs::path marker = index_dir / kMarkerName;
  auto manifest = read_marker(marker);
  if (!manifest) {
    std::error_code ec;
    const bool empty = fs::file_size(marker, ec) == 0 && !ec;
    return IndexFileFault{marker, empty ? "written without checks of the index files (an older version)"
                                        : "not a whole list of the index files"};
  }
  const auto files = index_set_files(index_dir);
  // Names are compared before any file is hashed, so a run added after the marker was written is
  // reported cheaply.
  for (const auto& [name, path] : files) {
    if (!manifest->contains(name)) return IndexFileFault{path, "not listed in " + marker.string()};
  }
  for (const auto& [name, check] : *manifest) {
    const fs::path path = index_dir / name;
    auto it = files.find(name);
    if (it == files.end()) return IndexFileFault{path, "missing"};
    auto mapped = MappedFile::map(path);
    if (!mapped) return IndexFileFault{path, "cannot be read: " + mapped.error().message()};
    const std::uint64_t length = mapped->bytes().size();
    // Lengths are compared first, so a file of the wrong size is reported without hashing it.
    if (length < check.length) {
      return IndexFileFault{path, "cut short: " + describe_bytes(length) + " of " + describe_bytes(check.length)};
    }
    if (length != check.length) {
      return IndexFileFault{path, describe_bytes(length) + " where " + describe_bytes(check.length) + " were written"};
    }
    // Hashes the bytes afresh instead of asking a ChecksumCache, which would accept an unchanged
    // identity without reading the file.
    if (index_checksum(mapped->bytes()) != check.checksum) return IndexFileFault{path, "its bytes have changed"};
  }
  return std::nullopt;
}

}  // namespace morvex::database::kv
