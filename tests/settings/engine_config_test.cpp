// engine_config.json: the record's table and array form, the exact text of a
// saved default file, round trips, profile operations and the MultiPV clamp.

#include "settings/engine_config.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace morvex::settings {
namespace {

// The saved form is compared byte for byte: two-space indent, fields in fixed order, null for
// absent values, a whole float written with ".0", and no newline after the closing brace.
constexpr const char* kDefaultText =
    "{\n"
    "  \"profiles\": [],\n"
    "  \"slot_a_profile\": null,\n"
    "  \"slot_b_profile\": null,\n"
    "  \"slot_a_multi_pv\": 1,\n"
    "  \"slot_b_multi_pv\": 1,\n"
    "  \"database_path\": null,\n"
    "  \"database_panel_collapsed\": false,\n"
    "  \"database_panel_height\": 300.0,\n"
    "  \"piece_set\": \"standard\",\n"
    "  \"show_legal_moves\": true,\n"
    "  \"light_mode\": false,\n"
    "  \"engine_preview_enabled\": true,\n"
    "  \"board_flipped\": false,\n"
    "  \"default_profile\": null\n"
    "}";

// Sets the fields away from the values in kDefaultText, so one lost on writing or reading shows up
// as a difference. It also holds states that must survive unrepaired: two profiles with one name,
// a slot naming a profile that does not exist, and MultiPV counts at both ends of a byte, 0 and
// 255.
EngineConfig full_config() {
  EngineConfig c;
  c.profiles = {
      EngineProfile{"Stockfish 16", "/usr/games/stockfish", {{"Hash", "256"}, {"Threads", "4"}}, 3},
      EngineProfile{"Other \"quoted\" name", "C:\\Engines\\x.exe", {}, 0},
      EngineProfile{"Stockfish 16", "/opt/sf", {{"UCI_LimitStrength", "true"}}, 255},
  };
  c.slot_a_profile = "Stockfish 16";
  c.slot_b_profile = "missing profile";
  c.slot_a_multi_pv = 0;
  c.slot_b_multi_pv = 255;
  c.database_path = "/home/me/games db";
  c.database_panel_collapsed = true;
  // The nearest float to 0.35 lies just below it; this is the next float up, so its text needs all
  // eight digits to read back as the same value.
  c.database_panel_height = 0.35000002f;
  c.piece_set = "alpha";
  c.show_legal_moves = false;
  c.light_mode = true;
  c.engine_preview_enabled = false;
  c.board_flipped = true;
  c.default_profile = "Other \"quoted\" name";
  return c;
}

TEST(EngineConfigWrite, DefaultsGiveTheExactText) {
  auto text = EngineConfig::defaults().serialize();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, kDefaultText);
}

TEST(EngineConfigWrite, FullRecordRoundTrips) {
  const EngineConfig c = full_config();
  auto text = c.serialize();
  ASSERT_TRUE(text.has_value());
  // The nested map is indented one level deeper than its profile, and its closing brace is
  // followed by the next member of that profile. The keys are expected with Hash before Threads.
  EXPECT_NE(text->find("      \"uci_options\": {\n        \"Hash\": \"256\",\n        \"Threads\": \"4\"\n      },\n"
                       "      \"multi_pv\": 3\n"),
            std::string::npos)
      << *text;
  EXPECT_NE(text->find("\"database_panel_height\": 0.35000002,"), std::string::npos);
  // An empty option map stays on one line as {}, as the empty profile list does in the default
  // text.
  EXPECT_NE(text->find("\"uci_options\": {},"), std::string::npos);
  auto back = EngineConfig::deserialize(std::string_view(*text));
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(*back, c);
  // Writing the record that was read must give the same text again, so a load followed by a save
  // does not alter the file.
  EXPECT_EQ(back->serialize().value(), *text);
}

TEST(EngineConfigWrite, HeightThatIsNotFiniteIsRefused) {
  EngineConfig c;
  // JSON has no notation for infinity, so serialize has to report failure instead of returning
  // text that could not be read back. This is why its result is checked before use in the other
  // tests.
  c.database_panel_height = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(c.serialize().has_value());
}

