// Playing moves (board, rights, en passant, clocks), the legal move list and
// the game status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chess/position.h"
#include "chess/uci_move.h"

namespace morvex::chess {
namespace {

// Parses a FEN that the tests rely on. Fatal gtest assertions work only in functions that return
// void, so a failed parse is recorded with EXPECT_TRUE and the starting position is returned in
// its place. The test is then marked as failed but can still run on.
Position from_fen(const std::string& fen) {
  auto position = Position::from_fen(fen);
  // error() may be asked for only when there is no value, hence the conditional in the message.
  EXPECT_TRUE(position.has_value()) << fen << ": " << (position ? "" : position.error().display());
  return position.value_or(Position::starting());
}

// Plays coordinate moves, each of which must be legal.
Position play(Position position, const std::vector<std::string>& moves) {
  for (const std::string& text : moves) {
    const auto move = parse_uci_move(text);
    EXPECT_TRUE(move.has_value()) << text;
    // The legal list is built again for each move, since the move before it changed the position.
    // A move that is missing from the list is reported with the FEN it was tried in, and is then
    // played all the same.
    const auto legal = position.legal_moves();
    EXPECT_NE(std::find(legal.begin(), legal.end(), *move), legal.end()) << text << " in " << position.to_fen();
    position = position.apply_move(*move);
  }
  return position;
}

// One line of play: the moves are applied in order, and only the position after the last one is
// compared. Comparing the whole FEN checks board, side to move, rights, en passant and both clocks
// at once.
struct LineCase {
  const char* name;
  const char* start;  // FEN, or nullptr for the start position
  std::vector<std::string> moves;
  const char* fen;
};

// Each row changes a few FEN fields in a known way. White castling from "3 10" gives "4 10",
// because only a Black move raises the second number. In h1h8 one move costs two rights: White's
// rook leaves h1 and Black's is taken on h8, so KQkq becomes Qq.
TEST(ApplyMove, LinesAndTheFenTheyReach) {
  const LineCase cases[] = {
      {"1.e4: no pawn can take, so no en passant", nullptr, {"e2e4"},
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
      {"1.e4 Nf6 2.e5 d5: e5 can take", nullptr, {"e2e4", "g8f6", "e4e5", "d7d5"},
       "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3"},
      {"en passant capture removes the pawn", nullptr, {"e2e4", "g8f6", "e4e5", "d7d5", "e5d6"},
       "rnbqkb1r/ppp1pppp/3P1n2/8/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 3"},
      {"en passant not taken is gone after the next move", nullptr, {"e2e4", "g8f6", "e4e5", "d7d5", "b1c3"},
       "rnbqkb1r/ppp1pppp/5n2/3pP3/8/2N5/PPPP1PPP/R1BQKBNR b KQkq - 1 3"},
      {"black pawn beside a white double step", nullptr, {"e2e4", "d7d5", "e4e5", "d5d4", "c2c4"},
       "rnbqkbnr/ppp1pppp/8/4P3/2Pp4/8/PP1P1PPP/RNBQKBNR b KQkq c3 0 3"},
      {"knight move after a pawn move: halfmove 1", nullptr, {"e2e4", "g8f6"},
       "rnbqkb1r/pppppppp/5n2/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 1 2"},
      {"white castles king side", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 10", {"e1g1"},
       "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 4 10"},
      {"white castles queen side", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 10", {"e1c1"},
       "r3k2r/8/8/8/8/8/8/2KR3R b kq - 4 10"},
      {"black castles both ways", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 10", {"e8g8"},
       "r4rk1/8/8/8/8/8/8/R3K2R w KQ - 1 11"},
      {"black castles queen side", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 10", {"e8c8"},
       "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 1 11"},
      {"king move loses both rights", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1e2"},
       "r3k2r/8/8/8/8/8/4K3/R6R b kq - 1 1"},
      {"rook move loses one right", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"a1a2"},
       "r3k2r/8/8/8/8/8/R7/4K2R b Kkq - 1 1"},
      {"rook captured on its corner", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"h1h8"},
       "r3k2R/8/8/8/8/8/8/R3K3 b Qq - 0 1"},
      {"promotion replaces the pawn", "8/4P3/8/8/8/8/8/K6k w - - 7 30", {"e7e8n"},
       "4N3/8/8/8/8/8/8/K6k b - - 0 30"},
      {"capturing promotion takes the rook's right", "r3k2r/1P6/8/8/8/8/8/4K3 w kq - 0 1", {"b7a8q"},
       "Q3k2r/8/8/8/8/8/8/4K3 b k - 0 1"},
      {"black promotes", "8/8/8/8/8/8/3p4/K6k b - - 0 1", {"d2d1r"}, "8/8/8/8/8/8/8/K2r3k w - - 0 2"},
  };
  for (const LineCase& c : cases) {
    // A null start must be tested before from_fen, whose std::string parameter cannot be built
    // from a null pointer.
    const Position start = c.start ? from_fen(c.start) : Position::starting();
    EXPECT_EQ(play(start, c.moves).to_fen(), c.fen) << c.name;
  }
}

// The position stores the square of the pawn that can be taken, while FEN names the square it
// passed over. make_square takes file then rank, both from 0, so d5 is (3, 4), although the FEN
// after the same moves says d6. After 1.e4 no black pawn can take, so nothing is stored.
TEST(ApplyMove, EnPassantSquareIsThePawnThatAdvanced) {
  const Position after = play(Position::starting(), {"e2e4", "g8f6", "e4e5", "d7d5"});
  EXPECT_EQ(after.en_passant_square(), std::optional<Square>(make_square(3, 4)));  // d5, not d6
  EXPECT_EQ(play(Position::starting(), {"e2e4"}).en_passant_square(), std::nullopt);
}

// The fullmove number rises after Black's moves only, and the halfmove clock returns to 0 on a
// pawn move or a capture. Fullmove goes 1, 1, 2, then 3 after Black's second move; halfmove goes
// 1, 2, 0, 0. The last 0 comes from a knight capture, so it tests that reset apart from the pawn
// rule.
TEST(ApplyMove, ClocksCountPliesAndMoves) {
  Position position = Position::starting();
  EXPECT_EQ(position.fullmove_number, 1);
  position = play(position, {"g1f3"});
  EXPECT_EQ(position.fullmove_number, 1);
  EXPECT_EQ(position.halfmove_clock, 1);
  position = play(position, {"g8f6"});
  EXPECT_EQ(position.fullmove_number, 2);
  EXPECT_EQ(position.halfmove_clock, 2);
  position = play(position, {"e2e4"});
  EXPECT_EQ(position.halfmove_clock, 0);
  position = play(position, {"f6e4"});  // capture
  EXPECT_EQ(position.halfmove_clock, 0);
  EXPECT_EQ(position.fullmove_number, 3);
}

TEST(ApplyMove, ClocksStopAtTheirLargestValue) {
  // Wrapping to 0 would make the fullmove number unreadable as FEN.
  const Position position = from_fen("8/8/8/8/8/8/8/K6k b - - 65535 65535");
  // A quiet king move by Black is the one kind of move that would raise both counters, so each has
  // to hold at 65535, the largest unsigned 16-bit value.
  const Position after = play(position, {"h1g1"});
  EXPECT_EQ(after.halfmove_clock, 65535);
  EXPECT_EQ(after.fullmove_number, 65535);
  EXPECT_TRUE(Position::from_fen(after.to_fen()).has_value());
}

// Every legal move, and every legal answer to it, taken back with unplay
// gives exactly the position before (board, rights, en passant, clocks).
TEST(ApplyMove, UnplayRestoresThePositionBefore) {
  // These positions cover the moves that touch more than two squares or more than the board:
  // castling, en passant, promotion, and captures that remove a castling right. The row with both
  // clocks at 65535 matters because a held clock cannot be restored by subtracting one; the old
  // value has to come back from the undo record.
  const char* const fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      // Both sides may castle on both wings; captures of rooks on corners.
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 3 17",
      // En passant (c6 after c7-c5), with a pinned pawn beside.
      "rnbqkbnr/pp1p1ppp/8/2pPp3/8/8/PPP1PPPP/RNBQKBNR w KQkq c6 0 3",
      "8/8/8/K1pP3r/8/8/8/7k w - c6 0 1",
      // Promotions, plain and capturing, by both sides; clocks at their largest.
      "r3k3/1P4P1/8/8/8/8/1p4p1/R3K2R w KQq - 65535 65535",
      "r3k3/1P4P1/8/8/8/8/1p4p1/R3K2R b KQq - 7 40",
  };
  for (const char* fen : fens) {
    const Position position = from_fen(fen);
    MoveList moves;
    position.generate_legal(moves);
    // Without this check an empty move list would let the loops below pass without testing
    // anything.
    ASSERT_GT(moves.size(), 0u) << fen;
    for (const Move move : moves) {
      Position after = position;
      // Each Undo belongs to one move and is filled by play. It is needed again, together with
      // that same move, to go back.
      Position::Undo undo;
      after.play(move, undo);
      Position plain = position;
      plain.play(move);
      // Playing with an undo record and playing without one must lead to the same position.
      EXPECT_EQ(after, plain) << fen << " " << move.to_chess_move().from << "-" << move.to_chess_move().to;
      MoveList answers;
      after.generate_legal(answers);
      for (const Move answer : answers) {
        Position twice = after;
        Position::Undo second;
        twice.play(answer, second);
        // before() gives the earlier position as a value and must leave its object as it was,
        // because twice is still unplayed from the later position just below.
        EXPECT_EQ(twice.before(answer, second), after) << fen;
        // Moves are taken back in reverse order: the answer first with its own record, then the
        // first move. The result must equal the root position in every compared field, not only on
        // the board.
        twice.unplay(answer, second);
        twice.unplay(move, undo);
        EXPECT_EQ(twice, position) << fen;
      }
      EXPECT_EQ(after.before(move, undo), position) << fen << " " << after.to_fen();
    }
  }
  // A move from an empty square changes nothing, and neither does its unplay.
  Position empty_from = Position::starting();
  Position::Undo undo;
  // (4, 3) is e4, which is empty at the start. play then records played as false, and unplay given
  // that record must leave the position alone.
  empty_from.play(Move(make_square(4, 3), make_square(4, 4)), undo);
  EXPECT_FALSE(undo.played);
  empty_from.unplay(Move(make_square(4, 3), make_square(4, 4)), undo);
  EXPECT_EQ(empty_from, Position::starting());
}

