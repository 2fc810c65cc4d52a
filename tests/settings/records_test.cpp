// The records of db_manager_config.json, column_widths.json and
// puzzle_stats.json read by the strict rules: their tables, array forms,
// defaults, designation fallbacks and faults.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "json/instant.h"
#include "settings/column_widths.h"
#include "settings/manager_config.h"
#include "settings/puzzle_records.h"

namespace morvex::settings {
namespace {

// Pairs a JSON text with the message its reader must give, word for word. Shared by the manager
// and column width tests.
struct Fault {
  const char* text;
  const char* message;
};

// The list is accepted as an object member or as the single element of an outer array, and entries
// may be objects or arrays. In {"databases": [...], "extra": ...} the unknown member is skipped,
// so the count comes from the two entries alone.
TEST(ManagerConfigRead, DatabaseLists) {
  struct Case {
    const char* text;
    std::size_t count;
  };
  const Case cases[] = {
      {R"({"databases": []})", 0},
      {R"([[]])", 0},
      {R"({"databases": [{"path": "/d/a", "designation": "Openings", "search_enabled": true}]})", 1},
      {R"({"databases": [["/d/a", "Puzzle", false], ["/d/b", {"Openings": null}, true]], "extra": {"x": [1]}})", 2},
  };
  for (const Case& c : cases) {
    auto r = ManagerConfig::deserialize(std::string_view(c.text));
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().to_string();
    EXPECT_EQ(r->databases.size(), c.count) << c.text;
  }
  // Mixes both entry forms in one list. The second entry gives its members in reverse order, so
  // the fields must be matched by name there and by position in the first.
  auto full = ManagerConfig::deserialize(std::string_view(
      R"({"databases": [["/d/a", "Puzzle", false], {"search_enabled": true, "designation": "Openings", "path": "/d/b"}]})"));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->databases[0], (DatabaseEntry{"/d/a", DatabaseDesignation::Puzzle, false}));
  EXPECT_EQ(full->databases[1], (DatabaseEntry{"/d/b", DatabaseDesignation::Openings, true}));
}

TEST(ManagerConfigRead, Faults) {
  // The same lack is worded by form: {} misses a field, while [] has length 0. A missing
  // search_enabled is refused, not taken as false, and 1 does not count as true. A designation
  // object must carry null, so {"Puzzle": true} fails on its payload. A leading byte order mark is
  // not skipped, and a second document after the first is refused.
  const Fault cases[] = {
      {R"({})", "missing field `databases`"},
      {R"({"databases": [{"path": "/d", "designation": "Puzzle"}]})", "missing field `search_enabled`"},
      {R"({"databases": [{"path": "/d", "designation": "Puzzle", "search_enabled": 1}]})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"databases": [], "databases": []})", "duplicate field `databases`"},
      {R"({"databases": [["/d", "Puzzle"]]})", "invalid length 2, expected struct DatabaseEntry with 3 elements"},
      {R"([])", "invalid length 0, expected struct ManagerConfig with 1 element"},
      {R"([[], []])", "invalid length 2, expected struct ManagerConfig with 1 element"},
      {R"({"databases": [{"path": "/d", "designation": {"Puzzle": true}, "search_enabled": true}]})",
       "invalid type: boolean `true`, expected unit variant"},
      {R"({"databases": [{"path": "/d", "designation": 2, "search_enabled": true}]})",
       "invalid type: integer `2`, expected enum DatabaseDesignation"},
      {R"("databases")", "invalid type: string \"databases\", expected struct ManagerConfig"},
      {"\xEF\xBB\xBF{\"databases\": []}", "expected value"},
      {R"({"databases": []} {"databases": []})", "trailing characters"},
  };
  for (const Fault& c : cases) {
    auto r = ManagerConfig::deserialize(std::string_view(c.text));
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

// An unknown designation name loads as GeneralGames instead of failing the file, so an entry with
// an odd name still loads. That leniency covers names only: the Faults test refuses a number in
// the same place.
TEST(ManagerConfigRead, DesignationFallbacks) {
  struct Case {
    const char* json;
    DatabaseDesignation designation;
  };
  // Matching is exact: "openings" and "Puzzles" both fall back. The object form with null is read
  // like the plain string, and an unknown key in it falls back too.
  const Case cases[] = {
      {R"("Openings")", DatabaseDesignation::Openings},
      {R"("Puzzle")", DatabaseDesignation::Puzzle},
      {R"({"Puzzle": null})", DatabaseDesignation::Puzzle},
      {R"("GeneralGames")", DatabaseDesignation::GeneralGames},
      {R"("General")", DatabaseDesignation::GeneralGames},
      {R"("openings")", DatabaseDesignation::GeneralGames},
      {R"("Puzzles")", DatabaseDesignation::GeneralGames},
      {R"("")", DatabaseDesignation::GeneralGames},
      {R"({"Anything": null})", DatabaseDesignation::GeneralGames},
  };
  for (const Case& c : cases) {
    // The case's text is inserted as raw JSON, so it brings its own quotes or braces.
    const std::string text = std::string(R"({"databases": [{"path": "/d", "designation": )") + c.json +
                             R"(, "search_enabled": false}]})";
    auto r = ManagerConfig::deserialize(std::string_view(text));
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_EQ(r->databases.at(0).designation, c.designation) << c.json;
  }
}

TEST(ManagerConfigRead, NestingOf127LevelsReadsAnd128IsRefused) {
  // The top-level object is level 1; an unknown member carries the rest.
  auto document = [](std::size_t levels) {
    // The object counts as one level and levels - 1 nested arrays add the rest: 127 gives 126
    // brackets inside the object, the deepest accepted. The limit applies although "deep" is an
    // unknown member whose value is thrown away.
    return R"({"databases": [], "deep": )" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(ManagerConfig::deserialize(std::string_view(document(127))).has_value());
  auto r = ManagerConfig::deserialize(std::string_view(document(128)));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

// One entry for each of the three designations, and a path with quotes that must be escaped on
// writing and restored on reading.
TEST(ManagerConfigWrite, RoundTripInDeclarationOrder) {
  ManagerConfig config{{{"/data/openings", DatabaseDesignation::Openings, true},
                        {"/data/games \"2024\"", DatabaseDesignation::GeneralGames, false},
                        {"/data/puzzles", DatabaseDesignation::Puzzle, true}}};
  const std::string text = config.serialize();
  // A copy of the first entry alone pins the exact layout, with members as path, designation,
  // search_enabled. The full list is checked by the round trip below.
  EXPECT_EQ(ManagerConfig{{config.databases[0]}}.serialize(),
            "{\n  \"databases\": [\n    {\n      \"path\": \"/data/openings\",\n      \"designation\": \"Openings\",\n"
            "      \"search_enabled\": true\n    }\n  ]\n}");
  // An empty list is written as [] on one line, yet the member itself is still written, since
  // reading {} would fail for want of databases.
  EXPECT_EQ(ManagerConfig{}.serialize(), "{\n  \"databases\": []\n}");
  auto back = ManagerConfig::deserialize(std::string_view(text));
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(*back, config);
}

TEST(ColumnWidthsRead, ExactlyFourAndFiveNumbers) {
  // Whole numbers, fractions and exponents all read as floats: 1e2 becomes 100. Zero is accepted
  // as a width.
  auto ok = ColumnWidthState::deserialize(std::string_view(R"({"openings": [150, 80.5, 1e2, 0], "standard": [1, 2, 3, 4, 5]})"));
  ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
  EXPECT_EQ(ok->openings, (std::array<float, 4>{150, 80.5f, 100, 0}));
  EXPECT_EQ(ok->standard, (std::array<float, 5>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(ColumnWidthState::deserialize(std::string_view(R"([[1, 2, 3, 4], [1, 2, 3, 4, 5]])")).has_value());

  // The counts are strict both ways: three or five openings widths are refused, neither padded nor
  // cut. A missing list is a fault as well; the default widths do not fill it in. The last case
  // has an outer array of one element, so the message speaks of the struct and not of the inner
  // array.
  const Fault cases[] = {
      {R"({"openings": [1, 2, 3], "standard": [1, 2, 3, 4, 5]})", "invalid length 3, expected an array of length 4"},
      {R"({"openings": [1, 2, 3, 4, 5], "standard": [1, 2, 3, 4, 5]})",
       "invalid length 5, expected an array of length 4"},
      {R"({"openings": [1, 2, 3, 4], "standard": [1, 2, 3, 4]})", "invalid length 4, expected an array of length 5"},
      {R"({"openings": [1, 2, 3, 4]})", "missing field `standard`"},
      {R"({"openings": [1, 2, 3, null], "standard": [1, 2, 3, 4, 5]})", "invalid type: null, expected f32"},
      {R"([[1, 2, 3, 4]])", "invalid length 1, expected struct ColumnWidthState with 2 elements"},
  };
  for (const Fault& c : cases) {
    auto r = ColumnWidthState::deserialize(std::string_view(c.text));
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(ColumnWidthsWrite, Defaults) {
  // A value-initialized state already holds usable widths, and each number gets a line of its own
  // with ".0" when whole.
  EXPECT_EQ(ColumnWidthState{}.serialize(),
            "{\n  \"openings\": [\n    50.0,\n    150.0,\n    150.0,\n    150.0\n  ],\n"
            "  \"standard\": [\n    120.0,\n    120.0,\n    60.0,\n    90.0,\n    50.0\n  ]\n}");
}

TEST(ColumnWidthsWrite, ShortestFloatsAndRoundTrip) {
  // 0.35000002f is the float just above the one nearest to 0.35. Fewer digits would read back as
  // its neighbour and break the equality below.
  ColumnWidthState widths{{150.0f, 0.35000002f, 60.25f, 300.0f}, {1.0f, 2.0f, 3.5f, 4.0f, 5.0f}};
  EXPECT_EQ(widths.serialize(),
            "{\n  \"openings\": [\n    150.0,\n    0.35000002,\n    60.25,\n    300.0\n  ],\n"
            "  \"standard\": [\n    1.0,\n    2.0,\n    3.5,\n    4.0,\n    5.0\n  ]\n}");
  auto back = ColumnWidthState::deserialize(std::string_view(widths.serialize()));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, widths);
}

// Holds the largest 64-bit and 32-bit unsigned values, which a reader going through double or a
// signed type would damage. The attempts cover a UTC offset, a fraction of a second, and a line_id
// that is given, null and left out. The inner stats object has no current_streak.
constexpr const char* kSession = R"({
  "session_index": 18446744073709551615,
  "stats": {
    "total_attempted": 3,
    "total_correct": 2,
    "total_failed": 1,
    "attempts": [
      {"timestamp": "2024-05-01T12:30:00+02:00", "success": true, "line_id": "L1"},
      {"timestamp": "2024-05-01T10:31:00Z", "success": false, "line_id": null},
      {"timestamp": "2024-05-01T10:32:00.250Z", "success": true}
    ]
  },
  "current_streak": 4294967295
})";

TEST(PuzzleRecordsRead, FullSession) {
  auto r = PuzzleSessionData::deserialize(std::string_view(kSession));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  // Near this size a double can only hold multiples of 2048, so an exact match shows the integer
  // was not passed through one.
  EXPECT_EQ(r->session_index, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(r->current_streak, 4294967295u);
  // The outer streak of 4294967295 is a separate field and must not leak into the inner one.
  EXPECT_EQ(r->stats.current_streak, 0u);  // missing in PuzzleStats: 0
  ASSERT_EQ(r->stats.attempts.size(), 3u);
  // The instant is kept and the offset is not: 12:30 at +02:00 is printed as 10:30 in Z.
  EXPECT_EQ(json::format_rfc3339(r->stats.attempts[0].timestamp), "2024-05-01T10:30:00Z");
  EXPECT_EQ(r->stats.attempts[0].line_id, "L1");
  EXPECT_FALSE(r->stats.attempts[1].line_id.has_value());
  // A line_id left out and one given as null both load as absent.
  EXPECT_FALSE(r->stats.attempts[2].line_id.has_value());
  // The fraction keeps three digits, .250, while a whole second is printed with no fraction.
  EXPECT_EQ(json::format_rfc3339(r->stats.attempts[2].timestamp), "2024-05-01T10:32:00.250Z");
}

TEST(PuzzleRecordsRead, ArrayForms) {
  struct Case {
    const char* text;
    bool ok;
  };
  // PuzzleStats takes four or five elements, because its last field, current_streak, has a
  // default; three and six are refused. The outer record needs all three of its own.
  const Case cases[] = {
      {R"([1, [0, 0, 0, []], 2])", true},
      {R"([1, [0, 0, 0, [], 7], 2])", true},
      {R"([1, [0, 0, 0, [["2024-05-01T10:30:00Z", true, null]]], 2])", true},
      {R"([1, [0, 0, 0, [["2024-05-01T10:30:00Z", true]]], 2])", false},  // AttemptRecord needs all three
      {R"([1, [0, 0, 0], 2])", false},
      {R"([1, [0, 0, 0, [], 7, 8], 2])", false},
      {R"([1, [0, 0, 0, []]])", false},
  };
  for (const Case& c : cases) {
    auto r = PuzzleSessionData::deserialize(std::string_view(c.text));
    EXPECT_EQ(r.has_value(), c.ok) << c.text << (r ? "" : ": " + r.error().to_string());
  }
  auto seven = PuzzleSessionData::deserialize(std::string_view(R"([1, [0, 0, 0, [], 7], 2])"));
  // The fifth element fills the inner streak with 7, while the outer array's last element, 2,
  // belongs to the session.
  EXPECT_EQ(seven->stats.current_streak, 7u);
  // The message names the full five elements even though four would have been accepted.
  EXPECT_EQ(PuzzleSessionData::deserialize(std::string_view(R"([1, [0, 0, 0], 2])")).error().message,
            "invalid length 3, expected struct PuzzleStats with 5 elements");
  EXPECT_EQ(PuzzleSessionData::deserialize(std::string_view(R"([1, [0, 0, 0, [["2024-05-01T10:30:00Z", true]]], 2])"))
                .error()
                .message,
            "invalid length 2, expected struct AttemptRecord with 3 elements");
}

TEST(PuzzleRecordsRead, Faults) {
  // A complete stats member to splice into the cases, so that the fault lies in the field beside
  // it.
  const std::string stats = R"("stats": {"total_attempted": 0, "total_correct": 0, "total_failed": 0, "attempts": []})";
  // The text is a std::string here, unlike in Fault, because some cases are joined at run time
  // from stats. 4294967296 and 18446744073709551616 are each one past the largest u32 and u64, and
  // the message must repeat them digit for digit. A timestamp given as a number is an invalid
  // type, but an unreadable string is an invalid value.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"{\"session_index\": 1, " + stats + "}", "missing field `current_streak`"},
      {"{\"session_index\": 1, " + stats + ", \"current_streak\": 4294967296}",
       "invalid value: integer `4294967296`, expected u32"},
      {"{\"session_index\": -1, " + stats + ", \"current_streak\": 0}", "invalid value: integer `-1`, expected u64"},
      {"{\"session_index\": 1.5, " + stats + ", \"current_streak\": 0}",
       "invalid type: floating point `1.5`, expected u64"},
      {"{\"session_index\": 18446744073709551616, " + stats + ", \"current_streak\": 0}",
       "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"session_index": 1, "stats": {"total_attempted": 0, "total_correct": 0, "attempts": []}, "current_streak": 0})",
       "missing field `total_failed`"},
      {R"({"session_index": 1, "current_streak": 0, "stats": {"total_attempted": 0, "total_correct": 0, "total_failed": 0,
          "attempts": [{"timestamp": 1714559400, "success": true}]}})",
       "invalid type: integer `1714559400`, expected an RFC 3339 date and time"},
      {R"({"session_index": 1, "current_streak": 0, "stats": {"total_attempted": 0, "total_correct": 0, "total_failed": 0,
          "attempts": [{"timestamp": "yesterday", "success": true}]}})",
       "invalid value: string \"yesterday\", expected an RFC 3339 date and time"},
      {R"({"session_index": 1, "current_streak": 0, "stats": {"total_attempted": 0, "total_correct": 0, "total_failed": 0,
          "attempts": [{"success": true, "line_id": "x"}]}})",
       "missing field `timestamp`"},
      {R"({"session_index": 1, "current_streak": 0, "stats": {"total_attempted": 0, "total_correct": 0, "total_failed": 0,
          "attempts": [{"timestamp": "2024-05-01T10:30:00Z", "success": true, "line_id": 5}]}})",
       "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = PuzzleSessionData::deserialize(std::string_view(c.text));
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(PuzzleRecordsWrite, RoundTrip) {
  auto session = PuzzleSessionData::deserialize(std::string_view(kSession));
  ASSERT_TRUE(session.has_value());
  const std::string text = session->serialize();
  // The first attempt was read with +02:00 and is written in Z, so the output differs from
  // kSession. For this reason the test compares records after a second reading, not the two texts.
  EXPECT_NE(text.find("\"timestamp\": \"2024-05-01T10:30:00Z\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"line_id\": null"), std::string::npos);
  // The largest u64 must be written as a plain integer, with no exponent or rounding, or the
  // second reading would give another index.
  EXPECT_NE(text.find("\"session_index\": 18446744073709551615"), std::string::npos);
  auto back = PuzzleSessionData::deserialize(std::string_view(text));
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(*back, *session);
}

}  // namespace
}  // namespace morvex::settings
