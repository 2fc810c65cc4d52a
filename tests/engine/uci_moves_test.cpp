/*
 * Checks with tables of cases how engine moves become SAN and how scores become text. Each move
 * list is converted from a given position and stops at the first move that is not legal there,
 * keeping those before it. Scores are tried up to the limits of int.
 */
#include "engine/uci_moves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::engine {
namespace {

using Moves = std::vector<std::string>;

struct SanCase {
  // from_fen is called only when this is set.
  const char* fen;  // nullptr: the start position
  Moves uci;
  Moves san;
};

TEST(UciMovesToSan, ConvertsUntilTheFirstMoveThatDoesNotFit) {
  const SanCase cases[] = {
      {nullptr, {"e2e4", "e7e5", "g1f3"}, {"e4", "e5", "Nf3"}},
      {nullptr, {"e2e4", "e2e4", "g1f3"}, {"e4"}},
      {nullptr, {"(none)"}, {}},
      {nullptr, {}, {}},
      {nullptr, {"e2e4", "E7E5"}, {"e4"}},
      {nullptr, {"e1g1"}, {}},
      // Fool's mate: the last SAN carries the mate sign.
      {nullptr, {"f2f3", "e7e5", "g2g4", "d8h4"}, {"f3", "e5", "g4", "Qh4#"}},
      // Promotion needs its letter, and the letter must match.
      {"8/P7/8/8/8/8/8/2k4K w - - 0 1", {"a7a8q"}, {"a8=Q"}},
      {"8/P7/8/8/8/8/8/2k4K w - - 0 1", {"a7a8n"}, {"a8=N"}},
      {"8/P7/8/8/8/8/8/2k4K w - - 0 1", {"a7a8"}, {}},
      {nullptr, {"e2e4q"}, {}},
      // Castling as the engine writes it.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1g1", "e8c8"}, {"O-O", "O-O-O"}},
      // No legal moves after mate.
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", {"h8g8"}, {}},
  };
  for (const auto& c : cases) {
    auto position = c.fen ? chess::Position::from_fen(c.fen).value() : chess::Position::starting();
    // The copy shows that the conversion leaves the caller's position untouched.
    const auto before = position;
    EXPECT_EQ(uci_moves_to_san(position, c.uci), c.san) << (c.fen ? c.fen : "start") << " first " << (c.uci.empty() ? "" : c.uci[0]);
    EXPECT_EQ(position, before);
  }
}

TEST(FormatScore, PawnsWithTwoDecimalsOrMateCounts) {
  // Small negative scores need their sign handled apart: -5 / 100 is 0 in integer division, which
  // would lose the minus of "-0.05". The smallest int is written as -2147483647 - 1 because
  // 2147483648 does not fit an int, and for the same reason it cannot simply be negated when
  // formatted.
  const std::pair<Score, const char*> cases[] = {
      {Score::cp(0), "+0.00"},      {Score::cp(35), "+0.35"},   {Score::cp(250), "+2.50"},
      {Score::cp(-5), "-0.05"},     {Score::cp(-1), "-0.01"},   {Score::cp(-120), "-1.20"},
      {Score::cp(150), "+1.50"},    {Score::cp(-35), "-0.35"},  {Score::cp(100005), "+1000.05"},
      {Score::cp(2147483647), "+21474836.47"}, {Score::cp(-2147483647 - 1), "-21474836.48"},
      {Score::mate(0), "M0"},       {Score::mate(3), "M3"},     {Score::mate(-1), "-M1"},
      {Score::mate(-2), "-M2"},     {Score::mate(-2147483647 - 1), "-M2147483648"},
  };
  for (const auto& [score, text] : cases) EXPECT_EQ(format_score(score), text) << score.value;
}

}  // namespace
}  // namespace morvex::engine
