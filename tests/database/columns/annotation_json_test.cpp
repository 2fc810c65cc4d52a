/*
 * Pins the JSON text stored for a game's glyphs, comments and variations, in both directions. The
 * serialize calls turn a list into optional text, the read calls turn text into a list or an error
 * message, and the deserialize calls take optional text and answer a fault with an empty list and
 * a logged warning. The tests pass lists or literal texts through these and compare exact bytes,
 * values and captured diagnostics. The helpers build variation trees and over-deep texts that
 * probe the nesting limit shared by writer and reader.
 */
#include "database/columns/annotation_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "util/log.h"

namespace morvex::database {
namespace {

using game::Comment;
using game::Nag;
using game::Variation;

// Runs `read` with the diagnostics captured; returns them as standard error
// would show them.
template <typename Read>
std::string stderr_of(Read&& read) {
  // The capture has to exist before `read` runs, and its text has to be taken before it is
  // destroyed, so all three steps share this scope.
  util::LogCapture capture;
  read();
  return capture.text();
}

// The lists not set here stay empty; a caller that wants comments, glyphs or sub-variations
// assigns them afterwards.
Variation leaf(std::uint16_t start, std::vector<std::string> moves) {
  Variation v;
  v.start_move = start;
  v.moves = std::move(moves);
  return v;
}

// ---------------------------------------------------------------- writing

TEST(AnnotationJsonWrite, EmptyListsAreNoValue) {
  // An empty list is stored as no value, not as the text "[]". The marker split tests compare
  // whole columns through these same functions and depend on that single form.
  EXPECT_EQ(serialize_nags_json({}), std::nullopt);
  EXPECT_EQ(serialize_comments_json({}), std::nullopt);
  EXPECT_EQ(serialize_variations_json({}), std::nullopt);
}

// With no white space the text adds up to 28: 19 characters for the two quoted keys, 2 digits, 2
// colons, 1 comma and 4 brackets and braces.
TEST(AnnotationJsonWrite, SingleGlyphIsTheTwentyEightCharacterText) {
  const std::vector<Nag> nags = {{1, 1}};
  const auto text = serialize_nags_json(nags);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"([{"move_index":1,"value":1}])");
  EXPECT_EQ(text->size(), 28u);
}

TEST(AnnotationJsonWrite, ByteExactForms) {
  struct Case {
    const char* name;
    std::optional<std::string> written;
    std::string expected;
  };
  // One entry in each list plus a sub-variation whose own lists are empty, so one expected text
  // shows filled and empty arrays on two levels.
  Variation full = leaf(2, {"e5", "Nf3"});
  full.comments = {{1, "x"}};
  full.nags = {{0, 2}};
  full.sub_variations = {leaf(1, {"Nc6"})};
  // The comparison is byte by byte, so key order, list order and the lack of spaces are all fixed.
  // Entries are not sorted: a comment at 3 stays ahead of one at 0. Inside a variation an empty
  // list is written as [], unlike an empty list at the top. The reader rejects a variation with a
  // missing key, so leaving one out would make the text unreadable.
  const std::vector<Case> cases = {
      {"glyph limits", serialize_nags_json(std::vector<Nag>{{0, 0}, {65535, 255}}),
       R"([{"move_index":0,"value":0},{"move_index":65535,"value":255}])"},
      {"comments in list order", serialize_comments_json(std::vector<Comment>{{3, "b"}, {0, "a"}}),
       R"([{"move_number":3,"text":"b"},{"move_number":0,"text":"a"}])"},
      {"empty comment text", serialize_comments_json(std::vector<Comment>{{0, ""}}),
       R"([{"move_number":0,"text":""}])"},
      {"variation arrays always present", serialize_variations_json(std::vector<Variation>{leaf(0, {})}),
       R"([{"start_move":0,"moves":[],"comments":[],"nags":[],"sub_variations":[]}])"},
      {"variation with everything", serialize_variations_json(std::vector<Variation>{full}),
       R"([{"start_move":2,"moves":["e5","Nf3"],"comments":[{"move_number":1,"text":"x"}],)"
       R"("nags":[{"move_index":0,"value":2}],"sub_variations":[{"start_move":1,"moves":["Nc6"],)"
       R"("comments":[],"nags":[],"sub_variations":[]}]}])"},
  };
  for (const Case& c : cases) {
    // Stops the test before the next line dereferences an empty optional.
    ASSERT_TRUE(c.written.has_value()) << c.name;
    EXPECT_EQ(*c.written, c.expected) << c.name;
  }
}

TEST(AnnotationJsonWrite, StringEscapes) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"quote \" backslash \\", R"("quote \" backslash \\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"a/b \x7f", "\"a/b \x7f\""},
      {"Großmeister Ключ 王", "\"Großmeister Ключ 王\""},
  };
  for (const Case& c : cases) {
    const auto written = serialize_comments_json(std::vector<Comment>{{0, c.text}});
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, R"([{"move_number":0,"text":)" + c.json + "}]") << c.json;
    // And back again, byte for byte.
    const auto read = read_comments_json(*written);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a result that holds a value.
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].text, c.text);
  }
}

