// Records bound by a table of keys and members: reading finds each member by
// its key whatever the order of the document or of the table, writing follows
// the table, and a record read back from what was written is the same record.

#include "json/record_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/parser.h"
#include "json/writer.h"

namespace morvex::json {
namespace {

// Maps two sample records, one nested in the other, to JSON through tables of keys and members,
// and checks both directions. Text goes through parsed to a Value and through read_fields to an
// Outer; write_fields and to_pretty_json lead back to text. Inner is read and written through its
// own table, so Outer's list and map of Inner exercise nested records. Outer has two tables with
// the same fields in different order, and the tests compare what they read. Shade has no table and
// goes through a pair of hand-written functions.
enum class Shade : std::uint8_t { Light, Dark };

struct Inner {
  std::uint32_t weight = 0;
  std::optional<std::string> label;
  bool operator==(const Inner&) const = default;
  static std::expected<Inner, Error> deserialize(const Value& v);
  Value to_json() const;
};

// Needs Inner to be complete, because it takes the addresses of its members. That is why the
// struct only declares its two conversions and their bodies follow the table.
constexpr auto kInnerTable = record_table<Inner>("Inner", 1, field<&Inner::weight>("weight"),
                                                 optional_field<&Inner::label>("label"));

std::expected<Inner, Error> Inner::deserialize(const Value& v) { return read_fields(v, kInnerTable); }
Value Inner::to_json() const { return write_fields(*this, kInnerTable); }

struct Outer {
  std::string name;
  std::int16_t delta = 0;
  float ratio = 0.5f;
  double precise = 0.0;
  Shade shade = Shade::Light;
  std::vector<Inner> items;
  std::map<std::string, Inner> by_name;
  std::map<std::string, std::string> tags;
  std::optional<std::filesystem::path> file;
  // The defaults here and in ratio are not zero, so a reader that cleared a member left out of the
  // document would be noticed.
  std::array<float, 2> pair{1.0f, 2.0f};
  // Compares floats exactly, with no tolerance: a round trip must restore the very same value.
  bool operator==(const Outer&) const = default;
};

// Sets out.shade only for a known name; on a fault the member keeps what it held. kNames feeds the
// fault message alone, so a new shade needs a branch here, an entry there and a name in
// write_shade.
Status read_shade(const Value& v, Outer& out) {
  auto name = read_variant_name(v, "Shade");
  if (!name) return std::unexpected(name.error());
  static constexpr std::string_view kNames[] = {"Light", "Dark"};
  if (name->name == "Light") {
    out.shade = Shade::Light;
  } else if (name->name == "Dark") {
    out.shade = Shade::Dark;
  } else {
    return std::unexpected(unknown_variant(*name, kNames));
  }
  return {};
}

Value write_shade(const Outer& o) { return Value::string(o.shade == Shade::Dark ? "Dark" : "Light"); }

// The order here is the order of writing and also the position of a field in the array form. Only
// name and delta must be present; the false given for shade makes it optional like the rest.
constexpr auto kOuterTable = record_table<Outer>(
    "Outer", 2, field<&Outer::name>("name"), field<&Outer::delta>("delta"), optional_field<&Outer::ratio>("ratio"),
    optional_field<&Outer::precise>("precise"), custom_field<Outer>("shade", false, read_shade, write_shade),
    optional_field<&Outer::items>("items"), optional_field<&Outer::by_name>("by_name"),
    optional_field<&Outer::tags>("tags"), optional_field<&Outer::file>("file"), optional_field<&Outer::pair>("pair"));

// The same fields in another order: a table reordered must read the same
// record from the same object.
constexpr auto kOuterReordered = record_table<Outer>(
    "Outer", 2, optional_field<&Outer::pair>("pair"), field<&Outer::delta>("delta"),
    optional_field<&Outer::file>("file"), custom_field<Outer>("shade", false, read_shade, write_shade),
    field<&Outer::name>("name"), optional_field<&Outer::tags>("tags"), optional_field<&Outer::by_name>("by_name"),
    optional_field<&Outer::items>("items"), optional_field<&Outer::precise>("precise"),
    optional_field<&Outer::ratio>("ratio"));

// Returns a value, so it cannot use ASSERT. A text that does not parse records a failure and gives
// a default Value, and the caller goes on with that.
Value parsed(std::string_view text) {
  auto doc = parse(text);
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().to_string());
  return doc ? std::move(*doc) : Value{};
}

// No member is left at its default, so one dropped on the way out or back makes the records
// unequal. The second item has no label, to cover an empty optional.
Outer full_sample() {
  Outer o;
  o.name = "Ruy \"Lopez\"";
  o.delta = -12;
  o.ratio = 0.35000002f;
  o.precise = 0.1;
  o.shade = Shade::Dark;
  o.items = {Inner{3, "a"}, Inner{4, std::nullopt}};
  o.by_name = {{"x", Inner{7, "seven"}}};
  o.tags = {{"ECO", "C60"}, {"Event", "Club"}};
  o.file = std::filesystem::path("/tmp/games.pgn");
  o.pair = {300.0f, -1.5f};
  return o;
}

TEST(RecordTable, ObjectMembersAreBoundByKeyWhateverTheOrder) {
  const Value v = parsed(R"({"shade": "Dark", "delta": -3, "name": "n", "ratio": 2.5, "unknown": [1, 2]})");
  for (const auto* table : {&kOuterTable}) {
    auto read = read_fields(v, *table);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(read->name, "n");
    EXPECT_EQ(read->delta, -3);
    EXPECT_EQ(read->ratio, 2.5f);
    EXPECT_EQ(read->shade, Shade::Dark);
    EXPECT_EQ(read->pair, (std::array<float, 2>{1.0f, 2.0f}));  // left out: the default stays
  }
  auto reordered = read_fields(v, kOuterReordered);
  ASSERT_TRUE(reordered);
  // The second read is dereferenced unchecked: the ASSERT in the loop above has already ended the
  // test if this table cannot read v.
  EXPECT_EQ(*reordered, *read_fields(v, kOuterTable));
}

TEST(RecordTable, WrittenInTableOrderAndReadBackUnchanged) {
  const Outer o = full_sample();
  const std::string text = to_pretty_json(write_fields(o, kOuterTable));
  // The search starts at 2 to skip the newline at index 1, just after the brace, so the compared
  // part is the first two lines.
  EXPECT_EQ(text.substr(0, text.find('\n', 2)), "{\n  \"name\": \"Ruy \\\"Lopez\\\"\",");
  EXPECT_LT(text.find("\"delta\""), text.find("\"ratio\""));
  EXPECT_LT(text.find("\"file\""), text.find("\"pair\""));
  EXPECT_NE(text.find("\"ratio\": 0.35000002"), std::string::npos);
  EXPECT_NE(text.find("\"label\": null"), std::string::npos);
  for (const auto* table : {&kOuterTable, &kOuterReordered}) {
    auto back = read_fields(parsed(text), *table);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, o);
  }
}

