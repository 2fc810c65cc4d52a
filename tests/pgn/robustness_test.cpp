// Damaged input: soups of PGN fragments and raw bytes. Whatever comes in,
// reading ends, every game begun is either accepted or refused, and the
// accepted records can be written and read back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pgn/game_record_builder.h"
#include "pgn/game_row_builder.h"
#include "pgn/pgn_writer.h"

namespace morvex::pgn {
namespace {

// The last entry is built by count because a "\0" literal would convert to an empty string. The
// high bytes hold a whole byte order mark and incomplete UTF-8 sequences, so invalid text lands
// between ordinary tokens.
const std::vector<std::string> kFragments = {
    "[White \"W\"]\n", "[Black \"B\"]\n", "[Event \"E\\\"\"]", "[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n",
    "[Date \"2023.02.30\"]\n", "[WhiteElo \"\"]\n", "\n", "\r\n", "\r", "\n\n", " ", "\t",
    "1.", "1...", "e4", "e5", "Nf3", "Nc6", "O-O", "0-0", "exd5", "e8=Q+", "--", "{", "}", "{note}",
    "(", ")", "((", "))", "$1", "$300", "*", "1-0", "0-1", "1/2-1/2", "1/2", ";", "%", "[", "]", "\"", "\\",
    "\xEF\xBB\xBF", "\xC3", "\xE9", "\xFF", "\xF0\x9F\x98", std::string(1, '\0'),
};

std::string soup(std::mt19937& rng, int pieces) {
  std::uniform_int_distribution<std::size_t> pick(0, kFragments.size() - 1);
  std::uniform_int_distribution<int> raw(0, 255);
  std::string out;
  for (int i = 0; i < pieces; ++i) {
    // One piece in seventeen is a raw byte: with 200 pieces, i = 16, 33 and so on up to 186 give
    // 11 raw bytes among 189 fragments.
    if (i % 17 == 16) {
      out.push_back(static_cast<char>(raw(rng)));
    } else {
      out += kFragments[pick(rng)];
    }
  }
  return out;
}

TEST(Robustness, FragmentSoupsNeverBreakTheBuilders) {
  // The seed is fixed and the rounds share one generator, so the input of a failing round depends
  // on the draws of the rounds before it.
  std::mt19937 rng(20241217);
  for (int round = 0; round < 300; ++round) {
    std::string input = soup(rng, 200);
    SCOPED_TRACE(round);

    GameRecordBuilder records(1);
    read_pgn(input, records);
    EXPECT_EQ(records.games().size() + records.rejected().size(), records.game_number());

    GameRowBuilder rows(std::nullopt, std::nullopt, GameRowBuilder::Clock::now());
    read_pgn(input, rows);
    EXPECT_EQ(rows.items().size(), rows.games_read());
    // Two independent builders fed the same text must agree on how many games it begins, even
    // where the record builder refuses some.
    EXPECT_EQ(rows.games_read(), records.game_number());

    // What was accepted survives a write and a second reading unchanged.
    std::string written = write_records_pgn(kPgnLineWidth, records.games());
    std::uint64_t next_id = 1;
    ParsedPgn again = parse_pgn_text(written, next_id);
    // The message is evaluated only on failure, so rejected[0] is not touched when the list is
    // empty.
    ASSERT_TRUE(again.rejected.empty()) << again.rejected[0].message << "\n" << written;
    EXPECT_EQ(again.games, records.games()) << written;
  }
}

TEST(Robustness, EveryPrefixOfAGameReads) {
  const std::string game =
      "[Event \"E\"]\r\n[White \"W\"]\r\n[Black \"B\"]\r\n\r\n{c} 1. e4 $1 (1. d4 {x} d5) e5 2. Nf3 1-0\r\n";
  // Runs from the empty prefix to the whole text inclusive, so cuts fall inside tags, comments and
  // the variation, and between \r and \n.
  for (std::size_t n = 0; n <= game.size(); ++n) {
    GameRecordBuilder builder(1);
    read_pgn(std::string_view(game).substr(0, n), builder);
    EXPECT_EQ(builder.games().size() + builder.rejected().size(), builder.game_number()) << n;
  }
}

}  // namespace
}  // namespace morvex::pgn
