// The common rules of record reading, on a small record of our own, and the
// readers of the field types.

#include "json/record_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvex::json {
namespace {

// name (text, required), count (u8, required), note (optional text), flag
// (boolean, default true); the array form holds 2 to 4 elements.
struct Sample {
  std::string name;
  std::uint8_t count = 0;
  // Stays empty both when the key is absent and when its value is null.
  std::optional<std::string> note;
  // Keeps true when the field is absent, but an explicit null is a fault because the type is not
  // optional.
  bool flag = true;
  std::vector<Sample> children;  // not a field: filled by SampleTree below

  // Starts from the defaults above and lets read_record match the input to the field table. The
  // callback stores one value by its field index, so fields that are not present keep their
  // defaults. A fault returns the error alone, never a half-filled Sample.
  static std::expected<Sample, Error> deserialize(const Value& v) {
    // The order carries meaning three times: it gives the index used in the switch below, the
    // position in the array form, and the order in which missing fields are reported. Reordering
    // the table means changing the switch too. The false entries may be left out.
    static constexpr Field kFields[] = {{"name"}, {"count"}, {"note", false}, {"flag", false}};
    // The last argument is the smallest length of the array form. With four fields and 2 here,
    // arrays of 2 to 4 elements pass.
    static constexpr RecordShape kShape{"Sample", kFields, 2};
    Sample out;
    auto status = read_record(v, kShape, [&](std::size_t field, const Value& x) -> Status {
      switch (field) {
        case 0: return read_into(x, out.name);
        case 1: return read_into(x, out.count);
        case 2: return read_into(x, out.note);
        // Index 3, flag, takes the default branch so that every path of the lambda returns a
        // Status.
        default: return read_into(x, out.flag);
      }
    });
    // Status and the result hold different value types, so the error is wrapped again to pass it
    // on.
    if (!status) return std::unexpected(status.error());
    return out;
  }
};

// A record holding a list of other records, used to check that faults inside an element reach the
// outer result.
struct SampleList {
  std::vector<Sample> items;
  static std::expected<SampleList, Error> deserialize(const Value& v) {
    static constexpr Field kFields[] = {{"items"}};
    static constexpr RecordShape kShape{"SampleList", kFields, 1};
    SampleList out;
    // The index is ignored because the table has a single field.
    auto status = read_record(v, kShape, [&](std::size_t, const Value& x) { return read_into(x, out.items); });
    if (!status) return std::unexpected(status.error());
    return out;
  }
};

struct Accepted {
  const char* text;
  const char* name;
  int count;
  std::optional<std::string> note;
  bool flag;
};

// Keys may come in any order, and an unknown key is skipped with its whole value, even when that
// value repeats keys inside. In the array form, positions left off the end keep their defaults:
// ["a", 7] still has flag true.
TEST(JsonRecord, ReadsObjectAndArrayForms) {
  const Accepted cases[] = {
      {R"({"name": "a", "count": 3})", "a", 3, std::nullopt, true},
      {R"({"count": 3, "name": "a", "note": "n", "flag": false})", "a", 3, "n", false},
      {R"({"name": "a", "count": 3, "note": null})", "a", 3, std::nullopt, true},
      {R"({"name": "a", "unknown": {"deep": [1, {"x": null}], "x": 1, "x": 2}, "count": 0})", "a", 0, std::nullopt,
       true},
      {R"(["a", 7])", "a", 7, std::nullopt, true},
      {R"(["a", 7, "n"])", "a", 7, "n", true},
      {R"(["a", 7, null, false])", "a", 7, std::nullopt, false},
  };
  for (const Accepted& c : cases) {
    auto r = read_document<Sample>(c.text);
    // The streamed text is evaluated only when the assertion fails, so error() is never called on
    // a good result.
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().to_string();
    EXPECT_EQ(r->name, c.name) << c.text;
    EXPECT_EQ(r->count, c.count) << c.text;
    EXPECT_EQ(r->note, c.note) << c.text;
    EXPECT_EQ(r->flag, c.flag) << c.text;
  }
}

struct Fault {
  const char* text;
  const char* message;
};

// A repeat is a fault even if the first value was null, so duplicates are judged by the key having
// been seen and not by the stored value. The length message names the full 4 elements, although 2
// and 3 are accepted as well.
TEST(JsonRecord, RefusesFaultyRecords) {
  const Fault cases[] = {
      {R"({})", "missing field `name`"},
      {R"({"count": 1})", "missing field `name`"},
      {R"({"name": "a"})", "missing field `count`"},
      {R"({"name": "a", "name": "b", "count": 1})", "duplicate field `name`"},
      {R"({"name": "a", "count": 1, "note": null, "note": "x"})", "duplicate field `note`"},
      {R"({"name": 5, "count": 1})", "invalid type: integer `5`, expected a string"},
      {R"({"name": "a", "count": 1, "flag": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"name": "a", "count": 1, "flag": null})", "invalid type: null, expected a boolean"},
      {R"(["a"])", "invalid length 1, expected struct Sample with 4 elements"},
      {R"([])", "invalid length 0, expected struct Sample with 4 elements"},
      {R"(["a", 1, null, true, 5])", "invalid length 5, expected struct Sample with 4 elements"},
      {R"("a")", "invalid type: string \"a\", expected struct Sample"},
      {R"(5)", "invalid type: integer `5`, expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample"},
      {R"({"name": "a", "count": 1, "extra": [1,]})", "trailing comma"},  // skipped values must still be JSON
  };
  for (const Fault& c : cases) {
    auto r = read_document<Sample>(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

// Both name and count are missing in the first document, and name is reported because it comes
// first in the table. The location is the closing brace, the point where the object is known to be
// incomplete. A duplicate is instead located at the opening quote of the second key, column 27
// here.
TEST(JsonRecord, MissingFieldIsTheFirstInTableOrderAtTheClosingBrace) {
  auto r = read_document<Sample>("{\n  \"note\": \"x\"\n}");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "missing field `name` at line 3 column 1");
  auto d = read_document<Sample>(R"({"count": 1, "name": "a", "count": 2})");
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().to_string(), "duplicate field `count` at line 1 column 27");
}

TEST(JsonRecord, AFaultInANestedRecordFailsTheWhole) {
  // Elements of one list may mix the object and array forms.
  EXPECT_TRUE(read_document<SampleList>(R"({"items": [{"name": "a", "count": 1}, ["b", 2]]})").has_value());
  // The outer array is the SampleList in array form, and the inner one is its items field, an
  // empty list.
  EXPECT_TRUE(read_document<SampleList>(R"([[]])").has_value());
  auto r = read_document<SampleList>(R"({"items": [{"name": "a", "count": 1}, {"name": "b"}]})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "missing field `count`");
  auto t = read_document<SampleList>(R"({"items": {"name": "a"}})");
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().message, "invalid type: map, expected a sequence");
}

struct UnsignedCase {
  const char* text;
  unsigned bits;
  std::optional<std::uint64_t> value;  // none: a fault
};

// The written form decides, as well as the range. 1.0 and 1e3 are refused although their values
// are whole, while -0 is accepted as 0. Each width is tried at its largest value and one above:
// 255 and 256 for 8 bits.
TEST(JsonValues, UnsignedIntegersOfEachWidth) {
  const UnsignedCase cases[] = {
      {"0", 8, 0},
      {"255", 8, 255},
      {"256", 8, std::nullopt},
      {"-1", 8, std::nullopt},
      {"-0", 8, 0},
      {"1.5", 8, std::nullopt},
      {"1.0", 8, std::nullopt},
      {"1e3", 64, std::nullopt},
      {"\"5\"", 8, std::nullopt},
      {"true", 8, std::nullopt},
      {"null", 8, std::nullopt},
      {"4294967295", 32, 4294967295u},
      {"4294967296", 32, std::nullopt},
      {"18446744073709551615", 64, std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 64, std::nullopt},
      {"-9223372036854775808", 64, std::nullopt},
  };
  for (const UnsignedCase& c : cases) {
    auto v = parse(c.text);
    // Every text here is valid JSON, even 18446744073709551616, so a refusal can only come from
    // read_unsigned.
    ASSERT_TRUE(v.has_value()) << c.text;
    auto n = read_unsigned(*v, c.bits);
    if (c.value) {
      ASSERT_TRUE(n.has_value()) << c.text << ": " << n.error().to_string();
      EXPECT_EQ(*n, *c.value) << c.text;
    } else {
      EXPECT_FALSE(n.has_value()) << c.text;
    }
  }
  // An integer outside the range is an invalid value, while a number written with a fraction is an
  // invalid type.
  EXPECT_EQ(read_unsigned(*parse("256"), 8).error().message, "invalid value: integer `256`, expected u8");
  EXPECT_EQ(read_unsigned(*parse("-1"), 64).error().message, "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read_unsigned(*parse("1.5"), 32).error().message, "invalid type: floating point `1.5`, expected u32");
}

// A value too large for a float, such as 1e39, is refused, but one too small, such as 1e-50,
// becomes zero.
TEST(JsonValues, ThirtyTwoBitFloats) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  const Case cases[] = {
      {"150", 150.0f},          {"300.0", 300.0f},         {"0.35000002", 0.35000002f}, {"-2.5e1", -25.0f},
      {"1e-50", 0.0f},          {"1e39", std::nullopt},    {"\"1\"", std::nullopt},     {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    // No row expects -1, so a reader that reports success without storing anything is caught.
    float f = -1;
    auto r = read_into(*parse(c.text), f);
    EXPECT_EQ(r.has_value(), c.value.has_value()) << c.text;
    if (c.value && r) {
      EXPECT_EQ(f, *c.value) << c.text;
    }
  }
}

// A fixed array takes exactly its own length, neither fewer nor more, and its elements may be
// written as integers. One element of the wrong type refuses the whole array.
TEST(JsonValues, FixedFloatArraysAndStringMaps) {
  std::array<float, 4> four{};
  EXPECT_TRUE(read_into(*parse("[1, 2.5, 3, 4]"), four).has_value());
  EXPECT_EQ(four, (std::array<float, 4>{1, 2.5f, 3, 4}));
  auto three = read_into(*parse("[1, 2, 3]"), four);
  ASSERT_FALSE(three.has_value());
  EXPECT_EQ(three.error().message, "invalid length 3, expected an array of length 4");
  EXPECT_EQ(four, (std::array<float, 4>{1, 2.5f, 3, 4}));  // untouched by the fault
  EXPECT_FALSE(read_into(*parse("[1, 2, 3, 4, 5]"), four).has_value());
  EXPECT_FALSE(read_into(*parse("[1, 2, \"3\", 4]"), four).has_value());

  std::map<std::string, std::string> options;
  // In a string map the last repeat wins, so Hash ends as 128. This differs from records, where a
  // repeat is a fault, and from find, which gives the first.
  ASSERT_TRUE(read_into(*parse(R"({"Hash": "64", "Threads": "2", "Hash": "128"})"), options).has_value());
  EXPECT_EQ(options, (std::map<std::string, std::string>{{"Hash", "128"}, {"Threads", "2"}}));
  EXPECT_FALSE(read_into(*parse(R"({"Hash": 64})"), options).has_value());
}

// A variant is written as a plain string or as an object with exactly one key whose value is null.
// Any other value under that key, or any other number of keys, is a fault.
TEST(JsonValues, EnumerationForms) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
    const char* fault;
  };
  const Case cases[] = {
      {R"("Board")", "Board", ""},
      {R"({"Board": null})", "Board", ""},
      {R"({"Board": 1})", std::nullopt, "invalid type: integer `1`, expected unit variant"},
      {R"({"Board": null, "Engine": null})", std::nullopt, "invalid type: map, expected enum Tab"},
      {R"({})", std::nullopt, "invalid type: map, expected enum Tab"},
      {R"(["Board"])", std::nullopt, "invalid type: sequence, expected enum Tab"},
      {R"(0)", std::nullopt, "invalid type: integer `0`, expected enum Tab"},
  };
  for (const Case& c : cases) {
    auto r = read_variant_name(*parse(c.text), "Tab");
    // Ends the test on a mismatch, so both branches below can rely on r and c.name agreeing.
    ASSERT_EQ(r.has_value(), c.name.has_value()) << c.text;
    if (r) {
      EXPECT_EQ(r->name, *c.name);
    } else {
      EXPECT_EQ(r.error().message, c.fault) << c.text;
    }
  }
  constexpr std::string_view kNames[] = {"Board", "Engine", "MoveList"};
  // read_variant_name does not check the name against a list, so "board" passes here. The caller
  // compares names and builds the error with unknown_variant. The result keeps its location for
  // that: two spaces put the quote at column 3.
  auto name = read_variant_name(*parse(R"(  "board")"), "Tab");
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(unknown_variant(*name, kNames).to_string(),
            "unknown variant `board`, expected one of `Board`, `Engine`, `MoveList` at line 1 column 3");
}

// null clears an earlier value, here the 5. A failed read leaves the old one in place: 65536 is
// one above the 16-bit range, and elo stays 2800.
TEST(JsonValues, OptionalNumbers) {
  std::optional<std::uint16_t> elo = 5;
  ASSERT_TRUE(read_into(*parse("null"), elo).has_value());
  EXPECT_FALSE(elo.has_value());
  ASSERT_TRUE(read_into(*parse("2800"), elo).has_value());
  EXPECT_EQ(elo, 2800);
  EXPECT_FALSE(read_into(*parse("65536"), elo).has_value());
  EXPECT_EQ(elo, 2800);
  std::optional<std::vector<std::uint8_t>> list;
  ASSERT_TRUE(read_into(*parse("[1, 2]"), list).has_value());
  EXPECT_EQ(list, (std::vector<std::uint8_t>{1, 2}));
}

// An instant must be a string with date, time and offset, so a bare number and a date alone are
// both refused. The offset is applied on reading and not kept.
TEST(JsonValues, InstantsConvertedToUtc) {
  Instant t{};
  ASSERT_TRUE(read_into(*parse(R"("2024-05-01T12:30:00+02:00")"), t).has_value());
  EXPECT_EQ(format_rfc3339(t), "2024-05-01T10:30:00Z");
  EXPECT_FALSE(read_into(*parse("1714559400"), t).has_value());
  EXPECT_FALSE(read_into(*parse(R"("2024-05-01")"), t).has_value());
  std::optional<Instant> maybe;
  ASSERT_TRUE(read_into(*parse("null"), maybe).has_value());
  EXPECT_FALSE(maybe.has_value());
}

}  // namespace
}  // namespace morvex::json
