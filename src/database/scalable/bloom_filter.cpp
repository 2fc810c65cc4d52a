/*
 * Derives a 64-bit key from a game's texts and keeps such keys in a Bloom filter, which can rule a
 * game out but never prove it present. One hash routine serves both single rows and a scalar
 * function registered with DuckDB, so keys made inside a scan equal those made from a row.
 * Populating a filter counts the games, sizes the bit array, registers the function and then
 * inserts each key that the scan returns. Text order, the empty text for a missing date and the
 * FEN rule must stay the same on both paths, or stored games would be missed.
 */
#include "database/scalable/bloom_filter.h"

#include <algorithm>
#include <bit>

#include "database/columns/opening_fields.h"
#include "util/siphash.h"


namespace morvex::database {
namespace {

// Fixed keys: the filter lives in memory only, so values need to agree
// within one run, not across versions.
constexpr std::uint64_t kKey0 = 0x6d6f727665782d62ull;  // "morvex-b"
constexpr std::uint64_t kKey1 = 0x6c6f6f6d2d6b6579ull;  // "loom-key"

// SipHash-1-3 under the filter's keys, with each text fed as its length
// (u64), its bytes and a 0xFF border.
class SipHash13 {
 public:
  void write_text(std::string_view text) {
    hasher_.write_u64(text.size());
    hasher_.write_bytes(text);
    hasher_.write_byte(0xFF);
  }
  std::uint64_t finish() { return hasher_.finish(); }

 private:
  util::SipHash13 hasher_{kKey0, kKey1};
};

// Pins an overflowing product to UINT64_MAX, which create() then clamps to kMaxBits; a wrapped
// product could yield a tiny filter instead.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return UINT64_MAX;
  return product;
}

}  // namespace

std::uint64_t game_key_hash(std::string_view moves, std::string_view white, std::string_view black,
                            std::string_view date, std::string_view result, std::optional<std::string_view> start_fen) {
  SipHash13 hasher;
  hasher.write_text(moves);
  hasher.write_text(white);
  hasher.write_text(black);
  hasher.write_text(date);
  hasher.write_text(result);
  // An absent start feeds nothing, while an empty but present one would still feed a length and a
  // border and so give another key.
  if (start_fen) hasher.write_text(*start_fen);
  return hasher.finish();
}

std::optional<std::string> key_start_fen(std::string_view opening_tags) {
  // Most games have no opening tags, and most that have them no start.
  if (opening_tags.find("\"FEN\"") == std::string_view::npos) return std::nullopt;
  // The search above is only a cheap filter: a match may sit elsewhere in the text, so the parsed
  // fields decide whether there is a start.
  return OpeningFields::from_json(opening_tags).start_fen;
}

std::uint64_t game_key_hash_with_tags(std::string_view moves, std::string_view white, std::string_view black,
                                      std::string_view date, std::string_view result, std::string_view opening_tags) {
  const std::optional<std::string> start = key_start_fen(opening_tags);
  // The view points into start, which lives until the hash has been computed.
  return game_key_hash(moves, white, black, date, result,
                       start ? std::optional<std::string_view>(*start) : std::nullopt);
}

std::uint64_t game_key_hash(const GameRow& game) {
  return game_key_hash_with_tags(game.moves, game.white, game.black, game.date ? std::string_view(*game.date) : "",
                                 game.result, game.opening_tags ? std::string_view(*game.opening_tags) : "");
}

namespace {

// game_key_hash over rows of six texts, for DuckDB's worker threads. The
// inputs come flat; NULL rows never reach it (DuckDB answers NULL itself),
// so the validity masks are read only to be safe.
void game_key_rows(duckdb_function_info, duckdb_data_chunk input, duckdb_vector output) {
  const std::size_t rows = duckdb_data_chunk_get_size(input);
  duckdb_string_t* columns[6];
  std::uint64_t* validity[6];
  // The column order is that of kGameKeyArguments; swapping two would change the keys without any
  // error.
  for (idx_t k = 0; k < 6; ++k) {
    duckdb_vector vector = duckdb_data_chunk_get_vector(input, k);
    columns[k] = static_cast<duckdb_string_t*>(duckdb_vector_get_data(vector));
    validity[k] = duckdb_vector_get_validity(vector);
  }
  auto* out = static_cast<std::uint64_t*>(duckdb_vector_get_data(output));
  auto text = [&](std::size_t k, std::size_t r) -> std::string_view {
    // A null mask means that every row of the column is valid.
    if (validity[k] && !duckdb_validity_row_is_valid(validity[k], r)) return {};
    // Short strings are stored inside the cell itself, so the view must point into the vector's
    // own cell; a local copy would leave it dangling.
    duckdb_string_t* cell = &columns[k][r];
    return {duckdb_string_t_data(cell), duckdb_string_t_length(*cell)};
  };
  for (std::size_t r = 0; r < rows; ++r) {
    out[r] = game_key_hash_with_tags(text(0, r), text(1, r), text(2, r), text(3, r), text(4, r), text(5, r));
  }
}

}  // namespace

