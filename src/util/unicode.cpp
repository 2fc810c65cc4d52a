/*
 * Reads UTF-8 text one character at a time to classify, trim, split and lower-case it. The walks
 * rest on decode_utf8_at, which takes one byte for a broken sequence, so a forward loop advances
 * at every step. Trimming at the end walks backwards through previous_char_start and decodes each
 * character again. Trimmed and split results are views, so the caller's bytes must outlive them;
 * to_lower_utf8 builds a new string.
 */
#include "util/unicode.h"

#include <locale.h>
#include <wctype.h>

namespace morvex::util {

bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

Utf8Char decode_utf8_at(std::string_view text, std::size_t pos) {
  constexpr char32_t kReplacement = 0xFFFD;
  if (pos >= text.size()) return {0, 0};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};

  std::size_t length = 0;
  char32_t code = 0;
  // The smallest code point that needs this many bytes. E0 80 80 would give 0, below 0x800, and is
  // refused as overlong.
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    minimum = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  // Checked before the loop so that no byte past the end is read. A cut sequence gives up its lead
  // byte alone: E2 82 at the end reads as two U+FFFD here, while utf8_lossy makes one of it.
  if (pos + length > text.size()) return {kReplacement, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return {kReplacement, 1};
    // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0xE9.
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {kReplacement, 1};
  return {code, length};
}

std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t chars = 0; chars < max_chars && pos < text.size(); ++chars) pos += decode_utf8_at(text, pos).length;
  return text.substr(0, pos);
}

std::size_t previous_char_start(std::string_view text, std::size_t end) {
  // Walk back over at most three continuation bytes to a lead byte and
  // accept it only when it decodes to exactly the bytes up to `end`.
  std::size_t start = end - 1;
  // For E2 82 AC with end 3, start goes 2, 1, 0 and the decoded length 3 reaches end again. The
  // start > 0 test keeps the walk inside the text.
  for (std::size_t back = 1; back <= 3 && start > 0; ++back) {
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
    --start;
  }
  if (start != end - 1) {
    const Utf8Char decoded = decode_utf8_at(text, start);
    if (start + decoded.length == end) return start;
    // The bytes walked over do not form one character ending at end, so the last byte stands
    // alone.
    return end - 1;
  }
  return start;
}

std::string_view char_at(std::string_view text, std::size_t pos) {
  return text.substr(pos, decode_utf8_at(text, pos).length);
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Char decoded = decode_utf8_at(text, pos);
    if (!is_white_space(decoded.code_point)) break;
    pos += decoded.length;
  }
  return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = previous_char_start(text, end);
    const Utf8Char decoded = decode_utf8_at(text, start);
    // The decoder sees the whole text, not only the part before end, so its length must match the
    // piece about to be cut off.
    if (decoded.length != end - start || !is_white_space(decoded.code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  // npos means that no field is open. Leading and repeated white space therefore adds no empty
  // fields: " a  b" gives "a" and "b".
  std::size_t field_start = std::string_view::npos;
  while (pos < text.size()) {
    const Utf8Char decoded = decode_utf8_at(text, pos);
    if (is_white_space(decoded.code_point)) {
      if (field_start != std::string_view::npos) {
        fields.push_back(text.substr(field_start, pos - field_start));
        field_start = std::string_view::npos;
      }
    } else if (field_start == std::string_view::npos) {
      field_start = pos;
    }
    pos += decoded.length;
  }
  // A field that runs to the end of the text has no white space after it to close it.
  if (field_start != std::string_view::npos) fields.push_back(text.substr(field_start));
  return fields;
}

namespace {

// util/utf8.h declares a function with the same name and parameters in the enclosing namespace;
// including that header here would make the call below ambiguous.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The UTF-8 character classes, made once; immutable afterwards.
locale_t utf8_locale() {
  // Null when the system has no such locale; to_lower_utf8 then leaves letters outside ASCII as
  // they are.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::string to_lower_utf8(std::string_view text) {
  std::string out;
  // Only a first guess: one invalid byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  const locale_t locale = utf8_locale();
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {  // the common case, without a library call
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : static_cast<char>(c);
      ++pos;
      continue;
    }
    const Utf8Char decoded = decode_utf8_at(text, pos);
    char32_t lower = decoded.code_point;
    if (locale != static_cast<locale_t>(nullptr)) {
      lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(decoded.code_point), locale));
    }
    append_utf8(out, lower);
    pos += decoded.length;
  }
  return out;
}

}  // namespace morvex::util