// The 20 moves at the start are 16 pawn moves and 4 knight moves. In the second position (4, 6) is
// e7, and its single step to e8 must be listed four times, once for each promotion piece.
TEST(LegalMoves, StartPositionAndPromotions) {
  EXPECT_EQ(Position::starting().legal_moves().size(), 20u);
  const Position promotion = from_fen("8/4P3/8/8/8/8/8/K6k w - - 0 1");
  std::vector<std::string> pawn_moves;
  for (const ChessMove& move : promotion.legal_moves()) {
    if (move.from == make_square(4, 6)) pawn_moves.push_back(format_uci_move(move));
  }
  // Sorting keeps the test independent of the order in which moves are generated.
  std::sort(pawn_moves.begin(), pawn_moves.end());
  EXPECT_EQ(pawn_moves, (std::vector<std::string>{"e7e8b", "e7e8n", "e7e8q", "e7e8r"}));
}

// Squares count from a1 = 0 along the rank, so e1 is 4, g1 is 6 and c1 is 2. Castling is listed as
// the king's own move with no promotion piece; the rook's part is not in the ChessMove.
TEST(LegalMoves, CastlingIsTheKingsTwoSquareMove) {
  const Position position = from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  const auto moves = position.legal_moves();
  EXPECT_NE(std::find(moves.begin(), moves.end(), ChessMove{4, 6, std::nullopt}), moves.end());
  EXPECT_NE(std::find(moves.begin(), moves.end(), ChessMove{4, 2, std::nullopt}), moves.end());
}

