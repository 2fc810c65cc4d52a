#pragma once
// Bytes to text. Input from files (PGN above all) is not always UTF-8: old
// collections carry Latin-1 or cut sequences. We never reject such text; each
// maximal invalid subsequence becomes one U+FFFD, following the Unicode
// "substitution of maximal subparts" practice, so a broken two-byte sequence
// shows as one replacement character and not as two.

#include <string>
#include <string_view>

namespace morvex::util {

// The replacement character U+FFFD in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Appends the UTF-8 form of `code_point` (one to four bytes). The caller
// passes a Unicode scalar value: no check is made here.
void append_utf8(std::string& out, char32_t code_point);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Appends the bytes to `out`, valid sequences unchanged, each maximal invalid
// subsequence replaced by one U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);

// The bytes as text, with the replacements of append_utf8_lossy.
std::string utf8_lossy(std::string_view bytes);

// Replaces `out`'s content by the bytes as text. Reuses out's capacity, which
// matters in loops that convert many short texts.
void assign_utf8_lossy(std::string& out, std::string_view bytes);

}  // namespace morvex::util
