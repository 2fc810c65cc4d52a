// Unicode white space: the 25 White_Space code points, and the trimming and
// splitting of UTF-8 text built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "util/unicode.h"

namespace morvex::util {
namespace {

TEST(WhiteSpace, ExactlyTheUnicodeWhiteSpaceSet) {
  const std::vector<char32_t> white = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                       0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                       0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  std::size_t found = 0;
  for (char32_t c = 0; c < 0x11000; ++c) {
    const bool expected = std::find(white.begin(), white.end(), c) != white.end();
    EXPECT_EQ(is_white_space(c), expected) << std::hex << static_cast<std::uint32_t>(c);
    found += is_white_space(c);
  }
  EXPECT_EQ(found, white.size());
  // Look-alikes that are not white space: zero-width space, BOM, Mongolian
  // vowel separator (no longer White_Space), and the replacement character.
  for (char32_t c : {char32_t{0x200B}, char32_t{0xFEFF}, char32_t{0x180E}, char32_t{0xFFFD}, char32_t{0x1C}}) {
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
}

struct DecodeCase {
  std::string_view text;
  char32_t code_point;
  std::size_t length;
};

TEST(Utf8, DecodesOneCharacterOrReplacesOneByte) {
  const DecodeCase cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", 0xE9, 2},                // é
      {"\xE2\x80\x93", 0x2013, 3},          // en dash
      {"\xF0\x9F\x98\x80", 0x1F600, 4},     // emoji
      {"\xC3", 0xFFFD, 1},                  // truncated
      {"\xC0\xAF", 0xFFFD, 1},              // overlong "/"
      {"\xED\xA0\x80", 0xFFFD, 1},          // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},      // past U+10FFFF
      {"\x80", 0xFFFD, 1},                  // lone continuation byte
      {"\xE2\x28\xA1", 0xFFFD, 1},          // bad second byte
      {"", 0, 0},
  };
  for (const DecodeCase& c : cases) {
    const Utf8Char decoded = decode_utf8_at(c.text, 0);
    EXPECT_EQ(decoded.code_point, c.code_point) << c.text;
    EXPECT_EQ(decoded.length, c.length) << c.text;
  }
}

TEST(Utf8, PreviousCharStartFindsWholeCharacters) {
  const std::string_view text = "a\xE2\x80\x93" "b\x80";
  EXPECT_EQ(previous_char_start(text, text.size()), 5u);  // stray continuation byte alone
  EXPECT_EQ(previous_char_start(text, 5), 4u);            // b
  EXPECT_EQ(previous_char_start(text, 4), 1u);            // the whole en dash
  EXPECT_EQ(previous_char_start(text, 1), 0u);
  EXPECT_EQ(char_at(text, 1), "\xE2\x80\x93");
  EXPECT_EQ(char_at(text, 6), "");
}

struct TrimCase {
  std::string_view input;
  std::string_view both;
  std::string_view start;
  std::string_view end;
};

TEST(Trim, RemovesUnicodeWhiteSpaceAtTheEnds) {
  const TrimCase cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {"  e4  ", "e4", "e4  ", "  e4"},
      {"\xC2\xA0" "Nf3\xE3\x80\x80", "Nf3", "Nf3\xE3\x80\x80", "\xC2\xA0Nf3"},  // NBSP, ideographic space
      {"\xE2\x80\xAF" "a b\xE2\x80\xA8", "a b", "a b\xE2\x80\xA8", "\xE2\x80\xAF" "a b"},
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},  // zero-width space stays
      {"x\xC2", "x\xC2", "x\xC2", "x\xC2"},  // a broken sequence is not white space
      {"\x85x", "\x85x", "\x85x", "\x85x"},  // byte 0x85 alone is not U+0085
      {"\xC2\x85x\xC2\x85", "x", "x\xC2\x85", "\xC2\x85x"},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.both) << c.input;
    EXPECT_EQ(trim_white_space_start(c.input), c.start) << c.input;
    EXPECT_EQ(trim_white_space_end(c.input), c.end) << c.input;
  }
}

TEST(Split, FieldsAtRunsOfWhiteSpace) {
  using Fields = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space(""), Fields{});
  EXPECT_EQ(split_white_space(" \t "), Fields{});
  EXPECT_EQ(split_white_space("a"), Fields{"a"});
  EXPECT_EQ(split_white_space("  8/8 w\t\t-  - 0\n1 "), (Fields{"8/8", "w", "-", "-", "0", "1"}));
  EXPECT_EQ(split_white_space("a\xE2\x80\x83" "b\xC2\xA0" "c"), (Fields{"a", "b", "c"}));  // em space, NBSP
  EXPECT_EQ(split_white_space("\xC3\xA9t\xC3\xA9 x"), (Fields{"\xC3\xA9t\xC3\xA9", "x"}));
}

}  // namespace
}  // namespace morvex::util

namespace morvex::util {
namespace {

TEST(Lower, FoldsAsciiAndOtherLetters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Carlsen, Magnus", "carlsen, magnus"},
      {"ÉMILE ZOË", "émile zoë"},
      {"ΑΒΓ", "αβγ"},
      {"Шахматы", "шахматы"},
      {"123 - ?", "123 - ?"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower_utf8(c.in), c.out) << c.in;
  EXPECT_EQ(to_lower_utf8("A\xFF" "B"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace morvex::util
