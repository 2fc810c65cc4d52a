#include "util/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvex::util {
namespace {

// Length of the well-formed sequence starting at `i`, or 0 when it is not
// well-formed; `bad` then receives the length of its maximal subpart (at
// least 1). The ranges are those of the Unicode table of well-formed byte
// sequences: the second byte narrows after E0, ED, F0 and F4.
std::size_t sequence_length(const unsigned char* p, std::size_t n, std::size_t i, std::size_t& bad) {
  unsigned char lead = p[i];
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    bad = 1;  // 80..C1 and F5..FF never start a sequence
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= n) break;
    unsigned char c = p[i + k];
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
  }
  if (k > need) return need + 1;
  bad = k;
  return 0;
}

// Index of the first byte at or after `i` that is not ASCII, or n.
std::size_t skip_ascii(const unsigned char* p, std::size_t n, std::size_t i) {
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t i = skip_ascii(p, n, 0);
  while (i < n) {
    std::size_t bad = 0;
    std::size_t len = sequence_length(p, n, i, bad);
    if (len == 0) return false;
    i = skip_ascii(p, n, i + len);
  }
  return true;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t i = skip_ascii(p, n, 0);
  if (i == n) {
    out.append(bytes);
    return;
  }
  std::size_t start = 0;  // first byte not yet copied
  while (i < n) {
    std::size_t bad = 0;
    std::size_t len = sequence_length(p, n, i, bad);
    if (len == 0) {
      out.append(bytes.data() + start, i - start);
      out.append(kReplacementCharacter);
      i += bad;
      start = i;
    } else {
      i += len;
    }
    i = skip_ascii(p, n, i);
  }
  out.append(bytes.data() + start, n - start);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  append_utf8_lossy(out, bytes);
  return out;
}

void assign_utf8_lossy(std::string& out, std::string_view bytes) {
  out.clear();
  append_utf8_lossy(out, bytes);
}

}  // namespace morvex::util
