// Strict whole-document reading: what is JSON, what is not, and where faults are.

#include "json/parser.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::json {
namespace {

std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Builds levels - 1 openings, an innermost empty object, then levels - 1 closings, so 3 gives
// {"a":{"a":{}}}. levels must be at least 1, since the unsigned subtraction wraps at 0.
std::string nested_objects(std::size_t levels) {
  std::string s;
  for (std::size_t i = 1; i < levels; ++i) s += "{\"a\":";
  s += "{}";
  s += std::string(levels - 1, '}');
  return s;
}

// A document may be a bare scalar as well as an object or array, and whitespace may surround it.
TEST(JsonParse, AcceptsStandardDocuments) {
  const char* cases[] = {
      "{}", "[]", "0", "-0", "1.5e-3", "true", "null", "\"\\u00e9\\ud83d\\ude00\\n\\/\"",
      " \t\r\n{\"a\" : [1, 2.0, {\"b\": null}]}\n\n",
      "18446744073709551615", "1e-400",  // underflows to zero; harmless
  };
  for (const char* text : cases) {
    auto v = parse(text);
    // error() may be called only when there is no value, hence the conditional.
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().to_string());
  }
}

struct Refused {
  const char* text;
  const char* message;  // the fault's text without its location
};

// Input that ends too early gets an EOF message, while a wrong character gets a specific one:
// "tru" simply runs out, but "nul1" meets a character that does not fit. In the same way "1."
// lacks its digit, whereas "1.e5" has something else in its place.
TEST(JsonParse, RefusesWhatIsNotStandardJson) {
  const Refused cases[] = {
      {"", "EOF while parsing a value"},
      {"\xEF\xBB\xBF{}", "expected value"},  // byte-order mark
      {"{} {}", "trailing characters"},
      {"{}x", "trailing characters"},
      {"[1,]", "trailing comma"},
      {"{\"a\":1,}", "trailing comma"},
      {"// note\n{}", "expected value"},
      {"{\"a\" 1}", "expected `:`"},
      {"{a:1}", "key must be a string"},
      {"[1 2]", "expected `,` or `]`"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}`"},
      {"[1", "EOF while parsing a list"},
      {"{\"a\":1", "EOF while parsing an object"},
      {"\"abc", "EOF while parsing a string"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\"\\x\"", "invalid escape"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape"},
      {"\"\xC3\"", "invalid UTF-8 in string"},
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string"},  // encoded surrogate
      {"01", "invalid number"},
      {"1.", "EOF while parsing a value"},
      {"1.e5", "invalid number"},
      {"-", "EOF while parsing a value"},
      {"+1", "expected value"},
      {"1e400", "number out of range"},
      {"tru", "EOF while parsing a value"},
      {"nul1", "expected ident"},
      {"NaN", "expected value"},
  };
  for (const Refused& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error().message, c.message) << c.text;
  }
}

// 127 levels are the deepest accepted, for arrays and objects alike, and the 128th is refused. The
// input with 5000 levels shows that far deeper nesting ends in the same ordinary fault.
TEST(JsonParse, NestingStopsAt128Levels) {
  EXPECT_TRUE(parse(nested_arrays(127)).has_value());
  EXPECT_TRUE(parse(nested_objects(127)).has_value());
  for (const std::string& text : {nested_arrays(128), nested_objects(128), nested_arrays(5000)}) {
    auto v = parse(text);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message, "recursion limit exceeded");
  }
}

TEST(JsonParse, FaultsCarryLineAndColumn) {
  struct Case {
    const char* text;
    Location where;
  };
  const Case cases[] = {
      {"{\n  \"a\": 1,\n  \"b\": x\n}", {3, 8}},
      {"[1,\n2]  ]", {2, 5}},
      {"\xEF\xBB\xBF[]", {1, 1}},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error().where, c.where) << c.text << ": " << v.error().to_string();
  }
  // The closing brace is column 1 and two spaces follow, so the stray 1 is at column 4.
  EXPECT_EQ(parse("{\n\n}  1").error().to_string(), "trailing characters at line 3 column 4");
}

// The parser itself does not refuse repeated keys. Both "b" members survive in written order,
// which leaves it to the record and map readers to decide what a repeat means.
TEST(JsonParse, KeepsMembersInOrderWithRepeats) {
  auto v = parse(R"({"b": 1, "a": "x", "b": [true, false]})");
  ASSERT_TRUE(v.has_value());
  // Ends the test on a wrong count, since the lines below index up to 2.
  ASSERT_EQ(v->members().size(), 3u);
  EXPECT_EQ(v->members()[0].key, "b");
  EXPECT_EQ(v->members()[1].key, "a");
  EXPECT_EQ(v->members()[2].key, "b");
  EXPECT_EQ(v->find("b")->text(), "1");  // find gives the first
  EXPECT_EQ(v->members()[2].value.items().size(), 2u);
  // A key's location is its opening quote, here the 20th character of the line.
  EXPECT_EQ(v->members()[2].key_location, (Location{1, 20}));
}

// text() returns the literal unchanged, so no precision is lost before a reader picks a type.
// Integer is a matter of spelling, not value: 1e3 is not one, while 18446744073709551616 is,
// although it exceeds 64 bits. The sign is also read from the text, which makes -0.0 negative.
TEST(JsonParse, KeepsNumbersAsWritten) {
  struct Case {
    const char* text;
    bool integer;
    bool negative;
  };
  const Case cases[] = {
      {"18446744073709551616", true, false}, {"-1", true, true}, {"1.5", false, false},
      {"1e3", false, false},                 {"-0.0", false, true}, {"0.35000002", false, false},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(v->text(), c.text);
    EXPECT_EQ(v->number_is_integer(), c.integer) << c.text;
    EXPECT_EQ(v->number_is_negative(), c.negative) << c.text;
  }
}

TEST(JsonParse, DecodesStringEscapes) {
  auto v = parse(R"("a\"b\\c\/d\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00")");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->text(), "a\"b\\c/d\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace morvex::json
