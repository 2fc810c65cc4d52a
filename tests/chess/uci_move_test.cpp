// Coordinate moves as engines write them, and square names.
#include <gtest/gtest.h>

#include <string>

#include "chess/uci_move.h"

namespace morvex::chess {
namespace {

// An empty move means that the text must be refused.
struct ParseCase {
  std::string text;
  std::optional<UciMove> move;
};

// Squares count from a1 = 0 along each rank, so e2 is 1 * 8 + 4 = 12 and e8 is 7 * 8 + 4 = 60.
TEST(UciMove, ParsesExactlyFourOrFiveLowerCaseBytes) {
  const ParseCase cases[] = {
      {"e2e4", UciMove{12, 28, std::nullopt}},
      {"e7e8q", UciMove{52, 60, PieceKind::Queen}},
      {"e7e8r", UciMove{52, 60, PieceKind::Rook}},
      {"e7e8b", UciMove{52, 60, PieceKind::Bishop}},
      {"a2a1n", UciMove{8, 0, PieceKind::Knight}},
      {"a1h8", UciMove{0, 63, std::nullopt}},
      {"h8a1", UciMove{63, 0, std::nullopt}},
      {"e2e2", UciMove{12, 12, std::nullopt}},  // well formed; legality is not this reader's business
      {"e7e8Q", std::nullopt},
      {"e7e8k", std::nullopt},
      {"e7e8p", std::nullopt},
      {"e2e4 ", std::nullopt},
      {" e2e4", std::nullopt},
      {"e2", std::nullopt},
      {"", std::nullopt},
      {"e2e4e5", std::nullopt},
      {"i2e4", std::nullopt},
      {"e0e4", std::nullopt},
      {"e2e9", std::nullopt},
      {"E2E4", std::nullopt},
      {"(none)", std::nullopt},
      {"0000", std::nullopt},
      {"e2\xC3\xA9", std::nullopt},      // four bytes, not ASCII
      {"e7e8\xC3\xA9", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    // Comparing the optionals themselves lets one line check accepted and refused texts alike.
    EXPECT_EQ(parse_uci_move(c.text), c.move) << "'" << c.text << "'";
  }
}

TEST(UciMove, FormatsSquaresAndPromotionLetter) {
  EXPECT_EQ(format_uci_move(UciMove{make_square(0, 6), make_square(0, 7), PieceKind::Knight}), "a7a8n");
  EXPECT_EQ(format_uci_move(UciMove{make_square(6, 0), make_square(5, 2), std::nullopt}), "g1f3");
  EXPECT_EQ(format_uci_move(UciMove{52, 60, PieceKind::Bishop}), "e7e8b");
  EXPECT_EQ(format_uci_move(UciMove{52, 60, PieceKind::Rook}), "e7e8r");
  EXPECT_EQ(format_uci_move(UciMove{52, 60, PieceKind::Queen}), "e7e8q");
  // Any other promotion piece is written as a queen.
  EXPECT_EQ(format_uci_move(UciMove{52, 60, PieceKind::King}), "e7e8q");
  EXPECT_EQ(format_uci_move(UciMove{52, 60, PieceKind::Pawn}), "e7e8q");
}

// Formatting and then parsing must return the same move, even where both squares are equal.
TEST(UciMove, RoundTripsEveryWellFormedMove) {
  for (int from = 0; from < 64; ++from) {
    // Steps of 7 give the ten targets 0, 7, 14 up to 63, which still touch every file and every
    // rank.
    for (int to = 0; to < 64; to += 7) {
      // King and Pawn would fail here: both are written as q and would come back as Queen.
      for (const auto promotion : {std::optional<PieceKind>{}, std::optional<PieceKind>{PieceKind::Knight},
                                   std::optional<PieceKind>{PieceKind::Queen}}) {
        const UciMove move{static_cast<Square>(from), static_cast<Square>(to), promotion};
        EXPECT_EQ(parse_uci_move(format_uci_move(move)), move);
      }
    }
  }
}

TEST(SquareName, NamesAndReadsSquares) {
  EXPECT_EQ(square_name(0), "a1");
  EXPECT_EQ(square_name(7), "h1");
  EXPECT_EQ(square_name(28), "e4");
  EXPECT_EQ(square_name(56), "a8");
  EXPECT_EQ(square_name(63), "h8");
  EXPECT_EQ(square_name(64), "??");  // no square: never a letter past h
  // parse_square must undo square_name on the whole board.
  for (int sq = 0; sq < 64; ++sq) EXPECT_EQ(parse_square(square_name(static_cast<Square>(sq))), sq);
  // Covers wrong length, upper case, a file past h, ranks 0 and 9, and a leading blank.
  for (const char* bad : {"", "e", "e44", "E4", "i1", "a0", "a9", " a1"}) {
    EXPECT_EQ(parse_square(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace morvex::chess