TEST(LegalMoves, DoubleCheckLeavesOnlyKingMoves) {
  // Rook e1 and knight f3 both check: gxf3 would leave the rook's check.
  const auto moves = from_fen("4k3/8/8/8/8/5n2/6PP/4r1K1 w - - 0 1").legal_moves();
  // Of the king's steps only f2 is free. f1 is attacked by the rook, and so is h1 once the king
  // has left g1 and no longer blocks the rank; g2 and h2 hold White's own pawns.
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(format_uci_move(moves[0]), "g1f2");
}

// The capture lands on d6 while the checking pawn stands on d5. A generator that accepts only
// moves onto the checker's square or between it and the king would miss this answer, so its
// presence in the list is what is tested; the king's steps are not counted.
TEST(LegalMoves, OnlyEnPassantAnswersTheCheck) {
  // Black's d7-d5 checks the king on e4; besides the king's
  // steps, exd6 answers by taking the checking pawn.
  const Position position = from_fen("8/8/8/3pP3/4K3/8/8/7k w - d6 0 1");
  ASSERT_TRUE(position.in_check());
  const auto moves = position.legal_moves();
  EXPECT_NE(std::find(moves.begin(), moves.end(), ChessMove{make_square(4, 4), make_square(3, 5), std::nullopt}),
            moves.end());
}

