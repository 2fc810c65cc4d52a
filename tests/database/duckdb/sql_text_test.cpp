// Quoting and glob escaping: the only ways outside text enters SQL.
#include "database/duckdb/sql_text.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::database::duckdb {
namespace {

// Input and exact output, shared by the quoting and glob tests.
struct TextCase {
  std::string input;
  std::string expected;
};

// Two quotes double to four, and the enclosing pair makes six. Double quotes and backslashes stay
// as they are, because only the single quote ends a standard SQL literal.
TEST(SqlText, QuoteLiteralDoublesEverySingleQuote) {
  const TextCase cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"O'Brien", "'O''Brien'"},
      {"''", "''''''"},
      {"x'); DROP TABLE games; --", "'x''); DROP TABLE games; --'"},
      {"/tmp/a b/c\"d", "'/tmp/a b/c\"d'"},
      {"back\\slash", "'back\\slash'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_literal(c.input), c.expected) << c.input;
}

// Each *, ? and [ is wrapped in a one-character class, while a closing bracket is left alone. So
// "[?*]" becomes [[], [?], [*] and then a bare ].
TEST(SqlText, EscapeGlobMakesPatternCharactersLiteral) {
  const TextCase cases[] = {
      {"/data/games", "/data/games"},
      {"/data/games [2024]", "/data/games [[]2024]"},
      {"/data/what?", "/data/what[?]"},
      {"/data/a*b", "/data/a[*]b"},
      {"[?*]", "[[][?][*]]"},
      {"it's", "it's"},  // quotes are the quoting helper's job
  };
  for (const auto& c : cases) EXPECT_EQ(escape_glob(c.input), c.expected) << c.input;
}

// A digit may follow the first character but not be it, and the empty name is refused.
TEST(SqlText, PlainIdentifiers) {
  EXPECT_TRUE(is_plain_identifier("idx"));
  EXPECT_TRUE(is_plain_identifier("_a1"));
  EXPECT_FALSE(is_plain_identifier(""));
  EXPECT_FALSE(is_plain_identifier("1abc"));
  EXPECT_FALSE(is_plain_identifier("idx; DROP"));
  EXPECT_FALSE(is_plain_identifier("a-b"));
}

// In the last case \xe9 announces a three-byte sequence, but the plain letter o follows it.
TEST(SqlText, Utf8Check) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"Caf\xc3\xa9", true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xc3", false},          // cut short
      {"\xe2\x82", false},      // cut short
      {"\x80", false},          // lone continuation
      {"\xc0\xaf", false},      // overlong
      {"\xff", false},
      {"ok\xe9ok", false},      // Latin-1 byte
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace morvex::database::duckdb
