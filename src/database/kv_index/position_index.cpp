#include "database/kv_index/position_index.h"

#include <algorithm>
#include <bit>
#include <mutex>

namespace morvex::database::kv {

namespace {

// Arrays smaller than this are not worth keeping; all kept together hold at
// most kKeptBytes (about what an import has in flight between a block's
// parse and its run's write).
constexpr std::size_t kSmallestKept = std::size_t{1} << 14;
constexpr std::size_t kKeptBytes = std::size_t{256} << 20;

struct KeptArrays {
  std::mutex mutex;
  std::vector<std::vector<IndexEntry>> arrays;
  std::size_t bytes = 0;
};

KeptArrays& kept_arrays() {
  static KeptArrays* kept = new KeptArrays;  // never destroyed: threads may hand arrays back at exit
  return *kept;
}

}  // namespace

std::vector<IndexEntry> take_entry_array(std::size_t n) {
  std::vector<IndexEntry> array;
  if (n >= kSmallestKept) {
    KeptArrays& kept = kept_arrays();
    std::lock_guard lock(kept.mutex);
    // The smallest array that fits, so that large ones stay for large needs.
    std::size_t best = kept.arrays.size();
    for (std::size_t i = 0; i < kept.arrays.size(); ++i) {
      const std::size_t capacity = kept.arrays[i].capacity();
      if (capacity >= n && (best == kept.arrays.size() || capacity < kept.arrays[best].capacity())) best = i;
    }
    if (best < kept.arrays.size()) {
      array = std::move(kept.arrays[best]);
      kept.arrays[best] = std::move(kept.arrays.back());
      kept.arrays.pop_back();
      kept.bytes -= sizeof(IndexEntry) * array.capacity();
      return array;
    }
  }
  // A little room over the need, so that the array fits a later, slightly
  // larger block too.
  array.reserve(n >= kSmallestKept ? n + n / 8 : n);
  return array;
}

void give_entry_array(std::vector<IndexEntry>&& array) {
  std::vector<IndexEntry> dropped = std::move(array);
  array = {};
  const std::size_t bytes = sizeof(IndexEntry) * dropped.capacity();
  if (dropped.capacity() < kSmallestKept) return;
  dropped.clear();
  KeptArrays& kept = kept_arrays();
  std::lock_guard lock(kept.mutex);
  if (kept.bytes + bytes > kKeptBytes) return;  // freed after the lock is let go
  kept.bytes += bytes;
  kept.arrays.push_back(std::move(dropped));
}

void release_entry_arrays() {
  std::vector<std::vector<IndexEntry>> freed;
  KeptArrays& kept = kept_arrays();
  std::lock_guard lock(kept.mutex);
  freed.swap(kept.arrays);
  kept.bytes = 0;
}

std::vector<IndexEntry> sorted_entries(std::span<const IndexEntry> entries) {
  // A lambda, not the function's address, so that the comparison is inlined.
  const auto less = [](const IndexEntry& a, const IndexEntry& b) { return entry_less(a, b); };
  // Two to four entries per bucket, with at most 2^17 buckets: measured on
  // blocks of a few hundred thousand entries, fewer and larger buckets leave
  // more to the comparison sorts, more buckets scatter over too much memory.
  constexpr std::size_t kBucketedFrom = 4096;
  const std::size_t n = entries.size();
  std::vector<IndexEntry> sorted = take_entry_array(n);
  if (n < kBucketedFrom || n > UINT32_MAX) {
    sorted.assign(entries.begin(), entries.end());
    std::sort(sorted.begin(), sorted.end(), less);
    return sorted;
  }
  const int bits = std::min(17, static_cast<int>(std::bit_width(n / 4)));
  const int shift = 64 - bits;
  // The bucket tables are the thread's own, kept from call to call.
  thread_local std::vector<std::uint32_t> starts, next;
  starts.assign((std::size_t{1} << bits) + 1, 0);
  for (const IndexEntry& e : entries) ++starts[(e.position_hash >> shift) + 1];
  for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  sorted.resize(n);
  next.assign(starts.begin(), starts.end() - 1);
  for (const IndexEntry& e : entries) sorted[next[e.position_hash >> shift]++] = e;
  for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
    if (starts[b + 1] - starts[b] > 1) std::sort(sorted.begin() + starts[b], sorted.begin() + starts[b + 1], less);
  }
  return sorted;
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
