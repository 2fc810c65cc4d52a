/*
 * Checks how OpeningFields becomes JSON text and comes back from it. The writing test feeds values
 * through to_json and compares the exact text, including key order and what is left out; the
 * reading test feeds text through from_json and compares the resulting fields while watching the
 * log. The last test chains both directions. Both tables build their values through the two small
 * helpers below, so a change in the member order of OpeningFields has to be followed there.
 */
#include "database/columns/opening_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/log.h"

namespace morvex::database {
namespace {

// Fills the members by position, so the argument order must match their declaration order. The
// fifth member, the start position, is left unset here; with_start adds it where a case needs one.
OpeningFields fields(std::optional<std::string> opening, std::optional<std::string> variation,
                     std::optional<std::string> sub_variation, std::optional<std::uint32_t> ply) {
  return OpeningFields{std::move(opening), std::move(variation), std::move(sub_variation), ply, std::nullopt};
}

// A position with Black to move, a halfmove clock of 3 and move number 40, so every field differs
// from the usual starting position.
constexpr const char* kSetUpFen = "8/8/8/4k3/8/8/4P3/4K3 b - - 3 40";

// Works on its own copy of f and passes the FEN on as given, so a case can also hand in an empty
// string and check that it is treated like no start at all.
OpeningFields with_start(OpeningFields f, std::optional<std::string> fen) {
  f.start_fen = std::move(fen);
  return f;
}

TEST(OpeningFieldsToJson, WrittenForms) {
  struct Case {
    const char* name;
    OpeningFields input;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing set", {}, std::nullopt},
      {"only empty names", fields("", "", "", std::nullopt), std::nullopt},
      {"line end and opening", fields("Sicilian", std::nullopt, std::nullopt, 12),
       R"({"LineEndPly":"12","Opening":"Sicilian"})"},
      {"all four in key order", fields("Ruy Lopez", "Closed", "Chigorin", 4294967295u),
       R"({"LineEndPly":"4294967295","Opening":"Ruy Lopez","SubVariation":"Chigorin","Variation":"Closed"})"},
      {"line end zero", fields(std::nullopt, std::nullopt, std::nullopt, 0), R"({"LineEndPly":"0"})"},
      {"empty names left out", fields("", "Najdorf", "", std::nullopt), R"({"Variation":"Najdorf"})"},
      {"escaped names", fields("Quote \" back \\ line\n\x01", std::nullopt, std::nullopt, std::nullopt),
       R"({"Opening":"Quote \" back \\ line\n\u0001"})"},
      {"set-up start alone", with_start({}, kSetUpFen), R"({"FEN":"8/8/8/4k3/8/8/4P3/4K3 b - - 3 40","SetUp":"1"})"},
      {"set-up start among the names", with_start(fields("Endgame", "Pawn", "Opposition", 3), kSetUpFen),
       R"({"FEN":"8/8/8/4k3/8/8/4P3/4K3 b - - 3 40","LineEndPly":"3","Opening":"Endgame","SetUp":"1",)"
       R"("SubVariation":"Opposition","Variation":"Pawn"})"},
      {"empty start left out", with_start(fields("A", std::nullopt, std::nullopt, std::nullopt), ""),
       R"({"Opening":"A"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.input.to_json(), c.expected) << c.name;
}

// Pins the exact length: the LineEndPly pair takes 12 + 1 + 4 = 17 characters, the Opening pair 9
// + 1 + 10 = 20, and two braces and a comma bring it to 40.
TEST(OpeningFieldsToJson, FortyCharacterAnchor) {
  const auto text = fields("Sicilian", std::nullopt, std::nullopt, 12).to_json();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), 40u);
}

TEST(OpeningFieldsFromJson, ReadValues) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    OpeningFields expected;
  };
  // Two levels of failure are told apart. A bad value costs only its own field: "007" is refused
  // as a ply, yet the opening "A" beside it is kept. Text that is not exactly one JSON object
  // gives no fields at all, even when a good object comes first. For a repeated key the last value
  // decides, so a final 5 also discards an earlier "A".
  const std::vector<Case> cases = {
      {"no value", std::nullopt, {}},
      {"all four", R"({"Variation":"Closed","SubVariation":"Chigorin","Opening":"Ruy Lopez","LineEndPly":"7"})",
       fields("Ruy Lopez", "Closed", "Chigorin", 7)},
      {"blanks around", " \n\t{ \"Opening\" : \"Sicilian\" }\r\n ", fields("Sicilian", std::nullopt, std::nullopt, std::nullopt)},
      {"empty object", "{}", {}},
      {"line end zero", R"({"LineEndPly":"0"})", fields(std::nullopt, std::nullopt, std::nullopt, 0)},
      {"largest line end", R"({"LineEndPly":"4294967295"})", fields(std::nullopt, std::nullopt, std::nullopt, 4294967295u)},
      {"leading zeros", R"({"LineEndPly":"007","Opening":"A"})", fields("A", std::nullopt, std::nullopt, std::nullopt)},
      {"plus sign", R"({"LineEndPly":"+7"})", {}},
      {"minus sign", R"({"LineEndPly":"-7"})", {}},
      {"leading blank", R"({"LineEndPly":" 7"})", {}},
      {"trailing blank", R"({"LineEndPly":"7 "})", {}},
      {"too large", R"({"LineEndPly":"4294967296"})", {}},
      {"far too large", R"({"LineEndPly":"99999999999999999999"})", {}},
      {"empty digits", R"({"LineEndPly":""})", {}},
      {"json number", R"({"LineEndPly":7})", {}},
      {"empty opening", R"({"Opening":"","Variation":"V"})", fields(std::nullopt, "V", std::nullopt, std::nullopt)},
      {"opening not a string", R"({"Opening":["A"],"SubVariation":"S"})", fields(std::nullopt, std::nullopt, "S", std::nullopt)},
      {"last duplicate wins", R"({"Opening":"A","Opening":"B"})", fields("B", std::nullopt, std::nullopt, std::nullopt)},
      {"last duplicate not a string", R"({"Opening":"A","Opening":5})", {}},
      {"unknown keys ignored", R"({"ECO":"B90","Opening":"A","x":{"y":[1,2,{"z":null}]}})",
       fields("A", std::nullopt, std::nullopt, std::nullopt)},
      {"escaped name", R"({"Opening":"Caro\u2013Kann \"x\""})", fields("Caro–Kann \"x\"", std::nullopt, std::nullopt, std::nullopt)},
      {"array", R"([{"Opening":"A"}])", {}},
      {"bare string", R"("Sicilian")", {}},
      {"null", "null", {}},
      {"object then more", R"({"Opening":"A"} x)", {}},
      {"two objects", R"({"Opening":"A"}{})", {}},
      {"unterminated", R"({"Opening":"A")", {}},
      {"empty text", "", {}},
      {"set-up start", R"({"FEN":"8/8/8/4k3/8/8/4P3/4K3 b - - 3 40","Opening":"A","SetUp":"1"})",
       with_start(fields("A", std::nullopt, std::nullopt, std::nullopt), kSetUpFen)},
      {"start without SetUp", R"({"FEN":"8/8/8/4k3/8/8/4P3/4K3 b - - 3 40"})", with_start({}, kSetUpFen)},
      {"SetUp alone is no start", R"({"SetUp":"1"})", {}},
      {"empty start", R"({"FEN":"","Opening":"A"})", fields("A", std::nullopt, std::nullopt, std::nullopt)},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so text logged by one case can't be blamed on the next.
    util::LogCapture capture;
    const OpeningFields read = OpeningFields::from_json(c.text);
    const std::string err = capture.text();
    EXPECT_EQ(read, c.expected) << c.name;
    // Malformed input must be dropped silently: even the broken cases may not log anything.
    EXPECT_EQ(err, "") << c.name;
  }
}

// Holds only for values the writer keeps. An empty name would come back as nullopt and compare
// unequal, so none appears here; ply 0 does, because it is written.
TEST(OpeningFields, RoundTrip) {
  const std::vector<OpeningFields> cases = {
      fields("Sicilian", "Najdorf", "English Attack", 24),
      fields("Ünïcödé ♞ \"quoted\" \\", std::nullopt, std::nullopt, 0),
      fields(std::nullopt, std::nullopt, "Only sub", std::nullopt),
      with_start(fields("Study", std::nullopt, std::nullopt, 5), kSetUpFen),
  };
  for (const OpeningFields& f : cases) EXPECT_EQ(OpeningFields::from_json(f.to_json()), f);
}

}  // namespace
}  // namespace morvex::database
