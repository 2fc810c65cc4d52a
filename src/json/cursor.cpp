/*
 * Walks a JSON text from left to right and reads it on demand, with the caller steering and no
 * tree of values built. The methods share one position: peek skips blanks and shows the next
 * character, the caller chooses a reader by it, and that reader moves the position past what it
 * accepts. Arrays and objects are loops, begin_array or begin_object first, then next_element or
 * next_member until it returns false, with each value consumed in between. A fault leaves as a
 * CursorFault exception whose place comes from the current position, so several methods set the
 * position before they fail.
 */
#include "json/cursor.h"

#include <charconv>

#include "json/writer.h"
#include "util/utf8.h"

namespace morvex::json {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void Cursor::skip_blanks() {
  while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
}

char Cursor::peek() {
  skip_blanks();
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

// Tests the position instead of comparing peek's result with '\0', which a NUL byte in the text
// would give as well.
bool Cursor::at_end() {
  skip_blanks();
  return pos_ >= text_.size();
}

void Cursor::expect_end() {
  if (!at_end()) fail("trailing characters");
}

void Cursor::fail(std::string_view message) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  const std::size_t end = pos_ < text_.size() ? pos_ : text_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // Column of the offending character, counted from 1; at the end of the
  // text, the column just past the last character.
  const std::size_t column = end - line_start + 1;
  throw CursorFault(std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column));
}

// Reads the offending value just to describe it, so a malformed string or number raises its own
// fault instead of the type fault. Arrays, objects and literals are judged by their first
// character alone.
void Cursor::fail_type(std::string_view expected) {
  const std::size_t start = pos_;
  std::string found;
  switch (peek()) {
    case '"': {
      const std::string value = read_string();
      found = "string ";
      append_quoted(found, value);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    case 't': found = "boolean `true`"; break;
    case 'f': found = "boolean `false`"; break;
    case 'n': found = "null"; break;
    case '\0': fail("EOF while parsing a value");
    default:
      if (peek() == '-' || is_digit(peek())) {
        const Number number = scan_number();
        found = std::string(number.integer ? "integer `" : "floating point `") + std::string(number.text) + "`";
      } else {
        fail("expected value");
      }
  }
  // Back to the start of the value, past its blanks, so the reported place is where the value
  // begins and not where scanning it ended.
  pos_ = start;
  skip_blanks();
  fail("invalid type: " + found + ", expected " + std::string(expected));
}

// Steps over the bracket without checking it; the caller must have seen '[' through peek.
void Cursor::begin_array() {
  skip_blanks();
  ++pos_;
}

// Pass true for `first` only on the call right after begin_array. On true the position is at the
// element, which the caller must consume before calling again; on false the closing bracket is
// already consumed.
bool Cursor::next_element(bool first) {
  const char c = peek();
  if (first) {
    if (c == ']') {
      ++pos_;
      return false;
    }
    if (c == '\0') fail("EOF while parsing a list");
    return true;
  }
  if (c == ',') {
    ++pos_;
    const char after = peek();
    if (after == ']') fail("trailing comma");
    if (after == '\0') fail("EOF while parsing a value");
    return true;
  }
  if (c == ']') {
    ++pos_;
    return false;
  }
  if (c == '\0') fail("EOF while parsing a list");
  fail("expected `,` or `]`");
}

void Cursor::begin_object() {
  skip_blanks();
  ++pos_;
}

bool Cursor::next_member(bool first, std::string& key) {
  const char c = peek();
  if (first) {
    if (c == '}') {
      ++pos_;
      return false;
    }
  } else if (c == ',') {
    ++pos_;
    if (peek() == '}') fail("trailing comma");
  } else if (c == '}') {
    ++pos_;
    return false;
  } else if (c == '\0') {
    fail("EOF while parsing an object");
  } else {
    fail("expected `,` or `}`");
  }
  // Reached for a first member and after a comma alike; an empty rest of the text right after "{"
  // is also caught here.
  const char k = peek();
  if (k == '\0') fail("EOF while parsing an object");
  if (k != '"') fail("key must be a string");
  key = read_string();
  if (peek() != ':') fail(pos_ >= text_.size() ? "EOF while parsing an object" : "expected `:`");
  ++pos_;
  skip_blanks();
  return true;
}

std::uint32_t Cursor::read_hex4() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    const char c = text_[pos_];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      fail("invalid escape");
    }
    value = value * 16 + digit;
    ++pos_;
  }
  return value;
}

