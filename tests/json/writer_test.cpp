// The pretty writer: exact layout, key order, float forms, escapes, round trips.

#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/parser.h"

namespace morvex::json {
namespace {

// Compares the writer's text byte for byte with the expected one, from whole documents down to
// single floats and strings. Values are built by hand or parsed, then written in pretty or compact
// form, with keys in the order they were added unless sorting is asked for. Where text is read
// back, the number or the whole document must come out unchanged.
TEST(JsonWriter, PrettyLayout) {
  Value inner = Value::object();
  inner.add("k", Value::string("v"));
  Value v = Value::object();
  v.add("list", Value::array().push_back(Value::unsigned_integer(1)).push_back(inner));
  v.add("empty_list", Value::array());
  v.add("empty_map", Value::object());
  v.add("none", Value::null());
  v.add("yes", Value::boolean(true));
  EXPECT_EQ(to_pretty_json(v),
            "{\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  ],\n"
            "  \"empty_list\": [],\n"
            "  \"empty_map\": {},\n"
            "  \"none\": null,\n"
            "  \"yes\": true\n"
            "}");
  EXPECT_EQ(to_compact_json(v), R"({"list":[1,{"k":"v"}],"empty_list":[],"empty_map":{},"none":null,"yes":true})");
}

TEST(JsonWriter, SortedKeysInByteOrderAtEveryLevel) {
  Value leaf = Value::object();
  leaf.add("tabs", Value::array());
  leaf.add("active", Value::unsigned_integer(0));
  Value v = Value::object();
  v.add("surfaces", Value::array().push_back(leaf));
  v.add("focused_surface", Value::null());
  v.add("Z", Value::null());
  // Its first byte is 0xC3. Compared as signed chars it would be negative and sort before "Z", so
  // the order needs unsigned bytes.
  v.add("\xC3\xA9", Value::null());  // above ASCII: after every ASCII key
  EXPECT_EQ(to_compact_json(v, KeyOrder::Sorted),
            "{\"Z\":null,\"focused_surface\":null,\"surfaces\":[{\"active\":0,\"tabs\":[]}],\"\xC3\xA9\":null}");
}

TEST(JsonWriter, FloatsInShortestForm) {
  struct Case {
    float f;
    const char* text;
  };
  // 0.35f and 0.35000002f are neighbouring floats and must get different texts. A whole number
  // keeps its ".0", while 1e20 takes an exponent.
  const Case cases[] = {
      {300.0f, "300.0"}, {0.35000002f, "0.35000002"}, {0.35f, "0.35"}, {150.0f, "150.0"},  {0.1f, "0.1"},
      {-2.5f, "-2.5"},   {0.0f, "0.0"},         {1e20f, "1e+20"},   {16777216.0f, "16777216.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_compact_json(Value::float32(c.f)), c.text) << c.f;
    float back = 0;
    auto parsed = parse(c.text);
    ASSERT_TRUE(parsed.has_value());
    // stof reads the number's own text straight into a float, so no rounding through double can
    // hide a digit too few.
    back = std::stof(parsed->text());
    EXPECT_EQ(back, c.f) << c.text;
  }
  // Through double these would read 0.3499999940395355 and 0.3500000238418579.
  EXPECT_EQ(format_f32(0.35f), "0.35");
  EXPECT_EQ(format_f64(static_cast<double>(0.35f)), "0.3499999940395355");
  EXPECT_EQ(format_f32(std::nextafter(0.35f, 1.0f)), "0.35000002");
  // JSON has no way to write infinity or NaN, so both become null when the value is made.
  EXPECT_TRUE(Value::float32(std::numeric_limits<float>::infinity()).is_null());
  EXPECT_TRUE(Value::float32(std::nanf("")).is_null());
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(quote("a\"b\\c/\n\t\x01\x1f\xC3\xA9"), "\"a\\\"b\\\\c/\\n\\t\\u0001\\u001f\xC3\xA9\"");
}

TEST(JsonWriter, ParseOfWrittenTextGivesTheSameText) {
  const char* text =
      "{\n  \"a\": [\n    1,\n    -2,\n    0.35000002,\n    \"x\\ny\"\n  ],\n  \"b\": {\n    \"c\": null\n  }\n}";
  auto v = parse(text);
  ASSERT_TRUE(v.has_value());
  // Holds only if key order and the digits of 0.35000002 survive parsing.
  EXPECT_EQ(to_pretty_json(*v), text);
}

}  // namespace
}  // namespace morvex::json
