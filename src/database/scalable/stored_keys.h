#pragma once
// The duplicate keys of a store's games as an open last read them
// (game_keys.bin), so that the next open fills the duplicate filter without
// reading every game's moves again.
//
// The record names the files it was read from by a signature: the name,
// size and time of last change of every games file (main and delta) and of
// deletions.parquet. Whatever changes the games, an import, an added,
// replaced or deleted game, a compaction or a migration, writes or removes
// such a file, and the record no longer matches: the open reads the games
// again and writes the record anew. A damaged record is read as none.
//
// Layout (little-endian): "MVXKEYS1", format version (8 bytes), signature
// (8), the count of stored games (8), the count n of keys (8), n keys (8
// each), then the XXH3-64 checksum of every byte before it (8).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "database/types/store_error.h"

namespace morvex::database {

inline constexpr const char* kGameKeysName = "game_keys.bin";

struct StoredKeys {
  std::uint64_t games = 0;            // rows of the games view
  std::vector<std::uint64_t> keys;    // their keys, in the order read
};

// The signature of the files the games view reads now; none when one of
// them cannot be looked at.
std::optional<std::uint64_t> games_files_signature(const std::filesystem::path& store_dir);

// The record of `store_dir` when it is sound and was read from the files
// of `signature`.
std::optional<StoredKeys> load_stored_keys(const std::filesystem::path& store_dir, std::uint64_t signature);

// Replaces the record. A failure only costs the next open a read of the games.
[[nodiscard]] std::expected<void, StoreError> save_stored_keys(const std::filesystem::path& store_dir,
                                                               std::uint64_t signature, const StoredKeys& keys);

}  // namespace morvex::database
