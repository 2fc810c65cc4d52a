/*
 * Reads and writes the small records that tell whether the position index fits the current hashing
 * and how far a rebuild has come. A rebuild is marked by set_reindex_in_progress, advanced by
 * set_reindex_progress and ended by clear_reindex_state; read_migration_metadata turns what is
 * stored into one state. Store errors are passed on to the caller, and a version or progress value
 * of the wrong length is reported as corruption.
 */
#include "database/kv/migration_state.h"

namespace morvex::database::kv {
namespace {

// These names are stored in the database: after renaming one, values written earlier would read as
// absent.
constexpr std::string_view kHashVersion = "hash_version";
constexpr std::string_view kInProgress = "reindex_in_progress";
constexpr std::string_view kProgress = "reindex_progress";

// Writes the highest byte first: 258 with width 4 becomes the bytes 0, 0, 1, 2. Bits above the
// width are dropped.
std::string big_endian(std::uint64_t value, std::size_t width) {
  std::string out(width, '\0');
  for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<char>(value >> (8 * (width - 1 - i)));
  return out;
}

std::uint64_t read_big_endian(const std::string& bytes) {
  std::uint64_t v = 0;
  // The cast to an unsigned byte matters where char is signed: 0x80 would otherwise extend to a
  // negative number and set all the higher bits of v.
  for (char c : bytes) v = (v << 8) | static_cast<std::uint8_t>(c);
  return v;
}

}  // namespace

std::expected<std::uint32_t, StorageError> read_hash_version(const GameStore& store) {
  auto value = store.get(Tree::Migration, kHashVersion);
  if (!value) return std::unexpected(value.error());
  // Absence is not an error: version 0 differs from the current one, so such a database is classed
  // as outdated unless a rebuild is running.
  if (!*value) return 0;
  if ((*value)->size() != 4) return std::unexpected(StorageError::corruption("Invalid hash_version format"));
  return static_cast<std::uint32_t>(read_big_endian(**value));
}

std::expected<void, StorageError> write_hash_version(GameStore& store, std::uint32_t version) {
  return store.put(Tree::Migration, kHashVersion, big_endian(version, 4));
}

std::expected<void, StorageError> set_reindex_in_progress(GameStore& store) {
  return store.put(Tree::Migration, kInProgress, std::string(1, '\x01'));
}

std::expected<void, StorageError> set_reindex_progress(GameStore& store, std::uint64_t game_id) {
  return store.put(Tree::Migration, kProgress, big_endian(game_id, 8));
}

std::expected<void, StorageError> clear_reindex_state(GameStore& store) {
  // The marker goes first because it alone decides whether a rebuild is running. If the second
  // removal fails, the leftover progress is not read while the marker is absent.
  if (auto removed = store.remove(Tree::Migration, kInProgress); !removed) return removed;
  return store.remove(Tree::Migration, kProgress);
}

std::expected<MigrationState, StorageError> read_migration_metadata(const GameStore& store) {
  auto in_progress = store.get(Tree::Migration, kInProgress);
  if (!in_progress) return std::unexpected(in_progress.error());
  auto version = read_hash_version(store);
  if (!version) return std::unexpected(version.error());
  MigrationState state;
  state.stored_version = *version;
  // A present marker outranks the version, so even a database already at the current version
  // reports InProgress.
  if (*in_progress) {
    state.kind = MigrationState::Kind::InProgress;
    auto progress = store.get(Tree::Migration, kProgress);
    if (!progress) return std::unexpected(progress.error());
    // Without a stored progress the optional stays empty, which differs from a progress of game id
    // 0.
    if (*progress) {
      if ((*progress)->size() != 8) return std::unexpected(StorageError::corruption("Invalid reindex progress format"));
      state.progress = read_big_endian(**progress);
    }
    return state;
  }
  // Tests for equality, so a version above the current one counts as Outdated too.
  state.kind = *version == kCurrentHashVersion ? MigrationState::Kind::UpToDate : MigrationState::Kind::Outdated;
  return state;
}

std::expected<std::vector<std::uint64_t>, StorageError> read_unindexed_games(const GameStore& store) {
  auto value = store.get(Tree::Migration, kUnindexedGamesKey);
  if (!value) return std::unexpected(value.error());
  std::vector<std::uint64_t> ids;
  if (!*value) return ids;
  const std::string& bytes = **value;
  // Steps through whole ids only: 20 bytes give the ids at offsets 0 and 8, and the last 4 bytes
  // are left out.
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) ids.push_back(read_big_endian(bytes.substr(at, 8)));
  return ids;
}

std::expected<void, StorageError> clear_unindexed_games(GameStore& store) {
  auto value = store.get(Tree::Migration, kUnindexedGamesKey);
  if (!value) return std::unexpected(value.error());
  if (!*value) return {};
  return store.remove(Tree::Migration, kUnindexedGamesKey);
}

}  // namespace morvex::database::kv
