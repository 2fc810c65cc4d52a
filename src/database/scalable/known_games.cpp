/*
 * Turns a checked binary file into sorted entries plus a hash table over their digests, answers
 * lookups from that table, and writes the merged entries back in the same layout. Loading checks
 * the header, size and order before it builds the table; a rejected file gives an object with no
 * entries that asks to be rewritten. Saving leaves the object as it was, so lookups keep answering
 * from what was loaded.
 */
#include "database/scalable/known_games.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "database/scalable/checked_record.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "MVXKNOWN";
constexpr std::uint64_t kFormatVersion = 1;
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kEntryBytes = 24;

bool digest_less(const KnownGame& a, const KnownGame& b) { return a.digest < b.digest; }

}  // namespace

KnownGames KnownGames::load(const fs::path& store_dir, std::uint64_t rules) {
  KnownGames known;
  const std::optional<std::string> read = read_checked_record(store_dir / kKnownGamesName, kMagic, kHeaderBytes);
  if (!read) return known;
  const std::string_view bytes = *read;
  const std::size_t body = bytes.size();
  // The 4-byte version and the 4 zero bytes after it are read as one 64-bit number.
  if (get_u64(bytes, 8) != kFormatVersion || get_u64(bytes, 16) != rules) return known;
  const std::uint64_t count = get_u64(bytes, 24);
  // The size must fit the count exactly: 3 entries need 32 + 3 * 24 = 104 bytes.
  if (count != (body - kHeaderBytes) / kEntryBytes || (body - kHeaderBytes) % kEntryBytes != 0) return known;
  if (count >= std::numeric_limits<std::uint32_t>::max() / 2) return known;  // slots hold 32-bit indices
  known.entries_.reserve(count);
  for (std::size_t at = kHeaderBytes; at < body; at += kEntryBytes) {
    KnownGame game{pgn::GameDigest{get_u64(bytes, at), get_u64(bytes, at + 8)}, get_u64(bytes, at + 16)};
    // Written in increasing digest order: a file out of order is not this program's.
    if (!known.entries_.empty() && !(known.entries_.back().digest < game.digest)) {
      // Entries already read are dropped too, so no partial record is used.
      known.entries_.clear();
      return known;
    }
    known.entries_.push_back(game);
  }
  // A digest is well mixed: its low bits place it.
  std::size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  // 8 entries get 16 slots, 9 get 32, so a free slot always remains to end a probe.
  known.slots_.assign(slots, 0);
  const std::uint64_t mask = slots - 1;
  for (std::size_t i = 0; i < known.entries_.size(); ++i) {
    // Probing wraps: with 16 slots, a low half of 31 starts at slot 15 and goes on to slot 0.
    std::uint64_t at = known.entries_[i].digest.low & mask;
    while (known.slots_[at] != 0) at = (at + 1) & mask;
    known.slots_[at] = static_cast<std::uint32_t>(i + 1);
  }
  known.rewrite_ = false;
  return known;
}

std::optional<std::uint64_t> KnownGames::find(const pgn::GameDigest& digest) const {
  // Without slots the mask below would wrap around to all ones and index an empty vector.
  if (slots_.empty()) return std::nullopt;
  const std::uint64_t mask = slots_.size() - 1;
  for (std::uint64_t at = digest.low & mask; slots_[at] != 0; at = (at + 1) & mask) {
    const KnownGame& game = entries_[slots_[at] - 1];
    if (game.digest == digest) return game.key;
  }
  return std::nullopt;
}

std::expected<void, StoreError> KnownGames::save(const fs::path& store_dir, std::uint64_t rules,
                                                 std::vector<KnownGame> learned,
                                                 const BloomFilter& stored_keys) const {
  // A Bloom filter can hold a key by chance, so an entry of a deleted game may stay.
  std::erase_if(learned, [&](const KnownGame& game) { return !stored_keys.contains(game.key); });
  for (const KnownGame& game : entries_) {
    if (stored_keys.contains(game.key)) learned.push_back(game);
  }
  std::sort(learned.begin(), learned.end(), digest_less);
  // Loading demands strictly increasing digests: one repeat would make it reject the whole file.
  learned.erase(std::unique(learned.begin(), learned.end(),
                            [](const KnownGame& a, const KnownGame& b) { return a.digest == b.digest; }),
                learned.end());

  std::string bytes;
  bytes.reserve(kHeaderBytes + learned.size() * kEntryBytes + 8);
  bytes += kMagic;
  put_u64(bytes, kFormatVersion);
  put_u64(bytes, rules);
  put_u64(bytes, learned.size());
  for (const KnownGame& game : learned) {
    put_u64(bytes, game.digest.low);
    put_u64(bytes, game.digest.high);
    put_u64(bytes, game.key);
  }
  return write_checked_record(store_dir / kKnownGamesName, std::move(bytes));
}

}  // namespace morvex::database