// ---------------------------------------------------------------- round trips

Variation nested(int levels) {
  // Each level puts its own number into start_move, a comment and a glyph, so a lost or swapped
  // level shows up in a comparison. nested(2) starts at 2 and holds nested(1), which has no
  // sub-variations, followed by a leaf starting at 0.
  Variation v = leaf(static_cast<std::uint16_t>(levels), {"e4", "e5"});
  v.comments = {{0, "level " + std::to_string(levels)}, {2, "after\n\"two\""}};
  v.nags = {{1, static_cast<std::uint8_t>(levels)}};
  // The deeper branch must stay first. The test that counts levels follows element 0 and would
  // stop after two levels if the leaf came before it.
  if (levels > 1) v.sub_variations = {nested(levels - 1), leaf(0, {"d4"})};
  return v;
}

TEST(AnnotationJsonRoundTrip, ListsReadBackEqual) {
  // 65535 and 255 are the largest values the u16 move index and the u8 glyph can hold.
  const std::vector<Nag> nags = {{0, 1}, {7, 146}, {65535, 255}};
  const std::vector<Comment> comments = {{0, "start"}, {3, "quote \" \\ \n Ünïcödé ♞"}, {65535, "end"}};
  const std::vector<Variation> variations = {nested(3), leaf(5, {"Nf3"})};

  // A deserialize call hides a fault behind an empty list, so the diagnostics are checked as well
  // as the values.
  const std::string err = stderr_of([&] {
    EXPECT_EQ(deserialize_nags_json(serialize_nags_json(nags)), nags);
    EXPECT_EQ(deserialize_comments_json(serialize_comments_json(comments)), comments);
    EXPECT_EQ(deserialize_variations_json(serialize_variations_json(variations)), variations);
  });
  EXPECT_EQ(err, "");
}

TEST(AnnotationJsonRoundTrip, DeepestNestingTheReaderTakes) {
  // The top variation counts as level 1, so a tree of exactly kMaxVariationDepth levels must
  // survive whole. One level more is among the rejected texts further down.
  const std::vector<Variation> deep = {nested(game::kMaxVariationDepth)};
  const auto text = serialize_variations_json(deep);
  const auto read = read_variations_json(*text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, deep);
}

TEST(AnnotationJsonRoundTrip, DeeperTreesAreCutWhereTheReaderStops) {
  // Writing never fails, and what it writes must stay readable.
  const std::vector<Variation> deep = {nested(game::kMaxVariationDepth + 6)};
  // The tree is six levels too deep. The writer drops the excess, since the strict reader would
  // refuse the full text with a recursion error.
  const auto text = serialize_variations_json(deep);
  const auto read = read_variations_json(*text);
  ASSERT_TRUE(read.has_value()) << read.error();
  int levels = 0;
  // Walks down the first sub-variation of each level, counting the top one as 1, and ends at the
  // level whose list is empty, which here is where the writer cut.
  for (const Variation* v = &(*read)[0]; v != nullptr; v = v->sub_variations.empty() ? nullptr : &v->sub_variations[0]) {
    ++levels;
  }
  // An exact match matters: cutting too early would lose levels the reader could still take.
  EXPECT_EQ(levels, game::kMaxVariationDepth);
}

// ---------------------------------------------------------------- reading