TEST(EngineConfigRead, MinimalObjectTakesTheDefaults) {
  // These three members are the ones without a default; the Faults test shows the read refused
  // when profiles or slot_a_multi_pv is left out. The values given equal the defaults, so the
  // whole record can be compared with defaults().
  auto r = EngineConfig::deserialize(std::string_view(R"({"profiles": [], "slot_a_multi_pv": 1, "slot_b_multi_pv": 1})"));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(*r, EngineConfig::defaults());
  EXPECT_EQ(r->piece_set, default_piece_set());
  EXPECT_EQ(r->database_panel_height, 300.0f);
  EXPECT_TRUE(r->show_legal_moves);
  EXPECT_TRUE(r->engine_preview_enabled);
}

TEST(EngineConfigRead, ArrayForms) {
  // An array supplies the fields by position, in the order they are written. Five elements reach
  // as far as slot_b_multi_pv, and the fields after that take their defaults.
  auto five = EngineConfig::deserialize(std::string_view(R"([[], "A", null, 2, 3])"));
  ASSERT_TRUE(five.has_value()) << five.error().to_string();
  EXPECT_EQ(five->slot_a_profile, "A");
  EXPECT_FALSE(five->slot_b_profile.has_value());
  EXPECT_EQ(five->slot_a_multi_pv, 2);
  EXPECT_EQ(five->slot_b_multi_pv, 3);
  EXPECT_EQ(five->piece_set, default_piece_set());

  // The full form gives all 14 fields, with the profile itself also an array. The integer 120 is
  // accepted for the float height and becomes 120.0f.
  auto fourteen = EngineConfig::deserialize(std::string_view(
      R"([[["n", "/e", {"Hash": "1"}, 2]], null, null, 1, 1, "/db", true, 120, "alpha", false, true, false, true, "n"])"));
  ASSERT_TRUE(fourteen.has_value()) << fourteen.error().to_string();
  EXPECT_EQ(fourteen->profiles.at(0), (EngineProfile{"n", "/e", {{"Hash", "1"}}, 2}));
  EXPECT_EQ(fourteen->database_panel_height, 120.0f);
  EXPECT_EQ(fourteen->default_profile, "n");
  EXPECT_TRUE(fourteen->board_flipped);

  // Four elements stop before slot_b_multi_pv, and fifteen are one too many. Both messages name
  // 14, although five are enough to load. A profile has no optional tail: three elements out of
  // four are refused.
  const char* refused[][2] = {
      {R"([[], null, null, 1])", "invalid length 4, expected struct EngineConfig with 14 elements"},
      {R"([[], null, null, 1, 1, null, false, 300, "a", true, false, true, false, null, 0])",
       "invalid length 15, expected struct EngineConfig with 14 elements"},
      {R"([[["n", "/e", {}]], null, null, 1, 1])", "invalid length 3, expected struct EngineProfile with 4 elements"},
  };
  for (const auto& c : refused) {
    auto r = EngineConfig::deserialize(std::string_view(c[0]));
    ASSERT_FALSE(r.has_value()) << c[0];
    EXPECT_EQ(r.error().message, c[1]) << c[0];
  }
}

