/*
 * Keeps the duplicate keys in one binary record, tied to the games files by a hash of their names,
 * sizes and change times. Saving appends the fields in the order that loading reads them by fixed
 * offset, so a layout change must be made on both sides, with a new format version. A record that
 * does not fit gives no keys rather than an error.
 */
#include "database/scalable/stored_keys.h"

#include <xxhash.h>

#include <string>
#include <string_view>

#include "database/scalable/checked_record.h"
#include "database/scalable/store_recovery.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "MVXKEYS1";
constexpr std::uint64_t kFormatVersion = 1;
// Five 8-byte fields: magic at 0, version at 8, signature at 16, games at 24, key count at 32.
constexpr std::size_t kHeaderBytes = 40;

}  // namespace

std::optional<std::uint64_t> games_files_signature(const fs::path& store_dir) {
  std::vector<fs::path> files = store_games_files(store_dir);
  std::error_code ec;
  if (fs::exists(store_dir / "deletions.parquet", ec)) files.push_back(store_dir / "deletions.parquet");
  // A missing deletions.parquet does not set ec; only a failed lookup does.
  if (ec) return std::nullopt;
  std::string facts;
  for (const fs::path& file : files) {
    const auto size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    const auto changed = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    facts += fs::relative(file, store_dir, ec).generic_string();
    if (ec) return std::nullopt;
    // The zero byte ends the name, so its characters cannot run into the size that follows.
    facts.push_back('\0');
    put_u64(facts, size);
    put_u64(facts, static_cast<std::uint64_t>(changed.time_since_epoch().count()));
  }
  return XXH3_64bits(facts.data(), facts.size());
}

std::optional<StoredKeys> load_stored_keys(const fs::path& store_dir, std::uint64_t signature) {
  const std::optional<std::string> read = read_checked_record(store_dir / kGameKeysName, kMagic, kHeaderBytes);
  if (!read) return std::nullopt;
  const std::string_view bytes = *read;
  const std::size_t body = bytes.size();
  if (get_u64(bytes, 8) != kFormatVersion || get_u64(bytes, 16) != signature) return std::nullopt;
  const std::uint64_t count = get_u64(bytes, 32);
  // Checked before the resize, so a wrong count cannot ask for a huge allocation. A body of 64
  // bytes must state (64 - 40) / 8 = 3 keys.
  if ((body - kHeaderBytes) % 8 != 0 || count != (body - kHeaderBytes) / 8) return std::nullopt;
  StoredKeys stored;
  stored.games = get_u64(bytes, 24);
  stored.keys.resize(count);
  for (std::size_t i = 0; i < count; ++i) stored.keys[i] = get_u64(bytes, kHeaderBytes + 8 * i);
  return stored;
}

std::expected<void, StoreError> save_stored_keys(const fs::path& store_dir, std::uint64_t signature,
                                                 const StoredKeys& keys) {
  std::string bytes;
  // The last 8 bytes leave room for the checksum.
  bytes.reserve(kHeaderBytes + 8 * keys.keys.size() + 8);
  bytes += kMagic;
  put_u64(bytes, kFormatVersion);
  put_u64(bytes, signature);
  put_u64(bytes, keys.games);
  put_u64(bytes, keys.keys.size());
  for (std::uint64_t key : keys.keys) put_u64(bytes, key);
  return write_checked_record(store_dir / kGameKeysName, std::move(bytes));
}

}  // namespace morvex::database
