#pragma once
// The keys of the tree "migration_metadata": which position hashing the index
// was built with, and the state of a running (resumable) index rebuild.
//   "hash_version"        big-endian u32; absent reads as 0; current is 2
//   "reindex_in_progress" one byte 0x01; only its presence counts
//   "reindex_progress"    big-endian u64: last game id indexed by the rebuild
//   "unindexed_games"     big-endian u64 ids of games to index again (written
//                         by the store with the games' changes: game_store.h)

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "database/kv/game_store.h"

namespace morvex::database::kv {

inline constexpr std::uint32_t kCurrentHashVersion = 2;

struct MigrationState {
  enum class Kind : std::uint8_t { UpToDate, Outdated, InProgress };
  Kind kind = Kind::UpToDate;
  std::uint32_t stored_version = 0;          // Outdated
  std::optional<std::uint64_t> progress;     // InProgress
};

[[nodiscard]] std::expected<std::uint32_t, StorageError> read_hash_version(const GameStore& store);
[[nodiscard]] std::expected<void, StorageError> write_hash_version(GameStore& store, std::uint32_t version);
[[nodiscard]] std::expected<void, StorageError> set_reindex_in_progress(GameStore& store);
[[nodiscard]] std::expected<void, StorageError> set_reindex_progress(GameStore& store, std::uint64_t game_id);
// Removes "reindex_in_progress", then "reindex_progress".
[[nodiscard]] std::expected<void, StorageError> clear_reindex_state(GameStore& store);
[[nodiscard]] std::expected<MigrationState, StorageError> read_migration_metadata(const GameStore& store);
// The ids under "unindexed_games", in order; empty when the key is absent.
// Bytes after the last whole id are ignored.
[[nodiscard]] std::expected<std::vector<std::uint64_t>, StorageError> read_unindexed_games(const GameStore& store);
// Removes "unindexed_games" when present (no write otherwise).
[[nodiscard]] std::expected<void, StorageError> clear_unindexed_games(GameStore& store);

}  // namespace morvex::database::kv
