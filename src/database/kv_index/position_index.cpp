#include "database/kv_index/position_index.h"

#include <algorithm>
#include <bit>

namespace morvex::database::kv {

std::vector<IndexEntry> sorted_entries(std::span<const IndexEntry> entries) {
  // A lambda, not the function's address, so that the comparison is inlined.
  const auto less = [](const IndexEntry& a, const IndexEntry& b) { return entry_less(a, b); };
  // Two to four entries per bucket, with at most 2^17 buckets: measured on
  // blocks of a few hundred thousand entries, fewer and larger buckets leave
  // more to the comparison sorts, more buckets scatter over too much memory.
  constexpr std::size_t kBucketedFrom = 4096;
  const std::size_t n = entries.size();
  if (n < kBucketedFrom || n > UINT32_MAX) {
    std::vector<IndexEntry> sorted(entries.begin(), entries.end());
    std::sort(sorted.begin(), sorted.end(), less);
    return sorted;
  }
  const int bits = std::min(17, static_cast<int>(std::bit_width(n / 4)));
  const int shift = 64 - bits;
  std::vector<std::uint32_t> starts((std::size_t{1} << bits) + 1, 0);
  for (const IndexEntry& e : entries) ++starts[(e.position_hash >> shift) + 1];
  for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  std::vector<IndexEntry> dealt(n);
  {
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (const IndexEntry& e : entries) dealt[next[e.position_hash >> shift]++] = e;
  }
  for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
    if (starts[b + 1] - starts[b] > 1) std::sort(dealt.begin() + starts[b], dealt.begin() + starts[b + 1], less);
  }
  return dealt;
}

void sort_entries(std::vector<IndexEntry>& entries) { entries = sorted_entries(entries); }

IndexError IndexError::io(std::string context, std::error_code code) {
  IndexError e;
  e.kind = Kind::Io;
  e.context = std::move(context);
  e.code = code;
  return e;
}

IndexError IndexError::format(std::uint64_t offset, std::string expected, std::string got) {
  IndexError e;
  e.kind = Kind::Format;
  e.offset = offset;
  e.expected = std::move(expected);
  e.got = std::move(got);
  return e;
}

IndexError IndexError::mmap(std::string path, std::error_code code) {
  IndexError e;
  e.kind = Kind::Mmap;
  e.context = std::move(path);
  e.code = code;
  return e;
}

IndexError IndexError::compaction(std::string message) {
  IndexError e;
  e.kind = Kind::Compaction;
  e.context = std::move(message);
  return e;
}

std::string IndexError::display() const {
  switch (kind) {
    case Kind::Io: return "Index I/O error: " + context + ": " + code.message();
    case Kind::Format:
      return "Index format error at byte offset " + std::to_string(offset) + ": expected " + expected + ", got " + got;
    case Kind::Mmap: return "Failed to memory-map " + context + ": " + code.message();
    case Kind::WriteBufferFull:
      return "Write buffer exceeded maximum size: " + std::to_string(size) + " > " + std::to_string(max);
    case Kind::Compaction: return "Compaction failed: " + context;
    case Kind::Incomplete: return "Index incomplete: completion marker missing, rebuild required";
    case Kind::InvalidConfig: return "Invalid index configuration: " + context;
  }
  return {};
}

}  // namespace morvex::database::kv