TEST(RecordTable, ArrayFormFollowsTheTable) {
  // Positions follow the table: "n" is name, 5 is delta, 1.25 is ratio. The seven fields after
  // them are left out, which is no fault since they are optional.
  auto read = read_fields(parsed(R"(["n", 5, 1.25])"), kOuterTable);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->name, "n");
  EXPECT_EQ(read->delta, 5);
  EXPECT_EQ(read->ratio, 1.25f);

  struct Case {
    const char* text;
    const char* fault;
  };
  // 70000 does not fit delta, whose largest value is 32767. A key given twice is a fault, not a
  // case of the last one winning.
  const Case cases[] = {
      {R"(["n"])", "invalid length 1, expected struct Outer with 10 elements"},
      {R"({"name": "n"})", "missing field `delta`"},
      {R"({"name": "n", "delta": 1, "name": "m"})", "duplicate field `name`"},
      {R"({"name": "n", "delta": 70000})", "invalid value"},
      {R"({"name": "n", "delta": 1, "shade": "Grey"})", "unknown variant `Grey`"},
      {R"({"name": "n", "delta": 1, "items": [{"label": "x"}]})", "missing field `weight`"},
      {R"({"name": "n", "delta": 1, "by_name": []})", "expected a map"},
      {R"("text")", "expected struct Outer"},
  };
  for (const Case& c : cases) {
    auto r = read_fields(parsed(c.text), kOuterTable);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().to_string().find(c.fault), std::string::npos) << c.text << " gave " << r.error().to_string();
  }
}

// This overload reads into an existing record, so ratio must stay 9.0 and not fall back to the
// default 0.5.
TEST(RecordTable, FieldsLeftOutKeepWhatTheRecordHeld) {
  Outer o;
  o.ratio = 9.0f;
  o.tags = {{"keep", "me"}};
  ASSERT_TRUE(read_fields(parsed(R"({"name": "n", "delta": 0})"), kOuterTable, o));
  EXPECT_EQ(o.ratio, 9.0f);
  EXPECT_EQ(o.tags.at("keep"), "me");
}

}  // namespace
}  // namespace morvex::json
