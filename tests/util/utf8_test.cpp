/*
 * Runs tables of byte strings through utf8_lossy, its append and assign forms and is_valid_utf8,
 * which must agree with each other. Valid text has to come through unchanged, and each malformed
 * unit becomes one U+FFFD. A last test feeds in a wide mix of byte pairs and asks only that the
 * result be valid.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::util {
namespace {

// "R" stands for one U+FFFD in the expected texts below.
std::string expand(std::string_view pattern) {
  // Every R is replaced, so an invalid row cannot expect a literal R in its text.
  std::string out;
  for (char c : pattern) {
    if (c == 'R') {
      out += kReplacementCharacter;
    } else {
      out += c;
    }
  }
  return out;
}

// Valid rows leave expected empty, because the test compares their output with bytes. The name
// also becomes the name of the test instance, so it must be unique within its table and use only
// letters, digits and underscores.
struct LossyCase {
  const char* name;
  std::string bytes;
  std::string expected;  // with R for U+FFFD
  bool valid;
};

class Utf8Lossy : public testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, ReplacesMaximalSubparts) {
  const auto& c = GetParam();
  std::string expected = c.valid ? c.bytes : expand(c.expected);
  EXPECT_EQ(utf8_lossy(c.bytes), expected);
  EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  // Appending must keep the text already there; the assignment that follows reuses the same string
  // and must drop it.
  std::string out = "prefix";
  append_utf8_lossy(out, c.bytes);
  EXPECT_EQ(out, "prefix" + expected);
  assign_utf8_lossy(out, c.bytes);
  EXPECT_EQ(out, expected);
}

// The rows include the edges of the valid ranges, such as U+D7FF just below the surrogates and
// U+10FFFF. The row with a NUL passes its length of 3, since a plain literal would end at the NUL.
const LossyCase kValid[] = {
    {"empty", "", "", true},
    {"ascii", "Kasparov, Garry", "", true},
    {"two_byte", "M\xC3\xBCller", "", true},
    {"three_byte", "\xE2\x80\x94 dash", "", true},
    {"four_byte", "\xF0\x9F\x98\x80", "", true},
    {"smallest_three_byte_after_e0", "\xE0\xA0\x80", "", true},
    {"last_before_surrogates", "\xED\x9F\xBF", "", true},
    {"largest_code_point", "\xF4\x8F\xBF\xBF", "", true},
    {"replacement_character_itself", "\xEF\xBF\xBD", "", true},
    {"nul_byte", std::string("a\0b", 3), "", true},
};
INSTANTIATE_TEST_SUITE_P(Valid, Utf8Lossy, testing::ValuesIn(kValid), [](const auto& i) { return i.param.name; });

// The rows follow the Unicode "substitution of maximal subparts" practice:
// a truncated but otherwise well-formed prefix is one unit; a byte that can
// never start or continue a sequence is a unit of its own.
const LossyCase kInvalid[] = {
    {"latin1_byte", "M\xFCller", "MRller", false},
    {"lone_continuation", "a\x80z", "aRz", false},
    {"two_continuations", "\x80\xBF", "RR", false},
    {"overlong_c0", "\xC0\xAF", "RR", false},
    {"overlong_c1", "\xC1\xBF", "RR", false},
    {"overlong_e0", "\xE0\x80\xAF", "RRR", false},
    {"overlong_f0", "\xF0\x80\x80\xAF", "RRRR", false},
    {"surrogate", "\xED\xA0\x80", "RRR", false},
    {"above_10ffff", "\xF4\x90\x80\x80", "RRRR", false},
    {"f5_never_starts", "\xF5\x80", "RR", false},
    {"ff_byte", "\xFF", "R", false},
    {"truncated_two_byte_at_end", "ab\xC3", "abR", false},
    {"truncated_three_byte_at_end", "\xE2\x80", "R", false},
    {"truncated_four_byte_at_end", "\xF0\x9F\x98", "R", false},
    {"truncated_three_byte_then_ascii", "\xE2\x80z", "Rz", false},
    {"truncated_four_byte_then_ascii", "\xF0\x9F\x98z", "Rz", false},
    {"truncated_then_valid", "\xE2\x80\xC3\xA9", "R\xC3\xA9", false},
    {"lead_then_lead", "\xC3\xC3\xA9", "R\xC3\xA9", false},
    // The example sequence of the Unicode standard (61 F1 80 80 E1 80 C2 62 80 63 80 BF 64).
    {"unicode_example",
     "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "aRRRbRcRRd", false},
    {"long_ascii_then_invalid", "0123456789abcdef0123456789abcdef\xFF", "0123456789abcdef0123456789abcdefR", false},
};
// F0 9F 98 gives one R because each byte could continue the sequence. ED A0 80 gives three: A0
// cannot follow ED, so ED stands alone, and the two bytes after it cannot start anything.
INSTANTIATE_TEST_SUITE_P(Invalid, Utf8Lossy, testing::ValuesIn(kInvalid), [](const auto& i) { return i.param.name; });

TEST(Utf8Lossy, OutputIsAlwaysValid) {
  std::string all;
  // Pairs every byte value with 16 others, from 0 to 255 in steps of 17, 8192 bytes in all. Joined
  // in one string, neighbouring pairs also form longer sequences.
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; j += 17) {
      all.push_back(static_cast<char>(i));
      all.push_back(static_cast<char>(j));
    }
  EXPECT_TRUE(is_valid_utf8(utf8_lossy(all)));
}

}  // namespace
}  // namespace morvex::util
