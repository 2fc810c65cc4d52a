#pragma once
// The duplicate-game filter of an open store: a Bloom filter over the keys
// of its games (moves, white, black, date or "", result), in memory only and
// rebuilt from the `games` view at every open, the keys hashed by DuckDB's
// threads inside the scan.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/scalable/duckdb_engine.h"
#include "database/types/store_row.h"
#include "database/types/store_error.h"

namespace morvex::database {

// SipHash-1-3 with fixed keys over the five texts, each fed as its length
// (8 bytes, little-endian), its bytes and one 0xFF byte, so the borders
// between texts count: ("ab","c") and ("a","bc") hash apart. A game that
// starts from a set-up position has its FEN fed as a sixth text: the same
// moves from another start are another game.
std::uint64_t game_key_hash(std::string_view moves, std::string_view white, std::string_view black,
                            std::string_view date, std::string_view result,
                            std::optional<std::string_view> start_fen = std::nullopt);
// The set-up start that keys a game: the "FEN" member of its `opening_tags`
// column (empty or absent: none).
std::optional<std::string> key_start_fen(std::string_view opening_tags);
// The key over the six texts of kGameKeyArguments (the start read from the
// `opening_tags` text).
std::uint64_t game_key_hash_with_tags(std::string_view moves, std::string_view white, std::string_view black,
                                      std::string_view date, std::string_view result, std::string_view opening_tags);
// The key of a row (a missing date is the empty text; the start from its
// `opening_tags`).
std::uint64_t game_key_hash(const GameRow& game);

// The SQL name of game_key_hash over (moves, white, black, date, result,
// opening_tags); every argument a text, NULL given as the empty text (DuckDB
// answers NULL for a NULL argument without calling the function).
inline constexpr const char* kGameKeyFunction = "morvex_game_key";
// Its arguments over a games table or view.
inline constexpr const char* kGameKeyArguments =
    "moves, white, black, COALESCE(date, ''), result, COALESCE(opening_tags, '')";
// Makes kGameKeyFunction known to the engine's connection (once; later calls
// find it there).
[[nodiscard]] std::expected<void, StoreError> register_game_key_function(DuckDbEngine& engine);

class BloomFilter {
 public:
  static constexpr std::uint32_t kNumHashes = 7;
  static constexpr std::uint64_t kBitsPerGame = 10;
  static constexpr std::uint64_t kMinBits = 64;
  static constexpr std::uint64_t kMaxBits = 1ull << 30;
  static constexpr std::uint64_t kNewStoreGames = 10'000'000;    // filter of a created store
  static constexpr std::uint64_t kMinPopulateGames = 1'000'000;  // least capacity at open

  // Empty filter of 10 bits per expected game (saturating), clamped to
  // 64..2^30 bits and rounded up to whole 64-bit words.
  static BloomFilter create(std::uint64_t expected_games);

  // A filter over every game of the engine's `games` view: capacity 10 times
  // the count (at least 1,000,000), so the store can grow before the rate rises.
  // `game_count`, when given, receives the count of stored games the
  // filter was sized from (the open checks metadata.json against it);
  // `keys`, when given, the keys inserted, in the order read.
  [[nodiscard]] static std::expected<BloomFilter, StoreError> populate(DuckDbEngine& engine,
                                                                       std::uint64_t* game_count = nullptr,
                                                                       std::vector<std::uint64_t>* keys = nullptr);
  // The filter populate() makes for `game_count` stored games of these keys.
  static BloomFilter of_keys(std::uint64_t game_count, std::span<const std::uint64_t> keys);

  void insert(std::uint64_t hash);
  bool contains(std::uint64_t hash) const;

  std::uint64_t num_bits() const { return num_bits_; }
  std::uint32_t num_hashes() const { return kNumHashes; }
  std::size_t word_count() const { return words_.size(); }
  bool operator==(const BloomFilter&) const = default;

 private:
  explicit BloomFilter(std::uint64_t words) : words_(words, 0), num_bits_(words * 64) {}

  std::vector<std::uint64_t> words_;  // bit p is bit p % 64 of word p / 64
  std::uint64_t num_bits_ = 0;
};

}  // namespace morvex::database
