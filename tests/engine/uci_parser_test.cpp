/*
 * Checks how lines of UCI engine output become EngineMessage values. The main body is a table: a
 * row pairs one input line with the message it must give, and a single parameterised test compares
 * the two. Info rows go through a helper that fills a UciInfo, so a value the parser refuses shows
 * up as an absent field and not as a failed parse. A separate test calls the number readers
 * directly, at the edges of their ranges and with misplaced signs.
 */
#include "engine/uci_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::engine {
namespace {

using Msg = EngineMessage;
using Moves = std::vector<std::string>;

// Builds the message for an info line. The order is depth, score, multipv, pv, which need not be
// the order in the line. A missing pv (nullopt) and a pv without moves (Moves{}) are different
// results: "info depth 7" gives the first, "info pv" the second.
Msg info(std::optional<std::uint32_t> depth, std::optional<Score> score, std::optional<std::uint8_t> multipv,
         std::optional<Moves> pv) {
  return {UciInfo{depth, score, multipv, std::move(pv)}};
}

// One row of the table: the raw line, white space included, and the whole message it must give.
struct ParseCase {
  std::string line;
  Msg expected;
};

// GoogleTest finds this function by argument-dependent lookup when it describes a parameter, so it
// has to stay in the namespace of ParseCase. The quotes make leading and trailing spaces visible.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << "'" << c.line << "'"; }

class ParseUciLine : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUciLine, GivesTheExpectedMessage) {
  // Compares whole messages, so a field that is set when it should be absent fails the row as
  // well.
  EXPECT_EQ(parse_uci_line(GetParam().line), GetParam().expected);
}

