#include "database/scalable/bloom_filter.h"

#include <algorithm>
#include <bit>

namespace morvex::database {
namespace {

// Fixed keys: the filter lives in memory only, so values need to agree
// within one run, not across versions.
constexpr std::uint64_t kKey0 = 0x6d6f727665782d62ull;  // "morvex-b"
constexpr std::uint64_t kKey1 = 0x6c6f6f6d2d6b6579ull;  // "loom-key"

class SipHash13 {
 public:
  SipHash13() {
    v0_ = kKey0 ^ 0x736f6d6570736575ull;
    v1_ = kKey1 ^ 0x646f72616e646f6dull;
    v2_ = kKey0 ^ 0x6c7967656e657261ull;
    v3_ = kKey1 ^ 0x7465646279746573ull;
  }

  void write(const void* data, std::size_t size) {
    auto bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * tail_len_);
      if (++tail_len_ == 8) {
        compress(tail_);
        tail_ = 0;
        tail_len_ = 0;
      }
    }
    length_ += size;
  }

  void write_text(std::string_view text) {
    std::uint64_t size = text.size();
    unsigned char le[8];
    for (int k = 0; k < 8; ++k) le[k] = static_cast<unsigned char>(size >> (8 * k));
    write(le, 8);
    write(text.data(), text.size());
    const unsigned char border = 0xFF;
    write(&border, 1);
  }

  std::uint64_t finish() {
    std::uint64_t last = tail_ | (static_cast<std::uint64_t>(length_ & 0xFF) << 56);
    compress(last);
    v2_ ^= 0xFF;
    for (int k = 0; k < 3; ++k) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_; v1_ = std::rotl(v1_, 13); v1_ ^= v0_; v0_ = std::rotl(v0_, 32);
    v2_ += v3_; v3_ = std::rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = std::rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = std::rotl(v1_, 17); v1_ ^= v2_; v2_ = std::rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  unsigned tail_len_ = 0;
  std::uint64_t length_ = 0;
};

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return UINT64_MAX;
  return product;
}

}  // namespace

std::uint64_t game_key_hash(std::string_view moves, std::string_view white, std::string_view black,
                            std::string_view date, std::string_view result) {
  SipHash13 hasher;
  hasher.write_text(moves);
  hasher.write_text(white);
  hasher.write_text(black);
  hasher.write_text(date);
  hasher.write_text(result);
  return hasher.finish();
}

std::uint64_t game_key_hash(const GameRow& game) {
  return game_key_hash(game.moves, game.white, game.black, game.date ? std::string_view(*game.date) : "",
                       game.result);
}

BloomFilter BloomFilter::create(std::uint64_t expected_games) {
  std::uint64_t bits = std::clamp(saturating_mul(expected_games, kBitsPerGame), kMinBits, kMaxBits);
  return BloomFilter((bits + 63) / 64);
}

std::expected<BloomFilter, StoreError> BloomFilter::populate(DuckDbEngine& engine) {
  auto count = engine.query_count("SELECT COUNT(*) FROM games");
  if (!count) return std::unexpected(count.error());
  if (*count <= 0) return create(kMinPopulateGames);
  BloomFilter filter = create(std::max(saturating_mul(static_cast<std::uint64_t>(*count), 10), kMinPopulateGames));
  auto rows = engine.query_rows("SELECT moves, white, black, COALESCE(date, '') AS date, result FROM games");
  if (!rows) return std::unexpected(rows.error());
  for (const SqlRow& row : *rows) {
    auto text = [&](std::size_t k) -> std::string_view {
      return k < row.size() && row[k].kind == SqlValue::Kind::Text ? std::string_view(row[k].text) : "";
    };
    filter.insert(game_key_hash(text(0), text(1), text(2), text(3), text(4)));
  }
  return filter;
}

void BloomFilter::insert(std::uint64_t hash) {
  std::uint64_t h1 = hash & 0xFFFFFFFFull;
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
    if ((words_[bit / 64] & (1ull << (bit % 64))) == 0) return false;
  }
  return true;
}

}  // namespace morvex::database
