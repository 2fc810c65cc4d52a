#include "pgn/pgn_lexer.h"

#include <array>
#include <cstring>

namespace morvex::pgn {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Byte classes; one table lookup per byte in the hot loops.
enum : std::uint8_t {
  kBlank = 1,     // space, tab
  kLineEnd = 2,   // CR, LF
  kSanByte = 4,   // bytes that may form a SAN token
  kWordByte = 8,  // bytes of a skipped word: A-Z and i-z but B K N O Q R X x
  kDigit = 16,
};

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  t[' '] |= kBlank;
  t['\t'] |= kBlank;
  t['\r'] |= kLineEnd;
  t['\n'] |= kLineEnd;
  for (char c : std::string_view("!#+-=?BKNOQRXx")) t[static_cast<unsigned char>(c)] |= kSanByte;
  for (char c = '1'; c <= '8'; ++c) t[static_cast<unsigned char>(c)] |= kSanByte;
  for (char c = 'a'; c <= 'h'; ++c) t[static_cast<unsigned char>(c)] |= kSanByte;
  for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned char>(c)] |= kWordByte;
  for (char c = 'i'; c <= 'z'; ++c) t[static_cast<unsigned char>(c)] |= kWordByte;
  for (char c : std::string_view("BKNOQRXx")) t[static_cast<unsigned char>(c)] &= ~kWordByte;
  for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] |= kDigit;
  return t;
}

constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

inline std::uint8_t byte_class(char c) { return kClasses[static_cast<unsigned char>(c)]; }
inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

PgnToken simple(PgnToken::Kind kind) {
  PgnToken t;
  t.kind = kind;
  return t;
}

}  // namespace