// The pv rows fix where a move list ends. Words such as depth and nodes end it, so "pv nodes 5"
// leaves an empty list, while "bmc", "0.5" and even a second "pv" are taken as moves. In "pv e2e4
// depth 5 pv d2d4" depth ends the first list and the second replaces it. The number rows sit on
// both sides of a limit: 4294967295 is kept, and 4294967296 leaves depth absent instead of
// wrapping to 0.
const ParseCase kCases[] = {
    // Fixed replies, trimmed of any white space, Unicode included.
    {"uciok", {Msg::UciOk{}}},
    {"  uciok  ", {Msg::UciOk{}}},
    {"uciok\t", {Msg::UciOk{}}},
    {"\xC2\xA0uciok\xE3\x80\x80", {Msg::UciOk{}}},  // no-break space, ideographic space
    {"uciok now", {Msg::Other{"uciok now"}}},
    {"readyok", {Msg::ReadyOk{}}},
    {" readyok\r", {Msg::ReadyOk{}}},
    {"READYOK", {Msg::Other{"READYOK"}}},
    // Engine name.
    {"id name Stockfish 17", {Msg::Id{"Stockfish 17"}}},
    {"id name   Foo  ", {Msg::Id{"Foo"}}},
    {"id name", {Msg::Id{}}},
    {"id author Someone", {Msg::Id{}}},
    {"id name\tFoo", {Msg::Id{}}},
    {"id", {Msg::Other{"id"}}},
    {"identity", {Msg::Other{"identity"}}},
    // Info lines.
    {"info depth 12 seldepth 18 multipv 2 score cp -35 nodes 1000 nps 50000 pv e2e4 e7e5 g1f3 bmc 0.5",
     info(12, Score::cp(-35), 2, Moves{"e2e4", "e7e5", "g1f3", "bmc", "0.5"})},
    {"info depth 20 score mate -3 pv d8h4", info(20, Score::mate(-3), std::nullopt, Moves{"d8h4"})},
    {"info score cp 15 lowerbound depth 9", info(9, Score::cp(15), std::nullopt, std::nullopt)},
    {"info score cp 15 upperbound", info(std::nullopt, Score::cp(15), std::nullopt, std::nullopt)},
    {"info pv e2e4 depth 5 pv d2d4", info(5, std::nullopt, std::nullopt, Moves{"d2d4"})},
    {"info pv e2e4 pv d2d4", info(std::nullopt, std::nullopt, std::nullopt, Moves{"e2e4", "pv", "d2d4"})},
    {"info pv", info(std::nullopt, std::nullopt, std::nullopt, Moves{})},
    {"info pv nodes 5", info(std::nullopt, std::nullopt, std::nullopt, Moves{})},
    {"info depth x", info(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"info depth 4294967295", info(4294967295u, std::nullopt, std::nullopt, std::nullopt)},
    {"info depth 4294967296", info(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"info depth -1", info(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"info depth +7", info(7, std::nullopt, std::nullopt, std::nullopt)},
    {"info depth", info(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"info depth depth 3", info(3, std::nullopt, std::nullopt, std::nullopt)},  // a bad value is re-read as a token
    {"info depth 3 depth 4", info(4, std::nullopt, std::nullopt, std::nullopt)},  // later wins
    {"info multipv 256", info(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"info multipv 255", info(std::nullopt, std::nullopt, 255, std::nullopt)},
    {"info multipv +3", info(std::nullopt, std::nullopt, 3, std::nullopt)},
    {"info score", info(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"info score cp", info(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"info score cp x depth 2", info(2, std::nullopt, std::nullopt, std::nullopt)},
    {"info score wdl 1 2 3", info(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"info score cp 2147483647", info(std::nullopt, Score::cp(2147483647), std::nullopt, std::nullopt)},
    {"info score cp -2147483648", info(std::nullopt, Score::cp(-2147483647 - 1), std::nullopt, std::nullopt)},
    {"info score cp 2147483648", info(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"info score mate +2", info(std::nullopt, Score::mate(2), std::nullopt, std::nullopt)},
    {"info string depth 7", info(7, std::nullopt, std::nullopt, std::nullopt)},
    {"info string hello world", info(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"info", info(std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
    {"  info  depth\t6  ", info(6, std::nullopt, std::nullopt, std::nullopt)},
    {"info\tdepth 6", {Msg::Other{"info\tdepth 6"}}},  // only a space after "info" counts
    {"information", {Msg::Other{"information"}}},
    // Best move.
    {"bestmove e2e4 ponder e7e5", {Msg::BestMove{"e2e4"}}},
    {"bestmove (none)", {Msg::BestMove{"(none)"}}},
    {"bestmove   e7e8q  ", {Msg::BestMove{"e7e8q"}}},
    {"bestmove", {Msg::Other{"bestmove"}}},
    {"bestmoves e2e4", {Msg::Other{"bestmoves e2e4"}}},
    // Everything else, untrimmed.
    {"", {Msg::Other{""}}},
    {" hello ", {Msg::Other{" hello "}}},
    {"option name Hash type spin default 16 min 1 max 33554432",
     {Msg::Other{"option name Hash type spin default 16 min 1 max 33554432"}}},
    {"Caf\xEF\xBF\xBD", {Msg::Other{"Caf\xEF\xBF\xBD"}}},
};

// ValuesIn makes one test per row and numbers it by its position, so a row inserted in the middle
// renames the tests after it.
INSTANTIATE_TEST_SUITE_P(Table, ParseUciLine, ::testing::ValuesIn(kCases));

// A number is accepted only as a whole: one optional sign, then digits up to the end. Anything
// else gives nullopt, never the part read so far, so "1e3" is not 1.
TEST(UciNumbers, ReadDigitsOnlyWithinTheirRange) {
  EXPECT_EQ(parse_uci_u32("0"), 0u);
  EXPECT_EQ(parse_uci_u32("+"), std::nullopt);
  EXPECT_EQ(parse_uci_u32(""), std::nullopt);
  EXPECT_EQ(parse_uci_u32("1e3"), std::nullopt);
  // Too long even for 64 bits, so reading into a wider type and comparing afterwards would not be
  // enough to catch it.
  EXPECT_EQ(parse_uci_u32("99999999999999999999999"), std::nullopt);
  // A leading zero does not mean octal, which would give 8.
  EXPECT_EQ(parse_uci_u8("010"), 10);
  // The unsigned readers refuse a minus sign, where a wrapping conversion would give 255.
  EXPECT_EQ(parse_uci_u8("-1"), std::nullopt);
  EXPECT_EQ(parse_uci_i32("-0"), 0);
  EXPECT_EQ(parse_uci_i32("--1"), std::nullopt);
  EXPECT_EQ(parse_uci_i32("+-1"), std::nullopt);
  // One below the smallest 32-bit value; the table holds the matching case just above the largest.
  EXPECT_EQ(parse_uci_i32("-2147483649"), std::nullopt);
}

}  // namespace
}  // namespace morvex::engine
