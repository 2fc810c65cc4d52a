/*
 * Checks two steps in reading PGN tags: sorting a tag name into a known header tag or Other, and
 * storing a tag's text in an optional field. Both tests walk a table of inputs and expected
 * results, and name the failing input in the message. The two functions are tested apart from each
 * other and from any parser.
 */
#include "pgn/tag_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace morvex::pgn {
namespace {

TEST(HeaderTag, EachHeaderTagByItsExactNameAndEveryOtherNameAsOther) {
  struct Case {
    std::string_view name;
    HeaderTag tag;
  };
  const std::vector<Case> cases = {
      {"Event", HeaderTag::Event},       {"Site", HeaderTag::Site},         {"Date", HeaderTag::Date},
      {"Round", HeaderTag::Round},       {"White", HeaderTag::White},       {"Black", HeaderTag::Black},
      {"Result", HeaderTag::Result},     {"WhiteElo", HeaderTag::WhiteElo}, {"BlackElo", HeaderTag::BlackElo},
      {"PlyCount", HeaderTag::PlyCount}, {"ECO", HeaderTag::Eco},         {"FEN", HeaderTag::Fen},
      // Tag names are case-sensitive; near names and other tags are kept as extra tags.
      {"white", HeaderTag::Other},       {"Eco", HeaderTag::Other},         {"WhiteElo ", HeaderTag::Other},
      {"Fen", HeaderTag::Other},         {"", HeaderTag::Other},            {"WhiteTitle", HeaderTag::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(header_tag(c.name), c.tag) << c.name;
}

TEST(HeaderTag, AQuestionMarkLeavesAnOptionalTextAbsent) {
  struct Case {
    std::string text;
    std::optional<std::string> field;
  };
  const std::vector<Case> cases = {
      {"?", std::nullopt}, {"Wijk aan Zee", "Wijk aan Zee"}, {"", ""}, {"??", "??"}, {"-", "-"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> field;
    read_optional_tag_text(field, c.text);
    EXPECT_EQ(field, c.field) << c.text;
  }
}

}  // namespace
}  // namespace morvex::pgn