PgnLexer::PgnLexer(std::string_view data) : data_(data) {
  if (data_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
}

void PgnLexer::consume_line_end() {
  if (data_[pos_] == '\r' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '\n') {
    pos_ += 2;
  } else {
    pos_ += 1;
  }
}

void PgnLexer::consume_blank_lines() {
  const std::size_t n = data_.size();
  while (pos_ < n) {
    std::size_t j = pos_;
    while (j < n && (byte_class(data_[j]) & kBlank)) ++j;
    if (j < n && !(byte_class(data_[j]) & kLineEnd)) return;  // the next line holds something
    pos_ = j;
    if (pos_ < n) consume_line_end();
  }
}

bool PgnLexer::match_result_token(PgnToken& token) {
  const std::size_t n = data_.size();
  const std::size_t left = n - pos_;
  std::string_view rest = data_.substr(pos_);
  std::size_t len = 0;
  if (left >= 3 && (rest.starts_with("1-0") || rest.starts_with("0-1"))) {
    len = 3;
  } else if (left >= 7 && rest.starts_with("1/2-1/2")) {
    len = 7;
  } else if (rest[0] == '*' && (left == 1 || (byte_class(rest[1]) & (kBlank | kLineEnd)))) {
    len = 1;
  } else {
    return false;
  }
  token = simple(PgnToken::Kind::Result);
  token.text = rest.substr(0, len);
  pos_ += len;
  at_line_start_ = false;
  return true;
}

PgnToken PgnLexer::read_tag_pair() {
  const std::size_t n = data_.size();
  const char* d = data_.data();
  ++pos_;  // "["
  while (pos_ < n && (byte_class(d[pos_]) & kBlank)) ++pos_;
  std::size_t name_start = pos_;
  while (pos_ < n) {
    char c = d[pos_];
    if ((byte_class(c) & (kBlank | kLineEnd)) || c == '"' || c == ']') break;
    ++pos_;
  }
  PgnToken token = simple(PgnToken::Kind::TagPair);
  token.text = data_.substr(name_start, pos_ - name_start);
  while (pos_ < n && (byte_class(d[pos_]) & kBlank)) ++pos_;
  if (pos_ < n && d[pos_] == '"') {
    ++pos_;
    std::size_t value_start = pos_;
    std::size_t j = pos_;
    while (j < n && d[j] != '"') j += (d[j] == '\\') ? 2 : 1;
    if (j > n) j = n;  // a backslash as the last byte
    token.value = data_.substr(value_start, j - value_start);
    pos_ = j < n ? j + 1 : n;
  }
  while (pos_ < n) {
    char c = d[pos_];
    if (byte_class(c) & kLineEnd) break;
    ++pos_;
    if (c == ']') break;
  }
  while (pos_ < n && (byte_class(d[pos_]) & kBlank)) ++pos_;
  if (pos_ < n && (byte_class(d[pos_]) & kLineEnd)) consume_line_end();
  at_line_start_ = true;
  return token;
}

PgnToken PgnLexer::next_token() {
  const std::size_t n = data_.size();
  const char* d = data_.data();
  while (pos_ < n) {
    const char c = d[pos_];
    const std::uint8_t cls = byte_class(c);
    if (cls & kBlank) {
      ++pos_;
      continue;
    }
    if (cls & kLineEnd) {
      consume_line_end();
      bool was_at_line_start = at_line_start_;
      at_line_start_ = true;
      if (!was_at_line_start) continue;
      consume_blank_lines();
      return simple(PgnToken::Kind::BlankLine);
    }
    if (cls & kSanByte) {
      // Letters of the SAN set and "-" start a move; the other SAN bytes
      // ("!", "?", "+", "=", "#", digits) do not, and are handled below.
      if (is_letter(c) || c == '-') {
        std::size_t start = pos_;
        while (pos_ < n && (byte_class(d[pos_]) & kSanByte)) ++pos_;
        at_line_start_ = false;
        PgnToken token = simple(PgnToken::Kind::San);
        token.text = data_.substr(start, pos_ - start);
        return token;
      }
    } else if (cls & kWordByte) {
      while (pos_ < n && (byte_class(d[pos_]) & kWordByte)) ++pos_;
      at_line_start_ = false;
      continue;
    }
    switch (c) {
      case '{': {
        std::size_t start = pos_ + 1;
        const void* close = std::memchr(d + start, '}', n - start);
        std::size_t end = close ? static_cast<std::size_t>(static_cast<const char*>(close) - d) : n;
        pos_ = close ? end + 1 : n;
        at_line_start_ = false;
        PgnToken token = simple(PgnToken::Kind::Comment);
        token.text = data_.substr(start, end - start);
        return token;
      }
      case '%':
        if (!at_line_start_) break;
        [[fallthrough]];
      case ';': {
        // Up to the next LF, which the next pass handles as a line end.
        const void* lf = std::memchr(d + pos_, '\n', n - pos_);
        pos_ = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - d) : n;
        continue;
      }
      case '(':
        ++pos_;
        at_line_start_ = false;
        return simple(PgnToken::Kind::StartVariation);
      case ')':
        ++pos_;
        at_line_start_ = false;
        return simple(PgnToken::Kind::EndVariation);
      case '$': {
        ++pos_;
        std::uint8_t value = 0;
        while (pos_ < n && (byte_class(d[pos_]) & kDigit)) {
          value = static_cast<std::uint8_t>(value * 10 + (d[pos_] - '0'));
          ++pos_;
        }
        at_line_start_ = false;
        PgnToken token = simple(PgnToken::Kind::Nag);
        token.nag = value;
        return token;
      }
      case '*': {
        PgnToken token;
        if (match_result_token(token)) return token;
        ++pos_;
        at_line_start_ = false;
        continue;
      }
      case '[':
        if (at_line_start_) return read_tag_pair();
        break;
      default:
        if (cls & kDigit) {
          PgnToken token;
          if (match_result_token(token)) return token;
          std::size_t j = pos_;
          while (j < n && (byte_class(d[j]) & kDigit)) ++j;
          at_line_start_ = false;
          if (j < n && d[j] == '.') {
            while (j < n && d[j] == '.') ++j;
            pos_ = j;
            return simple(PgnToken::Kind::MoveNumber);
          }
          ++pos_;  // only the first digit; the rest are looked at again
          continue;
        }
        break;
    }
    // Any other byte is skipped on its own.
    ++pos_;
    at_line_start_ = false;
  }
  return simple(PgnToken::Kind::End);
}

}  // namespace morvex::pgn
