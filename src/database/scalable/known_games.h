#pragma once
// The store's record of the games its imports have read: for each game read
// without a warning and kept (stored, or a duplicate of a stored game), the
// digest of its events as the PGN reader gave them (pgn/game_tape.h) and the
// duplicate key the game had (bloom_filter.h). An import that meets a digest
// it knows takes the key from here instead of replaying the game's moves;
// whether the game is a duplicate is still decided by the store's keys, so a
// game deleted since is imported again.
//
// The record only saves work: a missing or damaged file, or one written
// under other reading rules, is read as empty and written anew by the next
// import.
//
// File layout (little-endian): "MVXKNOWN", format version (4 bytes), 4 zero
// bytes, the reading rules' fingerprint (8), the entry count n (8), n
// entries of digest low, digest high and key (8 each) in increasing digest
// order, then the XXH3-64 checksum of every byte before it (8).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "database/scalable/bloom_filter.h"
#include "database/types/store_error.h"
#include "pgn/game_tape.h"

namespace morvex::database {

inline constexpr const char* kKnownGamesName = "known_games.bin";

struct KnownGame {
  pgn::GameDigest digest;
  std::uint64_t key = 0;
  bool operator==(const KnownGame&) const = default;
};

class KnownGames {
 public:
  // The record of `store_dir` when it is sound and was written under
  // `rules`; otherwise an empty record that needs writing (rewrite()).
  static KnownGames load(const std::filesystem::path& store_dir, std::uint64_t rules);

  // The key of the game with this digest, if known. Safe to call from
  // several threads at once.
  std::optional<std::uint64_t> find(const pgn::GameDigest& digest) const;
  bool empty() const { return entries_.empty(); }
  // The file was missing, damaged or of other rules: the next import writes
  // it even when it learns nothing.
  bool rewrite() const { return rewrite_; }

  // Writes the record of `store_dir`: the known games and `learned` whose
  // key `stored_keys` holds (the others' games are no longer stored), once
  // each.
  [[nodiscard]] std::expected<void, StoreError> save(const std::filesystem::path& store_dir, std::uint64_t rules,
                                                     std::vector<KnownGame> learned,
                                                     const BloomFilter& stored_keys) const;

 private:
  std::vector<KnownGame> entries_;  // increasing digest order, no digest twice
  // An open-addressing table over entries_: slot (digest.low + i) & mask
  // holds an entry's index + 1, 0 when free. Half the slots at most are used.
  std::vector<std::uint32_t> slots_;
  bool rewrite_ = true;
};

}  // namespace morvex::database