BloomFilter BloomFilter::create(std::uint64_t expected_games) {
  // 50 expected games ask for 500 bits, which become 8 words or 512 bits. The clamp comes first,
  // and as both limits are multiples of 64, rounding up cannot pass kMaxBits.
  std::uint64_t bits = std::clamp(saturating_mul(expected_games, kBitsPerGame), kMinBits, kMaxBits);
  return BloomFilter((bits + 63) / 64);
}

BloomFilter BloomFilter::of_keys(std::uint64_t game_count, std::span<const std::uint64_t> keys) {
  if (game_count == 0) return create(kMinPopulateGames);
  // Sized from game_count, not from the number of keys. 50,000 games give 500,000, raised to
  // 1,000,000 and so 10,000,000 bits; 250,000 games give a capacity of 2,500,000 and 25,000,000
  // bits.
  BloomFilter filter = create(std::max(saturating_mul(game_count, 10), kMinPopulateGames));
  for (std::uint64_t key : keys) filter.insert(key);
  return filter;
}

std::expected<BloomFilter, StoreError> BloomFilter::populate(DuckDbEngine& engine, std::uint64_t* game_count,
                                                             std::vector<std::uint64_t>* keys) {
  auto count = engine.query_count("SELECT COUNT(*) FROM games");
  if (!count) return std::unexpected(count.error());
  // Set before the early return, so an empty store also reports its count.
  if (game_count) *game_count = *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
  if (*count <= 0) return create(kMinPopulateGames);
  BloomFilter filter = create(std::max(saturating_mul(static_cast<std::uint64_t>(*count), 10), kMinPopulateGames));
  if (keys) keys->reserve(static_cast<std::uint64_t>(*count));
  // Must come before the query below, which calls the function by name.
  if (auto registered = register_game_key_function(engine); !registered) return std::unexpected(registered.error());
  // The keys are hashed inside the scan on DuckDB's threads: only 8 bytes a
  // game come back, never the games' texts.
  auto result = engine.connection().query(std::string("SELECT ") + kGameKeyFunction + "(" + kGameKeyArguments +
                                          ") FROM games");
  if (!result) return std::unexpected(StoreError::duckdb("Query execution failed: " + result.error().message));
  while (auto chunk = result->next_chunk()) {
    const std::size_t rows = chunk->size();
    if (rows == 0) break;
    duckdb_vector column = chunk->column(0);
    const auto* hashes = static_cast<const std::uint64_t*>(duckdb_vector_get_data(column));
    std::uint64_t* validity = duckdb_vector_get_validity(column);
    for (std::size_t r = 0; r < rows; ++r) {
      // A NULL in moves, white, black or result makes the key NULL. Such a game is counted but not
      // inserted, so keys can end up shorter than game_count.
      if (validity && !duckdb_validity_row_is_valid(validity, r)) continue;
      filter.insert(hashes[r]);
      if (keys) keys->push_back(hashes[r]);
    }
  }
  return filter;
}

std::expected<void, StoreError> register_game_key_function(DuckDbEngine& engine) {
  auto present = engine.query_count(std::string("SELECT COUNT(*) FROM duckdb_functions() WHERE function_name = '") +
                                    kGameKeyFunction + "'");
  if (!present) return std::unexpected(present.error());
  // Makes repeated calls harmless: a name already present is not registered again.
  if (*present > 0) return {};
  const duckdb_type texts[] = {DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR,
                               DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR, DUCKDB_TYPE_VARCHAR};
  auto registered =
      engine.connection().register_scalar_function(kGameKeyFunction, texts, DUCKDB_TYPE_UBIGINT, game_key_rows);
  if (!registered) return std::unexpected(StoreError::duckdb(registered.error().message));
  return {};
}

void BloomFilter::insert(std::uint64_t hash) {
  std::uint64_t h1 = hash & 0xFFFFFFFFull;
  // The two halves of the hash stand in for seven hash functions, bit i being h1 + i * h2. With h1
  // = 5, h2 = 3 and 64 bits, the bits are 5, 8, 11, 14, 17, 20 and 23. The sum stays below 2^35,
  // so it cannot overflow.
  std::uint64_t h2 = hash >> 32;
  for (std::uint64_t i = 0; i < kNumHashes; ++i) {
    std::uint64_t bit = (h1 + i * h2) % num_bits_;
    words_[bit / 64] |= 1ull << (bit % 64);
  }
}

bool BloomFilter::contains(std::uint64_t hash) const {
  std::uint64_t h1 = hash & 0xFFFFFFFFull;
  std::uint64_t h2 = hash >> 32;
  for (std::uint64_t i = 0; i < kNumHashes; ++i) {
    std::uint64_t bit = (h1 + i * h2) % num_bits_;
    // One clear bit proves the key was never inserted, as bits are never cleared. The positions
    // must be computed exactly as in insert(), or inserted keys would be reported absent.
    if ((words_[bit / 64] & (1ull << (bit % 64))) == 0) return false;
  }
  // All seven bits may have been set by other keys, so true means only that the key is possibly
  // present.
  return true;
}

}  // namespace morvex::database
