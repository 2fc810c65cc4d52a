#pragma once
// SipHash-1-3, fed incrementally: one compression round per 8-byte word and
// three finalisation rounds. Used for duplicate keys of games, where it only
// has to spread well and be the same within and across runs for one key pair.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvex::util {

class SipHash13 {
 public:
  SipHash13(std::uint64_t key0, std::uint64_t key1)
      : v0_(key0 ^ 0x736f6d6570736575ull),
        v1_(key1 ^ 0x646f72616e646f6dull),
        v2_(key0 ^ 0x6c7967656e657261ull),
        v3_(key1 ^ 0x7465646279746573ull) {}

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
  void write_bytes(std::string_view text) { write(text.data(), text.size()); }
  void write_byte(std::uint8_t byte) { write(&byte, 1); }
  // The number as eight little-endian bytes.
  void write_u64(std::uint64_t value) {
    unsigned char le[8];
    for (int k = 0; k < 8; ++k) le[k] = static_cast<unsigned char>(value >> (8 * k));
    write(le, 8);
  }
  void write_u32(std::uint32_t value) {
    unsigned char le[4];
    for (int k = 0; k < 4; ++k) le[k] = static_cast<unsigned char>(value >> (8 * k));
    write(le, 4);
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

}  // namespace morvex::util
