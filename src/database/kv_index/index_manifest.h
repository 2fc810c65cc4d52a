#pragma once
// The completion marker ".complete" and what it vouches for.
//
// The marker says that the index files beside it form a finished set, and
// lists every one of them with its length and a checksum of its bytes, so
// that an open can tell a file cut short or overwritten from a sound one:
//
//   "KIRM", u32 version 1, u64 count n, then n records
//     u16 name length, the name (relative to the index folder, "/" between
//     folders: "tier1.idx", "runs/run_000001.dat"), u64 length in bytes,
//     u64 checksum of the file;
//   then u64 checksum of every byte of the marker before it.
//
// All little-endian. A file's checksum is the XXH3-64 of the XXH3-64
// digests (each u64 little-endian) of its 8 MiB blocks, so that the blocks
// of a large file are hashed side by side; an empty file's is the XXH3-64
// of no bytes. The set is: "tier1.idx", "tier1.offsets", "tier2.idx",
// "tier2.offsets", "tombstones.bin" (those present) and every run file.
//
// An empty marker, as older versions wrote it, vouches for nothing: such an
// index is rebuilt once.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "database/kv_index/position_index.h"

namespace morvex::database::kv {

inline constexpr std::uint32_t kMarkerMagic = 0x4D52494B;  // "KIRM"
inline constexpr const char* kMarkerName = ".complete";

// The checksum of bytes held in memory, as defined above.
std::uint64_t index_checksum(std::span<const std::uint8_t> bytes);

// Checksums of files already hashed, known by their identity (device,
// inode, length, modification time): index files are never changed in
// place once whole, so a marker written after each new run hashes only
// that run. Safe to share between threads.
class ChecksumCache {
 public:
  [[nodiscard]] std::expected<std::uint64_t, std::error_code> checksum(const std::filesystem::path& file);

 private:
  struct Known {
    std::uint64_t device = 0, inode = 0, length = 0;
    std::int64_t seconds = 0, nanoseconds = 0;
    std::uint64_t checksum = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Known> known_;
};

// The marker's list: name (as above) -> (length, checksum).
struct IndexFileCheck {
  std::uint64_t length = 0;
  std::uint64_t checksum = 0;
  friend bool operator==(const IndexFileCheck&, const IndexFileCheck&) = default;
};
using IndexManifest = std::map<std::string, IndexFileCheck>;

// The files of the set now in `index_dir`, by marker name.
std::map<std::string, std::filesystem::path> index_set_files(const std::filesystem::path& index_dir);

// Writes the marker for the files now in `index_dir` (through a temporary
// file and a rename, so that it is never seen half written). `cache` may be
// null.
[[nodiscard]] std::expected<void, IndexError> create_complete_marker(const std::filesystem::path& index_dir,
                                                                     ChecksumCache* cache = nullptr);

// Reads a marker's list; none when it is not a whole marker of this form
// (an empty marker of an older version included).
std::optional<IndexManifest> read_marker(const std::filesystem::path& marker);

// A file of the set that the open cannot trust, and why.
struct IndexFileFault {
  std::filesystem::path file;
  std::string what;
};

// Checks every file of the set in `index_dir` against its marker (which
// must exist): each listed file present with its length and checksum, and
// no file of the set left out. The first fault, or none when all is sound.
std::optional<IndexFileFault> check_index_files(const std::filesystem::path& index_dir);

}  // namespace morvex::database::kv