// Three paths are compared with the same number: the MoveList, the count made without a list, and
// the ChessMove values. The second board also requires a MoveList to hold at least 242 entries.
TEST(LegalMoves, CrowdedPositionsListEveryMove) {
  // The best known reachable position (218 moves) and a crafted queen-heavy
  // board; the list and the counting path must agree.
  const struct {
    const char* fen;
    std::size_t moves;
  } cases[] = {
      {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", 218},
      {"kp1rQQQQ/ppPQ3Q/QQ5Q/r1Q4Q/Q6Q/Q5Q1/Q2QQ1Q1/BQ3RBK w - - 0 1", 242},
  };
  for (const auto& c : cases) {
    const Position position = from_fen(c.fen);
    MoveList list;
    position.generate_legal(list);
    EXPECT_EQ(list.size(), c.moves) << c.fen;
    EXPECT_EQ(position.count_legal(), c.moves) << c.fen;
    EXPECT_EQ(position.legal_moves().size(), c.moves) << c.fen;
  }
}

// A Position that was never given a FEN must still answer these queries, with no moves and no
// check.
TEST(LegalMoves, DefaultConstructedPositionHasNone) {
  const Position empty;
  EXPECT_TRUE(empty.legal_moves().empty());
  EXPECT_FALSE(empty.in_check());
}

// Check is kept apart from the status because the status does not always reveal it: Ongoing occurs
// both with and without check.
struct StatusCase {
  const char* name;
  const char* fen;
  GameStatus status;
  bool check;
};

// The rows fix both the limit and the order of the rules. A clock of 99 is still Ongoing and 100
// is FiftyMoveRule, since fifty moves by each side are 100 half-moves. Having no legal move is
// decided first, so a mate at 120 stays Checkmate and a stalemate at 100 stays Stalemate.
TEST(Status, CheckmateStalemateFiftyMoves) {
  const StatusCase cases[] = {
      {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", GameStatus::Ongoing, false},
      {"fool's mate", "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", GameStatus::Checkmate, true},
      {"back rank mate", "6k1/5ppp/8/8/8/8/8/R5K1 b - - 0 1", GameStatus::Ongoing, false},
      {"back rank mated", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 1 1", GameStatus::Checkmate, true},
      {"stalemate", "7k/5Q2/8/8/8/8/8/K7 b - - 0 1", GameStatus::Stalemate, false},
      {"check with an escape", "4k3/8/8/8/8/8/8/K3R3 b - - 0 1", GameStatus::Ongoing, true},
      {"halfmove 99 still ongoing", "8/8/8/8/8/8/8/K6k w - - 99 80", GameStatus::Ongoing, false},
      {"halfmove 100 with moves", "8/8/8/8/8/8/8/K6k w - - 100 80", GameStatus::FiftyMoveRule, false},
      {"halfmove 150", "8/8/8/8/8/8/8/K6k w - - 150 80", GameStatus::FiftyMoveRule, false},
      {"checkmate beats the clock", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 120 90", GameStatus::Checkmate, true},
      {"stalemate beats the clock", "7k/5Q2/8/8/8/8/8/K7 b - - 100 90", GameStatus::Stalemate, false},
      {"check by a pawn that just advanced", "8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", GameStatus::Ongoing, true},
      {"double check with one escape", "4k3/8/8/8/8/5n2/6PP/4r1K1 w - - 0 1", GameStatus::Ongoing, true},
      {"smothered mate", "6rk/5Npp/8/8/8/8/8/6K1 b - - 0 1", GameStatus::Checkmate, true},
  };
  for (const StatusCase& c : cases) {
    const Position position = from_fen(c.fen);
    EXPECT_EQ(position.status(), c.status) << c.name;
    EXPECT_EQ(position.in_check(), c.check) << c.name;
  }
}

}  // namespace
}  // namespace morvex::chess
