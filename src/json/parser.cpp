/*
 * Turns JSON text into a Value tree in one forward pass by recursive descent. parse_value looks at
 * one character and hands over to the matching reader; the array and object readers skip blanks
 * and call it again one level deeper. The readers share one cursor, and fail() takes the reported
 * position from it, so where a reader stops decides what the user sees. The first fault is passed
 * straight up, and no partial tree reaches the caller.
 */
#include "json/parser.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "util/utf8.h"

namespace morvex::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is not a hex digit, which parse_hex4 turns into a fault.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The bounds test comes first, so a sequence cut off by the end of the text counts as malformed
  // instead of being read past it.
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b0 < 0x80) return 1;
  // Lead bytes start at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII
  // characters.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // The top-level value has depth 1. Blanks are skipped on both sides here because parse_value
  // expects the cursor to be on the value itself.
  std::expected<Value, Error> run() {
    skip_ws();
    Value v;
    if (auto r = parse_value(v, 1); !r) return std::unexpected(r.error());
    skip_ws();
    if (pos_ != s_.size()) return fail("trailing characters");
    return v;
  }

 private:
  using Status = std::expected<void, Error>;

  // The column is worked out only when needed: with line_start_ at 10 and pos_ at 14 it is 5.
  // Multi-byte characters count once per byte.
  Location here() const {
    return Location{line_, static_cast<std::uint32_t>(pos_ - line_start_ + 1)};
  }
  std::unexpected<Error> fail(std::string message) const {
    return std::unexpected(Error{std::move(message), here()});
  }
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }

  // The only place that counts lines. That is enough because a raw line feed between tokens is
  // consumed here, and one inside a string is refused as a control character.
  void skip_ws() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '\n') {
        ++pos_;
        ++line_;
        line_start_ = pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  // Reads one value at the cursor, with leading blanks already skipped by the caller. `depth` is
  // the level of this value and matters only if it is a container.
  Status parse_value(Value& out, std::size_t depth) {
    if (at_end()) return fail("EOF while parsing a value");
    const Location begin = here();
    const char c = peek();
    Status r;
    switch (c) {
      case '{':
        r = parse_object(out, depth);
        break;
      case '[':
        r = parse_array(out, depth);
        break;
      case '"': {
        std::string text;
        r = parse_string(text);
        if (r) out = Value::string(std::move(text));
        break;
      }
      case 't':
        r = parse_literal("true");
        if (r) out = Value::boolean(true);
        break;
      case 'f':
        r = parse_literal("false");
        if (r) out = Value::boolean(false);
        break;
      case 'n':
        r = parse_literal("null");
        if (r) out = Value::null();
        break;
      default:
        if (c == '-' || is_digit(c)) {
          r = parse_number(out);
        } else {
          return fail("expected value");
        }
    }
    if (!r) return r;
    // Arrays and objects have already recorded their opening and closing brackets, so only scalars
    // are placed here, with their first character as both ends.
    if (!out.is_array() && !out.is_object()) out.set_location(begin, begin);
    return {};
  }

  // Checks only the word itself. In "truex" the literal is accepted and the caller then trips over
  // the "x".
  Status parse_literal(std::string_view word) {
    for (char expected : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != expected) return fail("expected ident");
      ++pos_;
    }
    return {};
  }

  // Walks the JSON number grammar by hand, since from_chars follows different rules; a leading
  // zero as in "01" is refused. Integers get no range check here, as their text is kept and the
  // record readers know the width wanted.
  Status parse_number(Value& out) {
    const std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() == '0') {
      ++pos_;
      if (!at_end() && is_digit(peek())) return fail("invalid number");
    } else if (is_digit(peek())) {
      while (!at_end() && is_digit(peek())) ++pos_;
    } else {
      return fail("invalid number");
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++pos_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!is_digit(peek())) return fail("invalid number");
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!is_digit(peek())) return fail("invalid number");
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    const std::string_view text = s_.substr(start, pos_ - start);
    if (is_float) {
      // from_chars uses one error code for both too large and too small, so the text itself must
      // tell them apart below.
      double d = 0;
      const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      // Underflow towards zero is harmless; a magnitude beyond double is not
      // a number any reader here could hold.
      if (ec == std::errc::result_out_of_range && !number_text_below_one(text)) return fail("number out of range");
      (void)p;  // only the error code matters: the text is kept as written
    }
    out = Value::number_text(std::string(text));
    return {};
  }

  // Reads four hex digits, most significant first: "00E9" runs through 0, 0, 14 and 14 * 16 + 9 =
  // 233.
  Status parse_hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail("EOF while parsing a string");
      const int h = hex_value(peek());
      if (h < 0) return fail("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(h);
      ++pos_;
    }
    return {};
  }

  // Expects the cursor on the opening quote and leaves it after the closing one. Decoded text is
  // appended to `out` without clearing it, so callers pass an empty string.
  Status parse_string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = peek();
      if (c == '"') {
        ++pos_;
        return {};
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and non-ASCII
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c == '\\') {
        ++pos_;
        if (at_end()) return fail("EOF while parsing a string");
        const char e = peek();
        ++pos_;
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            std::uint32_t cp = 0;
            if (auto r = parse_hex4(cp); !r) return r;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
                return fail("lone leading surrogate in hex escape");
              }
              pos_ += 2;
              std::uint32_t low = 0;
              if (auto r = parse_hex4(low); !r) return r;
              if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            util::append_utf8(out, cp);
            break;
          }
          default:
            // Steps back so that the fault points at the unknown escape character and not at the
            // one after it.
            --pos_;
            return fail("invalid escape");
        }
        continue;
      }
      // Takes a whole sequence at a time, so malformed bytes are reported at their lead byte.
      const std::size_t n = utf8_sequence_length(s_, pos_);
      if (n == 0) return fail("invalid UTF-8 in string");
      out.append(s_.substr(pos_, n));
      pos_ += n;
    }
  }

  Status parse_array(Value& out, std::size_t depth) {
    // Tested before the bracket is consumed, so the fault points at it. Only containers are
    // limited: a number inside an array at level 127 has depth 128 and is still read.
    if (depth >= kMaxNesting) return fail("recursion limit exceeded");
    const Location begin = here();
    ++pos_;
    // The kind is set first because the items are pushed into it, and the location is set last,
    // once the closing bracket has been reached.
    out = Value::array();
    skip_ws();
    if (at_end()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      out.set_location(begin, here());
      ++pos_;
      return {};
    }
    for (;;) {
      Value item;
      if (auto r = parse_value(item, depth + 1); !r) return r;
      out.push_back(std::move(item));
      skip_ws();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ']') {
        out.set_location(begin, here());
        ++pos_;
        return {};
      }
      if (peek() != ',') return fail("expected `,` or `]`");
      ++pos_;
      skip_ws();
      // Caught here to name the real mistake; parse_value would only say "expected value". If the
      // text ends after the comma, parse_value reports that.
      if (!at_end() && peek() == ']') return fail("trailing comma");
    }
  }

  Status parse_object(Value& out, std::size_t depth) {
    if (depth >= kMaxNesting) return fail("recursion limit exceeded");
    const Location begin = here();
    ++pos_;
    out = Value::object();
    skip_ws();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      out.set_location(begin, here());
      ++pos_;
      return {};
    }
    for (;;) {
      if (at_end()) return fail("EOF while parsing an object");
      // An empty object has returned above, so a '}' at this point can only follow a comma.
      if (peek() != '"') return fail(peek() == '}' ? "trailing comma" : "key must be a string");
      Member m;
      // Kept so that a duplicate field can be reported at the repeated key and not at its value.
      m.key_location = here();
      if (auto r = parse_string(m.key); !r) return r;
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      ++pos_;
      skip_ws();
      if (auto r = parse_value(m.value, depth + 1); !r) return r;
      out.members().push_back(std::move(m));
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == '}') {
        out.set_location(begin, here());
        ++pos_;
        return {};
      }
      if (peek() != ',') return fail("expected `,` or `}`");
      ++pos_;
      skip_ws();
    }
  }

  // pos_ is the next unread byte and line_start_ the index of the current line's first byte. The
  // view does not own the text, which must outlive the parser.
  std::string_view s_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
};

}  // namespace

std::expected<Value, Error> parse(std::string_view text) { return Parser(text).run(); }

}  // namespace morvex::json
