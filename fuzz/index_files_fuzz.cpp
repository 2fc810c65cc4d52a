// The key-value store's position-index files: a sorted run, an offset table,
// the tombstones, the two tier files and the completion marker. The first
// byte picks the file, the rest is its bytes (the tier files split in two at
// a point the next two bytes give).
//
// Properties: an accepted run never answers with another position's entries,
// and when its entries are in order it answers every search as its rebuilt
// form (the same entries written anew) does; an accepted offset table or
// tombstone file writes and reads back the same; accepted tier files whose
// groups are in order answer every search as the same groups written anew,
// with offset tables, do; a marker reads without fault.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "database/kv_index/index_files.h"
#include "database/kv_index/index_manifest.h"
#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;
using namespace morvex::database::kv;

void write_bytes(const fs::path& file, const unsigned char* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

using Pair = std::pair<std::uint64_t, std::uint16_t>;

std::vector<Pair> sorted_pairs(const std::vector<IndexEntry>& entries) {
  std::vector<Pair> pairs;
  for (const IndexEntry& e : entries) pairs.emplace_back(e.game_id, e.ply);
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::vector<Pair> sorted_pairs(const std::vector<PositionHit>& hits) {
  std::vector<Pair> pairs;
  for (const PositionHit& h : hits) pairs.emplace_back(h.game_id, h.ply);
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

void check_run(const fs::path& dir) {
  const fs::path path = dir / "runs" / "run_000001.dat";
  auto run = SortedRun::open(path);
  if (!run) return;
  auto bytes = run->map();
  FUZZ_CHECK(bytes.has_value() || run->entry_count() == 0);
  std::vector<IndexEntry> entries;
  for (std::uint64_t i = 0; i < run->entry_count(); ++i) {
    entries.push_back(entry_at(bytes->data() + kRunHeaderBytes + kEntryBytes * i));
  }
  auto order = [](const IndexEntry& a, const IndexEntry& b) {
    return a.position_hash != b.position_hash ? a.position_hash < b.position_hash : a.game_id < b.game_id;
  };
  const bool in_order = std::is_sorted(entries.begin(), entries.end(), order);
  std::vector<IndexEntry> rebuilt_entries = entries;
  std::stable_sort(rebuilt_entries.begin(), rebuilt_entries.end(), order);
  const fs::path rebuilt_path = dir / "runs" / "run_000002.dat";
  FUZZ_CHECK(write_run_file(rebuilt_path, rebuilt_entries).has_value());
  auto rebuilt = SortedRun::open(rebuilt_path);
  FUZZ_CHECK(rebuilt.has_value() && rebuilt->entry_count() == entries.size());

  std::set<std::uint64_t> probes;
  for (std::size_t i = 0; i < entries.size() && probes.size() < 32; ++i) {
    probes.insert(entries[i].position_hash);
    probes.insert(entries[i].position_hash + 1);
  }
  for (const std::uint64_t h : probes) {
    auto found = run->search(h);
    FUZZ_CHECK(found.has_value());
    for (const IndexEntry& e : *found) FUZZ_CHECK(e.position_hash == h);
    auto expected = rebuilt->search(h);
    FUZZ_CHECK(expected.has_value());
    std::vector<IndexEntry> all_of_h;
    for (const IndexEntry& e : entries) {
      if (e.position_hash == h) all_of_h.push_back(e);
    }
    FUZZ_CHECK(sorted_pairs(*expected) == sorted_pairs(all_of_h));
    if (in_order) FUZZ_CHECK(sorted_pairs(*found) == sorted_pairs(*expected));
  }
}

void check_offset_table(const fs::path& dir) {
  auto table = read_offset_table(dir / "tier1.offsets");
  if (!table) return;
  FUZZ_CHECK(write_offset_table(dir / "tier2.offsets", *table).has_value());
  auto again = read_offset_table(dir / "tier2.offsets");
  FUZZ_CHECK(again.has_value() && *again == *table);
}

void check_tombstones(const fs::path& dir) {
  auto tombstones = read_tombstones(dir);
  if (!tombstones) return;
  const fs::path other = dir / "other";
  fs::create_directories(other);
  FUZZ_CHECK(write_tombstones(other, *tombstones).has_value());
  auto again = read_tombstones(other);
  FUZZ_CHECK(again.has_value() && *again == *tombstones);
}

void check_tiers(const fs::path& dir) {
  auto tiers = TierReader::open(dir, false);
  if (!tiers) return;
  // The groups as the reader walks them, and whether they are in order.
  std::vector<std::pair<std::uint64_t, std::vector<PositionHit>>> positions;
  std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> pawns;
  (*tiers)->for_each_position([&](std::uint64_t key, const std::vector<PositionHit>& pairs) {
    positions.emplace_back(key, pairs);
  });
  (*tiers)->for_each_pawn_group([&](std::uint64_t key, const std::vector<std::uint64_t>& list) {
    pawns.emplace_back(key, list);
  });
  auto ascending = [](const auto& groups) {
    for (std::size_t i = 1; i < groups.size(); ++i) {
      if (groups[i - 1].first >= groups[i].first) return false;
    }
    return true;
  };
  const fs::path other = dir / "other";
  fs::create_directories(other);
  std::string tier1, tier2;
  OffsetTable offsets1, offsets2;
  for (const auto& [key, pairs] : positions) {
    offsets2.push_back({key, tier2.size()});
    append_tier2_group(tier2, key, pairs);
  }
  for (const auto& [key, list] : pawns) {
    offsets1.push_back({key, tier1.size()});
    append_tier1_group(tier1, key, list);
  }
  FUZZ_CHECK(write_file_synced(other / "tier1.idx", tier1).has_value());
  FUZZ_CHECK(write_file_synced(other / "tier2.idx", tier2).has_value());
  FUZZ_CHECK(write_offset_table(other / "tier1.offsets", offsets1).has_value());
  FUZZ_CHECK(write_offset_table(other / "tier2.offsets", offsets2).has_value());
  auto rebuilt = TierReader::open(other, true);
  FUZZ_CHECK(rebuilt.has_value());
  FUZZ_CHECK((*rebuilt)->tier1_groups() == pawns.size() && (*rebuilt)->tier2_groups() == positions.size());
  if (!ascending(positions) || !ascending(pawns)) return;
  std::size_t probes = 0;
  for (const auto& [pawn, list] : pawns) {
    if (++probes > 16) break;
    FUZZ_CHECK(sorted_pairs((*tiers)->search_pawn_structure(pawn)) ==
               sorted_pairs((*rebuilt)->search_pawn_structure(pawn)));
    for (std::size_t i = 0; i < list.size() && i < 8; ++i) {
      FUZZ_CHECK(sorted_pairs((*tiers)->search_position(list[i], pawn)) ==
                 sorted_pairs((*rebuilt)->search_position(list[i], pawn)));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  // In memory where the system offers it: every input writes and flushes files.
  static const fs::path dir = (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                               ("morvex-index-fuzz-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "runs");
  const unsigned char* body = data + 1;
  const std::size_t length = size - 1;
  switch (data[0] % 5) {
    case 0:
      write_bytes(dir / "runs" / "run_000001.dat", body, length);
      check_run(dir);
      break;
    case 1:
      write_bytes(dir / "tier1.offsets", body, length);
      check_offset_table(dir);
      break;
    case 2:
      write_bytes(dir / "tombstones.bin", body, length);
      check_tombstones(dir);
      break;
    case 3: {
      const std::size_t split = length < 2 ? 0 : std::min<std::size_t>(length - 2, body[0] | body[1] << 8);
      write_bytes(dir / "tier1.idx", body + 2 * (length >= 2), split);
      write_bytes(dir / "tier2.idx", body + 2 * (length >= 2) + split, length - 2 * (length >= 2) - split);
      check_tiers(dir);
      break;
    }
    case 4:
      write_bytes(dir / ".complete", body, length);
      (void)read_marker(dir / ".complete");
      break;
  }
  fs::remove_all(dir);
  return 0;
}