TEST(EngineConfigRead, Faults) {
  // The pairs are input and exact message. An integer outside 0..255 is an invalid value, while
  // 1.5 is an invalid type, because it is not an integer at all. A field with a default, such as
  // piece_set or database_panel_height, may be left out but may not be null. A repeated record
  // field is a fault even when the rest is complete.
  const char* cases[][2] = {
      {R"({"profiles": [], "slot_b_multi_pv": 1})", "missing field `slot_a_multi_pv`"},
      {R"({"slot_a_multi_pv": 1, "slot_b_multi_pv": 1})", "missing field `profiles`"},
      {R"({"profiles": [{"name": "n", "engine_path": "/e", "uci_options": {}}], "slot_a_multi_pv": 1, "slot_b_multi_pv": 1})",
       "missing field `multi_pv`"},
      {R"({"profiles": [], "slot_a_multi_pv": 1, "slot_b_multi_pv": 1, "slot_a_multi_pv": 2})",
       "duplicate field `slot_a_multi_pv`"},
      {R"({"profiles": [{"name": "n", "name": "m", "engine_path": "/e", "uci_options": {}, "multi_pv": 1}], "slot_a_multi_pv": 1, "slot_b_multi_pv": 1})",
       "duplicate field `name`"},
      {R"({"profiles": [], "slot_a_multi_pv": 256, "slot_b_multi_pv": 1})", "invalid value: integer `256`, expected u8"},
      {R"({"profiles": [], "slot_a_multi_pv": -1, "slot_b_multi_pv": 1})", "invalid value: integer `-1`, expected u8"},
      {R"({"profiles": [], "slot_a_multi_pv": 1.5, "slot_b_multi_pv": 1})",
       "invalid type: floating point `1.5`, expected u8"},
      {R"({"profiles": [], "slot_a_multi_pv": 1, "slot_b_multi_pv": 1, "light_mode": "true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"profiles": [], "slot_a_multi_pv": 1, "slot_b_multi_pv": 1, "database_panel_height": null})",
       "invalid type: null, expected f32"},
      {R"({"profiles": [], "slot_a_multi_pv": 1, "slot_b_multi_pv": 1, "piece_set": null})",
       "invalid type: null, expected a string"},
      {R"(true)", "invalid type: boolean `true`, expected struct EngineConfig"},
      {R"({"profiles": [], "slot_a_multi_pv": 1, "slot_b_multi_pv": 1,})", "trailing comma"},
  };
  for (const auto& c : cases) {
    // The ASSERT that follows must come before error() is used, since a successful read has no
    // error to look at.
    auto r = EngineConfig::deserialize(std::string_view(c[0]));
    ASSERT_FALSE(r.has_value()) << c[0];
    EXPECT_EQ(r.error().message, c[1]) << c[0];
  }
}

TEST(EngineConfigRead, LoadsWhatItDoesNotTest) {
  // Counts outside 1..10 load unchanged, names need not be unique or exist,
  // unknown keys are dropped, a repeated option keeps the later value.
  auto r = EngineConfig::deserialize(std::string_view(R"({
    "profiles": [
      {"name": "x", "engine_path": "/a", "uci_options": {"Hash": "16", "Hash": "32"}, "multi_pv": 0, "colour": "red"},
      {"name": "x", "engine_path": "/b", "uci_options": {}, "multi_pv": 255}
    ],
    "slot_a_multi_pv": 0, "slot_b_multi_pv": 255, "default_profile": "nobody", "future_key": {"a": [1, 2]}
  })"));
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(r->slot_a_multi_pv, 0);
  EXPECT_EQ(r->slot_b_multi_pv, 255);
  EXPECT_EQ(r->profiles.size(), 2u);
  // Option names are map keys, not record fields, so a repeated "Hash" overwrites 16 with 32
  // instead of giving a duplicate field fault.
  EXPECT_EQ(r->profiles[0].uci_options.at("Hash"), "32");
  EXPECT_EQ(r->default_profile, "nobody");
  // Since the reader keeps no trace of unknown keys, saving a loaded file removes them from it.
  EXPECT_EQ(r->serialize()->find("future_key"), std::string::npos);
}

TEST(MultiPv, ClampedToOneToTenWhenApplied) {
  // The pairs are int so that a failure prints numbers; a std::uint8_t would be streamed as a
  // character. Inputs stay within 0..255, so the cast below loses nothing.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {5, 5}, {10, 10}, {11, 10}, {255, 10}};
  for (auto [in, out] : cases) EXPECT_EQ(clamp_multi_pv(static_cast<std::uint8_t>(in)), out) << in;
}