TEST(AnnotationJsonRead, NoValueIsAnEmptyListWithoutWarning) {
  const std::string err = stderr_of([] {
    // The counterpart of writing an empty list as no value: an absent column is normal and must
    // not be reported as a fault.
    EXPECT_TRUE(deserialize_nags_json(std::nullopt).empty());
    EXPECT_TRUE(deserialize_comments_json(std::nullopt).empty());
    EXPECT_TRUE(deserialize_variations_json(std::nullopt).empty());
  });
  EXPECT_EQ(err, "");
}

TEST(AnnotationJsonRead, AcceptedGlyphForms) {
  struct Case {
    const char* text;
    std::vector<Nag> expected;
  };
  // Keys may come in any order, and an unknown key is skipped together with its value, however
  // that value is built. An element may also be an array of its field values in fixed order, so
  // [2,3] means move_index 2 and value 3. Both forms may be mixed within one list.
  const std::vector<Case> cases = {
      {"[]", {}},
      {" \t\r\n[ ]\n ", {}},
      {R"([{"value":4,"move_index":2}])", {{2, 4}}},
      {" [ { \"move_index\" : 1 ,\n \"value\" : 1 } ] ", {{1, 1}}},
      {R"([{"move_index":1,"colour":"red","value":1}])", {{1, 1}}},
      {R"([{"x":{"y":[1,-2.5e3,{"z":null}],"w":true},"move_index":3,"value":0,"q":false}])", {{3, 0}}},
      {R"([[1,1],[2,3]])", {{1, 1}, {2, 3}}},
      {R"([[1,1],{"move_index":2,"value":3}])", {{1, 1}, {2, 3}}},
      {R"([{"move_index":0,"value":255},{"move_index":65535,"value":0}])", {{0, 255}, {65535, 0}}},
  };
  for (const Case& c : cases) {
    // Each text gets its own capture, so a stray warning is tied to the text that caused it.
    const std::string err = stderr_of([&] { EXPECT_EQ(deserialize_nags_json(c.text), c.expected) << c.text; });
    EXPECT_EQ(err, "") << c.text;
  }
}

TEST(AnnotationJsonRead, AcceptedCommentAndVariationForms) {
  const auto comments = read_comments_json(R"([[4,"a\u00e9\ud83d\ude00\/"],{"text":"b","move_number":0}])");
  ASSERT_TRUE(comments.has_value()) << comments.error();
  EXPECT_EQ(*comments, (std::vector<Comment>{{4, "aé😀/"}, {0, "b"}}));

  // As an array, a variation lists start_move, moves, comments, glyphs and sub-variations in that
  // order, and its inner lists may use array elements too. The second element has its keys
  // reversed and an unknown one added.
  const auto variations =
      read_variations_json(R"([[1,["e4"],[[0,"c"]],[[0,1]],[]],{"sub_variations":[],"nags":[],"comments":[],)"
                           R"("moves":[],"start_move":2,"extra":[[]]}])");
  ASSERT_TRUE(variations.has_value()) << variations.error();
  Variation first = leaf(1, {"e4"});
  first.comments = {{0, "c"}};
  first.nags = {{0, 1}};
  EXPECT_EQ(*variations, (std::vector<Variation>{first, leaf(2, {})}));
}

// Selects both the deserialize call to run and the column name expected in its warning.
enum class Column { Nags, Comments, Variations };

struct Rejection {
  Column column;
  std::string text;
  std::string fault;  // part of the reader's description
};

std::string column_name(Column column) {
  switch (column) {
    case Column::Nags: return "nags";
    case Column::Comments: return "comments";
    case Column::Variations: return "variations";
  }
  // Reached only for a value outside the enumerators, since the switch returns for each of them.
  return "";
}

// For depth 2 the unknown key "x" holds [[]]. The reader has no use for that value but still has
// to walk over it, so skipping needs a depth limit as well.
std::string deep_unknown_value(int depth) {
  return R"([{"move_index":1,"value":1,"x":)" + std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']') + "}]";
}

// Builds the text by hand because the writer cuts trees at the limit and could not produce one
// that is too deep. The innermost [] is an empty list and adds no level: variations_nested(1) is
// one variation without sub-variations.
std::string variations_nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"([{"start_move":0,"moves":[],"comments":[],"nags":[],"sub_variations":)";
  text += "[]";
  for (int i = 0; i < levels; ++i) text += "}]";
  return text;
}

