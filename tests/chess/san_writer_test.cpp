// SAN writing (minimal disambiguation, capture marks, promotion, check and
// mate), moves checked by their squares, and repertoire lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chess/san.h"
#include "chess/uci_move.h"

namespace morvex::chess {
namespace {

// One row of the table below. The move is given by its squares, so the expected SAN is never used
// as input.
struct WriteCase {
  const char* fen;
  const char* move;  // coordinate form
  const char* san;
};

// Each row turns a FEN into a position and coordinate text into a move, then asks move_to_san for
// the text. parse_san takes no part, so a mistake shared by writer and reader would show here,
// though the round trip further down could miss it.
TEST(SanWriter, WritesStandardSan) {
  const WriteCase cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "e2e4", "e4"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3", "Nf3"},
      // Knights on b1 and f3 both reach d2: the file tells them apart.
      {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "b1d2", "Nbd2"},
      {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "f3d2", "Nfd2"},
      {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "f3e5", "Ne5"},
      // A pinned knight is no rival.
      {"4k3/8/8/b7/8/2N5/8/4K1N1 w - - 0 1", "g1e2", "Ne2"},
      // Rooks on one file: the rank tells them apart.
      {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"},
      {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a5a3", "R5a3"},
      {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1b1", "Rb1"},
      // Queens on e4, h4 and h1 all reach e1: file, rank, or both.
      {"8/8/1k6/8/4Q2Q/8/8/K6Q w - - 0 1", "h4e1", "Qh4e1"},
      {"8/8/1k6/8/4Q2Q/8/8/K6Q w - - 0 1", "e4e1", "Qee1"},
      {"8/8/1k6/8/4Q2Q/8/8/K6Q w - - 0 1", "h1e1", "Q1e1"},
      // Captures.
      {"4k3/8/8/2p1p3/3P4/8/8/4K3 w - - 0 1", "d4e5", "dxe5"},
      {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2", "e4d5", "exd5"},
      {"rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3", "e5d6", "exd6"},
      {"r1bqkbnr/pppppppp/2n5/8/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 2 2", "c6d4", "Nd4"},
      {"rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 0 2", "f3e5", "Nxe5"},
      // Promotion, with capture and mate.
      {"3r3k/4P1pp/8/8/8/8/8/K7 w - - 0 1", "e7d8q", "exd8=Q#"},
      {"3r3k/4P1pp/8/8/8/8/8/K7 w - - 0 1", "e7d8r", "exd8=R#"},
      {"3r3k/4P1pp/8/8/8/8/8/K7 w - - 0 1", "e7d8n", "exd8=N"},
      {"3r3k/4P1pp/8/8/8/8/8/K7 w - - 0 1", "e7e8q", "e8=Q+"},
      {"8/8/8/8/8/8/3p4/K6k b - - 0 1", "d2d1q", "d1=Q+"},
      // Castling, with check.
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "O-O"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "O-O-O"},
      {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "O-O+"},
      {"r3k3/8/8/8/8/8/8/3K4 b q - 0 1", "e8c8", "O-O-O+"},
      // Check and mate.
      {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "d8h4", "Qh4#"},
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", "Ra8#"},
      {"6k1/5pp1/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", "Ra8+"},
      {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "h1h8", "Rh8+"},
      // Discovered check from the moving knight's rook.
      {"4k3/8/8/8/4N3/8/8/4R1K1 w - - 0 1", "e4c5", "Nc5+"},
      // King moves are never disambiguated.
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1d2", "Kd2"},
  };
  for (const WriteCase& c : cases) {
    const auto position = Position::from_fen(c.fen);
    // ASSERT stops the test here because the next steps dereference the optional.
    ASSERT_TRUE(position.has_value()) << c.fen;
    const auto move = parse_uci_move(c.move);
    // parse_uci_move sees only the text, not the position, so it is up to each row to name a move
    // that is legal in its FEN.
    ASSERT_TRUE(move.has_value()) << c.move;
    // The whole text is compared, suffix included: e7d8q has to give exd8=Q#, with the pawn's
    // file, the capture mark, the target, the upper-case piece after "=" and one mark for mate.
    // The same capture with a knight gives no check and must end at =N.
    EXPECT_EQ(move_to_san(*position, *move), c.san) << c.fen << " " << c.move;
  }
}

// Positions rich in captures, promotions, castling, en passant, pins and
// checks; with random games in random_game_test.cpp they cover the writer.
const char* const kVariedPositions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "8/8/1k6/8/4Q2Q/8/8/K6Q w - - 0 1",
    "1N1N4/8/1N1N4/8/3k4/8/8/4K3 w - - 0 1",            // four knights sharing c7 and c5
    "Q6Q/8/1k6/8/8/8/8/Q3K2Q w - - 0 1",                 // four queens on the corners
    "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",
    "3r3k/4P1pp/8/8/8/8/8/K7 w - - 0 1",
    "R6R/8/8/8/8/3k4/8/R3K2R w KQ - 0 1",
};

// Writes each legal move, reads the text back in the same position and expects the same move. This
// catches a text that is well formed but names another piece, such as a rook move with the wrong
// file letter.
TEST(SanWriter, EveryLegalMoveReadsBackAsItself) {
  for (const char* fen : kVariedPositions) {
    const auto position = Position::from_fen(fen);
    ASSERT_TRUE(position.has_value()) << fen << ": " << position.error().display();
    // Collected per position, because the same text may rightly occur in two different positions.
    std::vector<std::string> written;
    for (const ChessMove& move : position->legal_moves()) {
      const std::string san = move_to_san(*position, move);
      const auto read = parse_san(*position, san);
      // An unreadable text ends the whole test, since the next line dereferences the result.
      ASSERT_TRUE(read.has_value()) << fen << " " << san << ": " << read.error().display();
      EXPECT_EQ(*read, move) << fen << " " << san;
      written.push_back(san);
    }
    // Strict: no two moves share a text.
    std::sort(written.begin(), written.end());
    // adjacent_find compares neighbours only, so the sort has to come first. Two queens both
    // written as Qd4 would then stand side by side and be found.
    EXPECT_EQ(std::adjacent_find(written.begin(), written.end()), written.end()) << fen;
  }
}

// Takes each disambiguation character out in turn and reads the shorter text. The test fails if
// that text still leads to the same move, because the character was then not needed.
TEST(SanWriter, DisambiguationIsMinimal) {
  // Dropping any disambiguation character the writer chose makes the text
  // ambiguous; a text without one needs none.
  for (const char* fen : kVariedPositions) {
    const auto position = Position::from_fen(fen);
    ASSERT_TRUE(position.has_value());
    for (const ChessMove& move : position->legal_moves()) {
      const std::string san = move_to_san(*position, move);
      // Pawn texts start with a lower-case file letter, castling with O and king moves with K, and
      // none of these is examined here. Case matters: bxc3 is a pawn capture, Bxc3 a bishop's.
      const char letter = san[0];
      if (letter != 'N' && letter != 'B' && letter != 'R' && letter != 'Q') continue;
      // The hint sits between the piece letter and the capture mark or the
      // destination (pieces never promote).
      std::size_t end = san.find('x');
      // Without a capture the destination is the last two characters, or the two before a check or
      // mate mark. Nbd2 has 4 characters, so end is 2 and the hint is "b"; Nc5+ also has 4, but
      // end is 1 and the hint is empty.
      if (end == std::string::npos) end = san.size() - (san.back() == '+' || san.back() == '#' ? 3 : 2);
      const std::string hint = san.substr(1, end - 1);
      // A hint is at most a file and a rank, so a longer one means the text was cut in the wrong
      // place.
      ASSERT_LE(hint.size(), 2u) << san;
      // Each character is dropped on its own, so Qh4e1 is tried as Q4e1 and as Qhe1. An empty hint
      // skips the loop.
      for (std::size_t drop = 0; drop < hint.size(); ++drop) {
        std::string shorter = san;
        // Index 0 holds the piece letter, so the hint starts at index 1.
        shorter.erase(1 + drop, 1);
        const auto read = parse_san(*position, shorter);
        // Both outcomes that pass are covered: the reader refuses the shorter text, or it finds a
        // different move.
        EXPECT_FALSE(read.has_value() && *read == move) << fen << ": " << san << " could be " << shorter;
      }
    }
  }
}

// apply_checked_move must match squares and promotion piece exactly, and its error names the
// refused move in coordinate form.
TEST(ApplyCheckedMove, AcceptsOnlyExactLegalMoves) {
  const auto promotion = Position::from_fen("8/4P3/8/8/8/8/8/K6k w - - 0 1");
  ASSERT_TRUE(promotion.has_value());
  // make_square takes file, then rank, both counted from zero: file 4 and rank 6 give e7, square 6
  // * 8 + 4 = 52.
  const Square e7 = make_square(4, 6);
  const Square e8 = make_square(4, 7);

  const auto queen = apply_checked_move(*promotion, ChessMove{e7, e8, PieceKind::Queen});
  ASSERT_TRUE(queen.has_value());
  // The pawn move keeps the halfmove clock at 0, and the move number stays 1 because it grows only
  // after Black's move.
  EXPECT_EQ(queen->to_fen(), "4Q3/8/8/8/8/8/8/K6k b - - 0 1");

  // A pawn reaching the last rank without a promotion piece is refused; no queen is assumed.
  const auto bare = apply_checked_move(*promotion, ChessMove{e7, e8, std::nullopt});
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error(), "move e7e8 is not legal in this position");

  // The message ends in k, the piece asked for, while format_uci_move is expected to write q for a
  // king promotion.
  const auto king = apply_checked_move(*promotion, ChessMove{e7, e8, PieceKind::King});
  ASSERT_FALSE(king.has_value());
  EXPECT_EQ(king.error(), "move e7e8k is not legal in this position");

  const Position start = Position::starting();
  const auto far = apply_checked_move(start, ChessMove{make_square(4, 1), make_square(4, 4), std::nullopt});
  ASSERT_FALSE(far.has_value());
  EXPECT_EQ(far.error(), "move e2e5 is not legal in this position");

  // The squares e2 and e4 alone would be legal. The extra promotion piece must cause a refusal and
  // not be dropped silently.
  const auto promoted_push = apply_checked_move(start, ChessMove{make_square(4, 1), make_square(4, 3), PieceKind::Queen});
  ASSERT_FALSE(promoted_push.has_value());
  EXPECT_EQ(promoted_push.error(), "move e2e4q is not legal in this position");

  const ChessMove e4{make_square(4, 1), make_square(4, 3), std::nullopt};
  const auto played = apply_checked_move(start, e4);
  ASSERT_TRUE(played.has_value());
  // For a legal move the checked path gives the same position as calling apply_move directly.
  EXPECT_EQ(*played, start.apply_move(e4));

  // Castling and en passant are found by their squares.
  const auto castling = Position::from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  ASSERT_TRUE(castling.has_value());
  // Squares 4 and 6 are e1 and g1, the king's own step. The rook's move from h1 to f1 must follow
  // from it, and White's two castling rights disappear.
  const auto castled = apply_checked_move(*castling, ChessMove{4, 6, std::nullopt});
  ASSERT_TRUE(castled.has_value());
  EXPECT_EQ(castled->to_fen(), "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1");
}

// A line stores its moves joined by single blanks, the position before the last move as parent and
// the position after it as result. With one move the parent is therefore the starting position.
TEST(RepertoireLine, BuildsFromCoordinateMoves) {
  const auto single = build_repertoire_line({"e2e4"}, "King's pawn");
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->move_sequence, "e2e4");
  EXPECT_EQ(single->parent_fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(single->resulting_fen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(single->line_name, "King's pawn");

  const auto line = build_repertoire_line({"e2e4", "e7e5", "g1f3"}, "Open game");
  ASSERT_TRUE(line.has_value());
  // The parent is the position after e2e4 e7e5, with White to move. The knight move then raises
  // the halfmove clock from 0 to 1.
  EXPECT_EQ(*line, (RepertoireLine{"e2e4 e7e5 g1f3", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
                                   "rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2", "Open game"}));

  // Without a last move there is no parent or result, so an empty list gives no line.
  EXPECT_EQ(build_repertoire_line({}, "empty"), std::nullopt);
  // One illegal or unreadable move, wherever it stands, discards the whole line; no shorter line
  // is returned.
  EXPECT_EQ(build_repertoire_line({"e2e4", "e7e5", "e1e3"}, "illegal last"), std::nullopt);
  EXPECT_EQ(build_repertoire_line({"e2e5", "e7e5"}, "illegal first"), std::nullopt);
  EXPECT_EQ(build_repertoire_line({"e2e4", "E7E5"}, "unreadable"), std::nullopt);
  EXPECT_EQ(build_repertoire_line({"e2e4 "}, "trailing blank"), std::nullopt);
  // Upper-case promotion letters are not coordinate moves.
  const std::vector<std::string> to_promotion = {"h2h4", "g7g5", "h4g5", "h7h6", "g5h6", "g8f6", "h6h7",
                                                  "f6g8"};
  // These eight plies take White's h-pawn by two captures to h7, with the black knight back on g8,
  // so h7g8 both captures and promotes.
  std::vector<std::string> lower = to_promotion;
  lower.push_back("h7g8q");
  EXPECT_TRUE(build_repertoire_line(lower, "promotes").has_value());
  // Only the case of the last letter differs from the accepted list, so nothing else can explain
  // the refusal.
  std::vector<std::string> upper = to_promotion;
  upper.push_back("h7g8Q");
  EXPECT_EQ(build_repertoire_line(upper, "upper case"), std::nullopt);
}

}  // namespace
}  // namespace morvex::chess