std::vector<EngineProfile> three_profiles() {
  return {EngineProfile{"A", "/a", {{"Hash", "1"}}, 1}, EngineProfile{"B", "/b", {}, 2},
          EngineProfile{"C", "/c", {}, 3}};
}

// A known name is replaced in its own place and an unknown one is appended, so B stays at index 1
// and "b" arrives at index 3. The order of the other profiles is kept.
TEST(ProfileOperations, Upsert) {
  auto list = three_profiles();
  EngineConfig::upsert_profile(list, EngineProfile{"B", "/new", {{"Threads", "8"}}, 4});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "A");
  EXPECT_EQ(list[1], (EngineProfile{"B", "/new", {{"Threads", "8"}}, 4}));
  EXPECT_EQ(list[2].name, "C");
  EngineConfig::upsert_profile(list, EngineProfile{"b", "/lower", {}, 1});  // names are case-sensitive
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3].name, "b");

  // Loading permits duplicate names, so the edit operations have to cope with them.
  std::vector<EngineProfile> twins{EngineProfile{"X", "/1", {}, 1}, EngineProfile{"X", "/2", {}, 1}};
  EngineConfig::upsert_profile(twins, EngineProfile{"X", "/3", {}, 1});
  EXPECT_EQ(twins[0].engine_path, "/3");  // only the first of the name
  EXPECT_EQ(twins[1].engine_path, "/2");
}

TEST(ProfileOperations, Rename) {
  struct Case {
    const char* from;
    const char* to;
    bool answer;
    const char* names;  // names afterwards, joined
  };
  // A name already held by another profile is refused: B to C leaves ABC. Renaming B to itself
  // succeeds without a change, but Z to Z fails because the profile must exist first. A to a is no
  // clash, since case counts.
  const Case cases[] = {
      {"B", "D", true, "ADC"},  {"B", "C", false, "ABC"}, {"B", "B", true, "ABC"},
      {"Z", "Z", false, "ABC"}, {"Z", "D", false, "ABC"}, {"A", "a", true, "aBC"},
  };
  for (const Case& c : cases) {
    auto list = three_profiles();
    EXPECT_EQ(EngineConfig::rename_profile(list, c.from, c.to), c.answer) << c.from << "->" << c.to;
    std::string names;
    // The joined names check order as well as spelling: "ADC" shows that the renamed profile kept
    // the middle place.
    for (const auto& p : list) names += p.name;
    EXPECT_EQ(names, c.names) << c.from << "->" << c.to;
    EXPECT_EQ(list[1].engine_path, "/b");  // only names change
  }
}

TEST(ProfileOperations, Update) {
  auto list = three_profiles();
  EXPECT_TRUE(EngineConfig::update_profile(list, "A", "/a2", {{"Threads", "2"}}, 5));
  EXPECT_EQ(list[0], (EngineProfile{"A", "/a2", {{"Threads", "2"}}, 5}));  // option map replaced whole
  // The copy is taken after the successful update, so the comparison shows that the failed one
  // changed nothing, including the length of the list.
  const auto before = list;
  EXPECT_FALSE(EngineConfig::update_profile(list, "Z", "/z", {}, 1));
  EXPECT_EQ(list, before);
}

// Choosing a default demands a profile of that name, unlike loading, which accepts one that does
// not exist. A refusal leaves the earlier choice in force.
TEST(ProfileOperations, SetDefault) {
  EngineConfig c;
  c.profiles = three_profiles();
  c.default_profile = "A";
  EXPECT_FALSE(EngineConfig::set_default_profile(c, "Z"));
  EXPECT_EQ(c.default_profile, "A");
  EXPECT_TRUE(EngineConfig::set_default_profile(c, "C"));
  EXPECT_EQ(c.default_profile, "C");
  // With no profiles there is nothing to match, and default_profile must stay absent instead of
  // taking the refused name.
  EngineConfig empty;
  EXPECT_FALSE(EngineConfig::set_default_profile(empty, "C"));
  EXPECT_FALSE(empty.default_profile.has_value());
}

}  // namespace
}  // namespace morvex::settings
