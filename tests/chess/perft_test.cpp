// Leaf counts of well-known positions: any fault in move generation or in
// playing moves (castling, en passant, promotion, pins, checks) changes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chess/perft.h"
#include "chess/position.h"

namespace morvex::chess {
namespace {

struct PerftCase {
  const char* name;
  const char* fen;
  int depth;
  std::uint64_t nodes;
};

// Depths are chosen so the whole table runs in about a second in an
// optimised debug build; deeper counts run in the benchmark.
const PerftCase kPerftCases[] = {
    {"start d1", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 1, 20},
    {"start d2", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 2, 400},
    {"start d3", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3, 8902},
    {"start d4", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4, 197281},
    {"start d5", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5, 4865609},
    {"kiwipete d1", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 1, 48},
    {"kiwipete d2", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 2, 2039},
    {"kiwipete d3", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3, 97862},
    {"position 3 d3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 3, 2812},
    {"position 4 d3", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467},
    {"position 5 d3", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
    {"position 6 d3", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890},
    {"kiwipete d4", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4, 4085603},
    {"position 3 d5", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 5, 674624},
    {"position 3 d6", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 6, 11030083},
    {"kiwipete d5", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5, 193690690},
    {"position 4 d4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4, 422333},
    {"position 4 d5", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 5, 15833292},
    {"position 4 mirrored d4", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 4, 422333},
    {"position 5 d4", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 4, 2103487},
    {"position 5 d5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 5, 89941194},
    {"position 6 d4", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 4, 3894594},
};

std::string case_name(const testing::TestParamInfo<PerftCase>& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

class PerftTest : public testing::TestWithParam<PerftCase> {};

TEST_P(PerftTest, CountsLeaves) {
  const PerftCase& c = GetParam();
  const auto position = Position::from_fen(c.fen);
  ASSERT_TRUE(position.has_value()) << position.error().display();
  EXPECT_EQ(perft(*position, c.depth), c.nodes);
}

INSTANTIATE_TEST_SUITE_P(KnownPositions, PerftTest, testing::ValuesIn(kPerftCases), case_name);

// The same counts through the public value interface: legal_moves() and
// apply_move() with ChessMoves, every leaf played.
std::uint64_t perft_by_value(const Position& position, int depth) {
  if (depth == 0) return 1;
  std::uint64_t nodes = 0;
  for (const ChessMove& move : position.legal_moves()) nodes += perft_by_value(position.apply_move(move), depth - 1);
  return nodes;
}

class ValuePerftTest : public testing::TestWithParam<PerftCase> {};

TEST_P(ValuePerftTest, CountsLeaves) {
  const PerftCase& c = GetParam();
  const auto position = Position::from_fen(c.fen);
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(perft_by_value(*position, c.depth), c.nodes);
}

std::vector<PerftCase> shallow_cases() {
  std::vector<PerftCase> shallow;
  for (const PerftCase& c : kPerftCases) {
    if (c.depth <= 3) shallow.push_back(c);
  }
  return shallow;
}

INSTANTIATE_TEST_SUITE_P(KnownPositions, ValuePerftTest, testing::ValuesIn(shallow_cases()), case_name);

// Small positions that each isolate one rule, checked at depths where the
// rule decides the count.
struct RuleCase {
  const char* name;
  const char* fen;
  int depth;
  std::uint64_t nodes;
};

const RuleCase kRuleCases[] = {
    // Castling through or out of an attacked square is refused.
    {"castling rights only", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 1, 26},
    // f2 rook covers f1: no O-O; O-O-O, Kd1, Kxf2 and 19 rook moves.
    {"castle through check", "r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", 1, 22},
    // Kd1, Kf1, Kxe2 only.
    {"castle out of check", "r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1", 1, 3},
    // The king never crosses b1: both castlings, Kd1, Kf1, 19 rook moves.
    {"queen side b1 attacked is fine", "r3k2r/8/8/8/8/8/1r6/R3K2R w KQkq - 0 1", 1, 23},
    // En passant that exposes the king along the rank is illegal.
    // Ka4, Ka6, Kb5, Kb6 and d6; dxc6 would open the rank to h5.
    {"en passant rank pin", "8/8/8/K1pP3r/8/8/8/7k w - c6 0 1", 1, 5},
    // The d5 pawn is pinned by f7 against b3: seven king moves only.
    {"en passant diagonal pin", "8/5b2/8/2pP4/8/1K6/8/7k w - c6 0 1", 1, 7},
    // En passant that removes a checking pawn.
    // Eight king moves and dxc6, which takes the checking pawn.
    {"en passant removes checker", "8/8/8/2pP4/1K6/8/8/7k w - c6 0 1", 1, 9},
    // Promotions: four pieces per square, captures included.
    {"promotions", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 1, 24},
    {"promotions d4", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 4, 182838},
};

class RuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, CountsLeaves) {
  const RuleCase& c = GetParam();
  const auto position = Position::from_fen(c.fen);
  ASSERT_TRUE(position.has_value()) << position.error().display();
  EXPECT_EQ(perft(*position, c.depth), c.nodes);
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleTest, testing::ValuesIn(kRuleCases),
                         [](const testing::TestParamInfo<RuleCase>& param_info) {
                           std::string name = param_info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace morvex::chess