TEST(AnnotationJsonRead, RejectionsGiveTheWarningAndAnEmptyList) {
  // Stops after the comments, so each case that uses it supplies the glyphs and sub-variations
  // itself and can spoil just one of them.
  const std::string var_head = R"([{"start_move":0,"moves":["e4"],"comments":[],)";
  // One fault discards the whole column, even when an earlier element was good, as in the case
  // where 256 follows a valid glyph. Numbers must be written as plain whole ones: 1.0, 1e2 and -0
  // are refused although their values would fit. When several keys are missing, the first in field
  // order is named, so {} reports move_index.
  const std::vector<Rejection> cases = {
      // Not an array of the column's type.
      {Column::Nags, "null", "invalid type: null, expected a sequence"},
      {Column::Nags, R"({"move_index":1,"value":1})", "invalid type: map, expected a sequence"},
      {Column::Nags, "[] x", "trailing characters"},
      {Column::Nags, "[][]", "trailing characters"},
      {Column::Nags, "", "EOF while parsing a value"},
      {Column::Nags, "   ", "EOF while parsing a value"},
      {Column::Nags, "[", "EOF while parsing a list"},
      {Column::Nags, R"([{"move_index":1,"value":1})", "EOF while parsing a list"},
      {Column::Nags, R"([{"move_index":1,"value":1},])", "trailing comma"},
      {Column::Nags, R"([{"move_index":1,"value":1,}])", "trailing comma"},
      {Column::Nags, R"([5])", "invalid type: integer `5`, expected struct Nag"},
      {Column::Nags, R"(["x"])", "invalid type: string \"x\", expected struct Nag"},
      {Column::Comments, R"([null])", "invalid type: null, expected struct Comment"},
      {Column::Variations, R"([true])", "invalid type: boolean `true`, expected struct Variation"},
      // Numbers out of the field's range or not whole.
      {Column::Nags, R"([{"move_index":1,"value":256}])", "invalid value: integer `256`, expected u8"},
      {Column::Nags, R"([{"move_index":1,"value":1},{"move_index":1,"value":256}])", "integer `256`, expected u8"},
      {Column::Nags, R"([{"move_index":65536,"value":1}])", "invalid value: integer `65536`, expected u16"},
      {Column::Nags, R"([{"move_index":99999999999999999999999,"value":1}])", "expected u16"},
      {Column::Nags, R"([{"move_index":-1,"value":1}])", "invalid value: integer `-1`, expected u16"},
      {Column::Nags, R"([{"move_index":-0,"value":1}])", "invalid value: integer `-0`, expected u16"},
      {Column::Nags, R"([{"move_index":1.5,"value":1}])", "invalid type: floating point `1.5`, expected u16"},
      {Column::Nags, R"([{"move_index":1.0,"value":1}])", "floating point `1.0`"},
      {Column::Nags, R"([{"move_index":1e2,"value":1}])", "floating point `1e2`"},
      {Column::Nags, R"([{"move_index":01,"value":1}])", "invalid number"},
      {Column::Nags, R"([{"move_index":"1","value":1}])", "invalid type: string \"1\", expected u16"},
      {Column::Nags, R"([{"move_index":true,"value":1}])", "invalid type: boolean `true`, expected u16"},
      // Keys missing or given twice.
      {Column::Nags, R"([{"move_index":1}])", "missing field `value`"},
      {Column::Nags, R"([{}])", "missing field `move_index`"},
      {Column::Nags, R"([{"move_index":1,"value":1,"value":2}])", "duplicate field `value`"},
      {Column::Nags, R"([{"move_index":1,"move_index":1,"value":2}])", "duplicate field `move_index`"},
      {Column::Comments, R"([{"move_number":0}])", "missing field `text`"},
      {Column::Comments, R"([{"move_number":0,"text":5}])", "invalid type: integer `5`, expected a string"},
      {Column::Comments, R"([{"move_number":0,"text":"a","text":"b"}])", "duplicate field `text`"},
      // The element-array form needs exactly the field values.
      {Column::Nags, "[[1]]", "invalid length 1, expected struct Nag with 2 elements"},
      {Column::Nags, "[[]]", "invalid length 0, expected struct Nag with 2 elements"},
      {Column::Nags, "[[1,2,3]]", "expected struct Nag with 2 elements"},
      {Column::Comments, R"([["a",0]])", "expected u16"},
      // Faults inside a variation give up the whole column.
      {Column::Variations, var_head + R"("nags":[{"move_index":0}],"sub_variations":[]}])", "missing field `value`"},
      {Column::Variations, var_head + R"("nags":[],"sub_variations":[],"moves":[]}])", "duplicate field `moves`"},
      {Column::Variations, R"([{"start_move":0,"moves":[1],"comments":[],"nags":[],"sub_variations":[]}])",
       "invalid type: integer `1`, expected a string"},
      {Column::Variations, var_head + R"("nags":[]}])", "missing field `sub_variations`"},
      {Column::Variations, var_head + R"("nags":[],"sub_variations":[{"start_move":0}]}])",
       "missing field `moves`"},
      {Column::Variations, var_head + R"("nags":[],"sub_variations":{}}])",
       "invalid type: map, expected a sequence"},
      {Column::Variations, variations_nested(game::kMaxVariationDepth + 1), "recursion limit exceeded"},
      // Malformed strings.
      {Column::Comments, R"([{"move_number":0,"text":"a\qb"}])", "invalid escape"},
      {Column::Comments, "[{\"move_number\":0,\"text\":\"a\nb\"}]", "control character"},
      {Column::Comments, R"([{"move_number":0,"text":"\ud83d"}])", "lone leading surrogate"},
      {Column::Comments, R"([{"move_number":0,"text":"\ude00"}])", "lone trailing surrogate"},
      {Column::Comments, R"([{"move_number":0,"text":"abc)", "EOF while parsing a string"},
      {Column::Nags, R"([{move_index:1,"value":1}])", "key must be a string"},
      {Column::Nags, R"([{"move_index" 1,"value":1}])", "expected `:`"},
      {Column::Nags, R"([{"move_index":1 "value":1}])", "expected `,` or `}`"},
      {Column::Nags, R"([{"move_index":1,"value":1} {"move_index":1,"value":1}])", "expected `,` or `]`"},
      {Column::Nags, R"([{"move_index":1,"value":1,"x":nul}])", "expected ident"},
      // Hostile nesting in a skipped value does not exhaust the stack.
      {Column::Nags, deep_unknown_value(100000), "recursion limit exceeded"},
  };
  for (const Rejection& c : cases) {
    // Starts at a non-zero size, so the check for 0 passes only if a reader call has really set
    // it.
    std::size_t size = 99;
    const std::string err = stderr_of([&] {
      switch (c.column) {
        case Column::Nags: size = deserialize_nags_json(c.text).size(); break;
        case Column::Comments: size = deserialize_comments_json(c.text).size(); break;
        case Column::Variations: size = deserialize_variations_json(c.text).size(); break;
      }
    });
    const std::string prefix = "[analysis_serde] Warning: failed to deserialize " + column_name(c.column) + ": ";
    EXPECT_EQ(size, 0u) << c.text;
    EXPECT_TRUE(err.starts_with(prefix)) << c.text << "\n" << err;
    // The nesting case is over 200,000 characters long; the label is cut to 200 to keep a failure
    // readable.
    EXPECT_THAT(err, testing::HasSubstr(c.fault)) << c.text.substr(0, 200);
    EXPECT_THAT(err, testing::ContainsRegex(" at line [0-9]+ column [0-9]+\n$")) << c.text.substr(0, 200);
    // One text holds a raw line break inside a string, so this also shows that such a break does
    // not reach the log and split the warning.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line per bad value: " << err;
  }
}

TEST(AnnotationJsonRead, FaultNamesLineAndColumn) {
  // Lines and columns count from 1. On the third line, three spaces, "value", the colon and a
  // space fill columns 1 to 12, so column 13 is the first digit of 300.
  const auto result = read_nags_json("[\n  {\"move_index\": 1,\n   \"value\": 300}]");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "invalid value: integer `300`, expected u8 at line 3 column 13");
}

TEST(AnnotationJsonRead, StrictReadersStaySilent) {
  // The read calls hand the fault back to the caller and log nothing; only the deserialize calls
  // turn it into a warning.
  const std::string err = stderr_of([] {
    EXPECT_FALSE(read_nags_json("null").has_value());
    EXPECT_FALSE(read_comments_json("[1]").has_value());
    EXPECT_FALSE(read_variations_json("{").has_value());
  });
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace morvex::database
