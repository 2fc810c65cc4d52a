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
  // pos_ and at_line_start_ live in locals inside the loop: stores through
  // `this` would otherwise be repeated for every byte, since the compiler
  // cannot tell them apart from the input bytes.
  const std::size_t n = data_.size();
  const char* d = data_.data();
  std::size_t pos = pos_;
  bool line_start = at_line_start_;
  auto token_at = [&](PgnToken::Kind kind, std::size_t start, std::size_t end) {
    PgnToken token = simple(kind);
    token.text = data_.substr(start, end - start);
    pos_ = end;
    at_line_start_ = false;
    return token;
  };
  while (pos < n) {
    const char c = d[pos];
    const std::uint8_t cls = byte_class(c);
    if (cls & kBlank) {
      ++pos;
      continue;
    }
    if (cls & kSanByte) {
      // Letters of the SAN set and "-" start a move; the other SAN bytes
      // ("!", "?", "+", "=", "#", digits) do not, and are handled below.
      if (is_letter(c) || c == '-') {
        std::size_t end = pos + 1;
        while (end < n && (byte_class(d[end]) & kSanByte)) ++end;
        return token_at(PgnToken::Kind::San, pos, end);
      }
    } else if (cls & kWordByte) {
      ++pos;
      while (pos < n && (byte_class(d[pos]) & kWordByte)) ++pos;
      line_start = false;
      continue;
    } else if (cls & kLineEnd) {
      pos_ = pos;
      consume_line_end();
      if (!line_start) {
        pos = pos_;
        line_start = true;
        continue;
      }
      at_line_start_ = true;
      consume_blank_lines();
      return simple(PgnToken::Kind::BlankLine);
    }
    switch (c) {
      case '{': {
        std::size_t start = pos + 1;
        const void* close = std::memchr(d + start, '}', n - start);
        std::size_t end = close ? static_cast<std::size_t>(static_cast<const char*>(close) - d) : n;
        PgnToken token = token_at(PgnToken::Kind::Comment, start, end);
        pos_ = close ? end + 1 : n;
        return token;
      }
      case '%':
        if (!line_start) break;
        [[fallthrough]];
      case ';': {
        // Up to the next LF, which the next pass handles as a line end.
        const void* lf = std::memchr(d + pos, '\n', n - pos);
        pos = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - d) : n;
        continue;
      }
      case '(':
      case ')': {
        PgnToken token = token_at(c == '(' ? PgnToken::Kind::StartVariation : PgnToken::Kind::EndVariation, pos, pos + 1);
        token.text = {};
        return token;
      }
      case '$': {
        std::size_t end = pos + 1;
        std::uint8_t value = 0;
        while (end < n && (byte_class(d[end]) & kDigit)) {
          value = static_cast<std::uint8_t>(value * 10 + (d[end] - '0'));
          ++end;
        }
        PgnToken token = token_at(PgnToken::Kind::Nag, pos, end);
        token.text = {};
        token.nag = value;
        return token;
      }
      case '*': {
        PgnToken token;
        pos_ = pos;
        if (match_result_token(token)) return token;
        ++pos;
        line_start = false;
        continue;
      }
      case '[':
        if (line_start) {
          pos_ = pos;
          return read_tag_pair();
        }
        break;
      default:
        if (cls & kDigit) {
          // A result starts with "0" or "1" followed by "-" or "/".
          if ((c == '0' || c == '1') && pos + 1 < n && (d[pos + 1] == '-' || d[pos + 1] == '/')) {
            PgnToken token;
            pos_ = pos;
            if (match_result_token(token)) return token;
          }
          std::size_t j = pos + 1;
          while (j < n && (byte_class(d[j]) & kDigit)) ++j;
          if (j < n && d[j] == '.') {
            std::size_t end = j;
            while (end < n && d[end] == '.') ++end;
            PgnToken token = token_at(PgnToken::Kind::MoveNumber, pos, end);
            token.text = {};
            return token;
          }
          ++pos;  // only the first digit; the rest are looked at again
          line_start = false;
          continue;
        }
        break;
    }
    // Any other byte is skipped on its own.
    ++pos;
    line_start = false;
  }
  pos_ = pos;
  at_line_start_ = line_start;
  return simple(PgnToken::Kind::End);
}

}  // namespace morvex::pgn
