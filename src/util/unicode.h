#pragma once
// Unicode white space and small UTF-8 helpers for text that users and files
// hand us. "White space" throughout the program means the Unicode
// White_Space property (tab, line breaks, NEL, no-break space, the
// typographic spaces, ideographic space...), not std::isspace, which knows
// only ASCII and depends on the C locale.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::util {

// True for the 25 code points with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// One code point read from UTF-8. An invalid or truncated sequence reads as
// U+FFFD with length 1, so a caller always advances.
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes taken from the text; 0 only at its end
};

// Reads the code point that starts at byte `pos` of `text`.
Utf8Char decode_utf8_at(std::string_view text, std::size_t pos);

// Byte position where the code point that ends just before byte `end`
// starts (at most 4 bytes back; a stray continuation byte is its own
// character). `end` must be > 0.
std::size_t previous_char_start(std::string_view text, std::size_t end);

// The bytes of the single character starting at `pos` (one byte for an
// invalid sequence); empty at the end of the text.
std::string_view char_at(std::string_view text, std::size_t pos);

// The first `max_chars` characters of `text` (all of it when it has fewer);
// invalid bytes count one character each.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

// `text` without white space at its start, end, or both. The result views
// the same bytes.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// The runs of non-white-space characters of `text`, in order (views into it).
std::vector<std::string_view> split_white_space(std::string_view text);

// The text with every letter in lower case (Unicode simple case mapping, as
// the C library's UTF-8 locale has it; ASCII alone when no such locale is
// installed). Invalid sequences become U+FFFD.
std::string to_lower_utf8(std::string_view text);

}  // namespace morvex::util