std::string Cursor::read_string() {
  skip_blanks();
  ++pos_;  // opening quotation mark
  std::string out;
  while (true) {
    const std::size_t run_start = pos_;
    while (pos_ < text_.size()) {
      // Unsigned, because bytes of multi-byte UTF-8 characters could be negative as plain char and
      // would then pass for control characters.
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    out.append(text_.substr(run_start, pos_ - run_start));
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string");
    ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    const char escape = text_[pos_++];
    switch (escape) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t code_point = read_hex4();
        if (code_point >= 0xdc00 && code_point <= 0xdfff) fail("lone trailing surrogate in hex escape");
        if (code_point >= 0xd800 && code_point <= 0xdbff) {
          if (text_.substr(pos_, 2) != "\\u") fail("lone leading surrogate in hex escape");
          pos_ += 2;
          const std::uint32_t low = read_hex4();
          if (low < 0xdc00 || low > 0xdfff) fail("lone leading surrogate in hex escape");
          code_point = 0x10000 + ((code_point - 0xd800) << 10) + (low - 0xdc00);
        }
        util::append_utf8(out, code_point);
        break;
      }
      default:
        // The escape letter was already consumed; step back so the fault points at it.
        --pos_;
        fail("invalid escape");
    }
  }
}

// Checks the JSON number grammar and keeps the matched text without converting it. It stops at the
// first character that cannot continue the number, leaving "12x" at the x for whoever reads next.
Cursor::Number Cursor::scan_number() {
  skip_blanks();
  Number number;
  const std::size_t start = pos_;
  if (pos_ < text_.size() && text_[pos_] == '-') {
    number.negative = true;
    ++pos_;
  }
  if (pos_ >= text_.size() || !is_digit(text_[pos_])) fail("invalid number");
  if (text_[pos_] == '0') {
    ++pos_;
    // A leading zero must stand alone: "0" and "0.5" pass, "01" does not.
    if (pos_ < text_.size() && is_digit(text_[pos_])) fail("invalid number");
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    number.integer = false;
    ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) fail("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    number.integer = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) fail("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  number.text = text_.substr(start, pos_ - start);
  return number;
}

// Accepts whole numbers from 0 to `max`. With max 65535, "70000" is an invalid value, "1.0" an
// invalid type, and "-0" is refused for its sign.
std::uint64_t Cursor::read_unsigned(std::uint64_t max, std::string_view type_name) {
  const char c = peek();
  if (c != '-' && !is_digit(c)) fail_type(type_name);
  const std::size_t start = pos_;
  const Number number = scan_number();
  const std::size_t end = pos_;
  pos_ = start;  // faults point at the number itself
  if (!number.integer) fail_type(type_name);
  const std::string expected = "`, expected " + std::string(type_name);
  if (number.negative) fail("invalid value: integer `" + std::string(number.text) + expected);
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(number.text.data(), number.text.data() + number.text.size(), value);
  // Covers both limits: from_chars reports digits that overflow 64 bits, and the comparison
  // catches values that fit there but exceed `max`.
  if (ec != std::errc{} || ptr != number.text.data() + number.text.size() || value > max) {
    fail("invalid value: integer `" + std::string(number.text) + expected);
  }
  pos_ = end;
  return value;
}

void Cursor::expect_literal(std::string_view literal) {
  if (text_.substr(pos_, literal.size()) != literal) fail("expected ident");
  pos_ += literal.size();
}

void Cursor::skip_value() { skip_value(0); }

// Skipped values are still fully checked for syntax. `depth` counts the arrays and objects around
// this value; the limit is tested before entering another one, which bounds the recursion and so
// the stack used by deeply nested input.
void Cursor::skip_value(int depth) {
  switch (peek()) {
    case '"': read_string(); return;
    case 't': expect_literal("true"); return;
    case 'f': expect_literal("false"); return;
    case 'n': expect_literal("null"); return;
    case '[': {
      if (depth >= kMaxNesting) fail("recursion limit exceeded");
      begin_array();
      for (bool first = true; next_element(first); first = false) skip_value(depth + 1);
      return;
    }
    case '{': {
      if (depth >= kMaxNesting) fail("recursion limit exceeded");
      begin_object();
      std::string key;
      for (bool first = true; next_member(first, key); first = false) skip_value(depth + 1);
      return;
    }
    case '\0': fail("EOF while parsing a value");
    default:
      if (peek() == '-' || is_digit(peek())) {
        scan_number();
        return;
      }
      fail("expected value");
  }
}

}  // namespace morvex::json
