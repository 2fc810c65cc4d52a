// SAN reading: each text against a position gives one legal move or the
// exact reason, and a failure keeps the text exactly as it was passed.
#include <gtest/gtest.h>

#include <string>

#include "chess/san.h"
#include "chess/uci_move.h"

namespace morvex::chess {
namespace {

// Only the g1 knight can reach f3 here, so a wrong hint such as "Nhf3" fails because of the hint
// itself and not because the square is out of reach.
const char* const kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// Both wings are open for both sides. The same board with Black to move follows, to show that the
// side to move selects rank 1 or rank 8.
const char* const kCastling = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
const char* const kCastlingBlack = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";
// The king on a1 can step to a2, so "Ka2=Q" tests a promotion mark on a move that is otherwise
// legal.
const char* const kPromotion = "8/4P3/8/8/8/8/8/K6k w - - 0 1";
// The e7 pawn can step to e8 or take on d8, promoting either way. It is the only pawn that reaches
// d8, so "d8=R" is clear even without its file.
const char* const kCapturePromotion = "3r3k/4P1pp/8/8/8/8/8/K7 w - - 0 1";
const char* const kKnights = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";           // b1 and f3 both reach d2
// Both knights reach e2 by their movement, but c3 shields the king on e1 from the bishop. Only the
// g1 knight has a legal move there, so "Ne2" needs no hint.
const char* const kPinnedKnight = "4k3/8/8/b7/8/2N5/8/4K1N1 w - - 0 1";     // c3 pinned by a5
// The rooks share the a-file, so a file hint cannot separate them: "Raa3" stays ambiguous, and
// only the rank in "R1a3" or "R5a3" decides.
const char* const kRooks = "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1";                // a1 and a5 reach a3
const char* const kEnPassant = "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3";
const char* const kPawnCaptures = "4k3/8/8/2p1p3/3P4/8/8/4K3 w - - 0 1";     // d4 takes c5 or e5
const char* const kTwoPawnsTake = "4k3/8/8/3p4/2P1P3/8/8/4K3 w - - 0 1";     // c4 and e4 take d5
// The f2 rook stops only the king side. The king's path over d1 to c1 is not attacked, so "O-O-O"
// is still accepted.
const char* const kNoCastling = "r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1";    // f1 attacked

// A row expects either a move or a reason. An empty move selects the failure branch of the loop,
// so a row that expects success must fill it in. Promotions end in a lower-case piece letter, as
// in "e7e8q".
struct ReadCase {
  const char* fen;
  std::string san;
  std::string move;    // coordinate form of the expected move; empty when it fails
  std::string reason;  // expected reason when it fails
};

// Rows with several faults show which check comes first. "N=Q" is too short rather than a wrong
// promotion, so the part from '=' is split off before the destination is sought. "e8=+" lacks a
// piece because the trailing '+' has already been stripped. The destination is the last two
// characters of what remains, which is why "exd6e.p." complains about 'p.'.
TEST(SanReader, TextsGiveMovesOrReasons) {
  // Some literals are split after an escape, as in "\xC2\xA0" "e4". A hex escape takes in every
  // hex digit that follows, so without the split the 'e' and '4' would become part of it.
  // Characters outside ASCII are written as UTF-8 bytes, and the reasons must quote such a
  // character whole, never a single byte of it.
  const ReadCase cases[] = {
      // Plain moves, blanks and trailing marks.
      {kStart, "e4", "e2e4", ""},
      {kStart, "  e4  ", "e2e4", ""},
      {kStart, "\t\xC2\xA0" "e4\xE3\x80\x80\n", "e2e4", ""},  // Unicode white space
      {kStart, "e4!?", "e2e4", ""},
      {kStart, "Nf3+!", "g1f3", ""},
      {kStart, "Nf3?!#+", "g1f3", ""},
      {kStart, "Nc3", "b1c3", ""},
      {kStart, "b4", "b2b4", ""},  // lower-case b is the b-file
      {kStart, "e3", "e2e3", ""},
      // Capture and check marks are not compared with the position.
      {kStart, "Nxf3", "g1f3", ""},
      {kStart, "Nf3#", "g1f3", ""},
      // Long and coordinate forms.
      {kStart, "e2e4", "e2e4", ""},
      {kStart, "e2-e4", "e2e4", ""},
      {kStart, "Ng1f3", "g1f3", ""},
      {kStart, "Ng1-f3", "g1f3", ""},
      {kStart, "Ng1\xE2\x80\x93" "f3", "g1f3", ""},  // en dash ignored like a hyphen
      {kStart, "Ngxf3", "g1f3", ""},
      {kStart, "N1f3", "g1f3", ""},
      {kStart, "g1f3", "", "no legal move matches this SAN"},  // a file letter means a pawn
      {kStart, "Nb1f3", "", "no legal move matches this SAN"},
      {kStart, "e5", "", "no legal move matches this SAN"},
      {kStart, "Ke2", "", "no legal move matches this SAN"},
      {kStart, "exd3", "", "no legal move matches this SAN"},  // no capture onto an empty square by a pawn
      // Empty texts and marks only.
      {kStart, "", "", "empty SAN string"},
      {kStart, "   ", "", "empty SAN string"},
      {kStart, "\xE2\x80\x83", "", "empty SAN string"},
      {kStart, "+", "", "empty SAN after stripping indicators"},
      {kStart, " +#!? ", "", "empty SAN after stripping indicators"},
      // First character.
      {kStart, "Pe4", "", "unexpected character 'P'"},
      {kStart, "ne4", "", "unexpected character 'n'"},
      {kStart, "ke2", "", "unexpected character 'k'"},
      {kStart, "qd3", "", "unexpected character 'q'"},
      {kStart, "rb1", "", "unexpected character 'r'"},
      {kStart, "i4", "", "unexpected character 'i'"},
      {kStart, "=Q", "", "unexpected character '='"},
      {kStart, "x", "", "unexpected character 'x'"},
      {kStart, "\xE2\x82\xAC" "4", "", "unexpected character '\xE2\x82\xAC'"},  // euro sign quoted whole
      {kStart, "\xD0\x9A" "e2", "", "unexpected character '\xD0\x9A'"},     // Cyrillic K
      // Too short for a destination.
      {kStart, "N", "", "SAN too short to contain destination square"},
      {kStart, "Nf", "", "SAN too short to contain destination square"},
      {kStart, "e", "", "SAN too short to contain destination square"},
      {kStart, "N\xE2\x82\xAC", "", "SAN too short to contain destination square"},
      {kStart, "N=Q", "", "SAN too short to contain destination square"},
      // Destination.
      {kStart, "Nf9", "", "invalid destination square 'f9'"},
      {kStart, "Nz3", "", "invalid destination square 'z3'"},
      {kStart, "e4x", "", "invalid destination square '4x'"},
      {kStart, "NF3", "", "invalid destination square 'F3'"},
      {kStart, "e4\xE2\x80\x93", "", "invalid destination square '4\xE2\x80\x93'"},
      {kStart, "N\xC3\xA9\xC3\xA9", "", "invalid destination square '\xC3\xA9\xC3\xA9'"},
      // Castling.
      {kStart, "O-O", "", "castling is not legal in this position"},
      {kStart, "0-0-0", "", "castling is not legal in this position"},
      {kCastling, "O-O", "e1g1", ""},
      {kCastling, "0-0", "e1g1", ""},
      {kCastling, "O-O-O", "e1c1", ""},
      {kCastling, "0-0-0", "e1c1", ""},
      {kCastling, " O-O+ ", "e1g1", ""},
      {kCastling, "O-O-O#", "e1c1", ""},
      {kCastling, "Kg1", "e1g1", ""},  // castling is the king's move to g1
      {kCastling, "Kc1", "e1c1", ""},
      {kCastling, "Ke1g1", "e1g1", ""},
      {kCastling, "O-0", "", "unexpected character 'O'"},  // mixed forms are not castling
      {kCastling, "o-o", "", "unexpected character 'o'"},
      {kCastling, "OO", "", "unexpected character 'O'"},
      {kCastlingBlack, "O-O", "e8g8", ""},
      {kCastlingBlack, "0-0-0", "e8c8", ""},
      {kNoCastling, "O-O", "", "castling is not legal in this position"},
      {kNoCastling, "Kg1", "", "no legal move matches this SAN"},
      {kNoCastling, "O-O-O", "e1c1", ""},
      // Promotion.
      {kPromotion, "e8=Q", "e7e8q", ""},
      {kPromotion, "e8=R", "e7e8r", ""},
      {kPromotion, "e8=B+", "e7e8b", ""},
      {kPromotion, "e8=N", "e7e8n", ""},
      {kPromotion, "e7e8=Q", "e7e8q", ""},
      {kPromotion, "e8=Qxyz", "e7e8q", ""},  // text after the piece letter is ignored
      {kPromotion, "e8", "", "no legal move matches this SAN"},
      {kPromotion, "e8Q", "", "invalid destination square '8Q'"},
      {kPromotion, "e8=K", "", "invalid promotion piece 'K'"},
      {kPromotion, "e8=q", "", "invalid promotion piece 'q'"},
      {kPromotion, "e8=P", "", "invalid promotion piece 'P'"},
      {kPromotion, "e8=\xE2\x99\x95", "", "invalid promotion piece '\xE2\x99\x95'"},  // chess queen symbol
      {kPromotion, "e8=", "", "promotion marker '=' without piece"},
      {kPromotion, "e8=+", "", "promotion marker '=' without piece"},
      {kPromotion, "Ka2=Q", "", "no legal move matches this SAN"},
      {kStart, "e4=Q", "", "no legal move matches this SAN"},
      {kCapturePromotion, "exd8=Q#", "e7d8q", ""},
      {kCapturePromotion, "ed8=N", "e7d8n", ""},
      {kCapturePromotion, "d8=R", "e7d8r", ""},
      {kCapturePromotion, "e8=Q", "e7e8q", ""},
      // Ambiguity and its hints.
      {kKnights, "Nd2", "", "ambiguous SAN: 2 legal moves match"},
      {kKnights, "Nxd2", "", "ambiguous SAN: 2 legal moves match"},
      {kKnights, "Nbd2", "b1d2", ""},
      {kKnights, "Nfd2", "f3d2", ""},
      {kKnights, "N1d2", "b1d2", ""},
      {kKnights, "N3d2", "f3d2", ""},
      {kKnights, "Nf3d2", "f3d2", ""},
      {kKnights, "Ncd2", "", "no legal move matches this SAN"},
      // A hint that names no piece able to go there, though one piece can.
      {kStart, "N2f3", "", "no legal move matches this SAN"},
      {kStart, "Nhf3", "", "no legal move matches this SAN"},
      {kStart, "Nh2f3", "", "no legal move matches this SAN"},
      {kStart, "e3e4", "", "no legal move matches this SAN"},
      {kPawnCaptures, "cxe5", "", "no legal move matches this SAN"},
      {kPinnedKnight, "Ne2", "g1e2", ""},  // the pinned knight does not count
      {kPinnedKnight, "Nce2", "", "no legal move matches this SAN"},
      {kRooks, "Ra3", "", "ambiguous SAN: 2 legal moves match"},
      {kRooks, "Raa3", "", "ambiguous SAN: 2 legal moves match"},
      {kRooks, "R1a3", "a1a3", ""},
      {kRooks, "R5a3", "a5a3", ""},
      // Pawn captures and en passant.
      {kEnPassant, "exd6", "e5d6", ""},
      {kEnPassant, "exd6e.p.", "", "invalid destination square 'p.'"},
      {kEnPassant, "ed6", "e5d6", ""},
      {kEnPassant, "d6", "e5d6", ""},  // capture marks are not required
      {kEnPassant, "e6", "e5e6", ""},
      {kPawnCaptures, "dxe5", "d4e5", ""},
      {kPawnCaptures, "dxc5", "d4c5", ""},
      {kPawnCaptures, "d5", "d4d5", ""},
      {kTwoPawnsTake, "dxd5", "", "no legal move matches this SAN"},
      {kTwoPawnsTake, "xd5", "", "unexpected character 'x'"},
      {kTwoPawnsTake, "d5", "", "ambiguous SAN: 2 legal moves match"},
      {kTwoPawnsTake, "cxd5", "c4d5", ""},
      {kTwoPawnsTake, "exd5", "e4d5", ""},
  };
  // The ASSERT checks end the whole test at the first row that fails them, while a wrong move or
  // reason is only recorded and the remaining rows still run.
  for (const ReadCase& c : cases) {
    const auto position = Position::from_fen(c.fen);
    ASSERT_TRUE(position.has_value()) << c.fen;
    const auto move = parse_san(*position, c.san);
    if (c.move.empty()) {
      // This has to stop the test on an unexpected success, because error() below may be read only
      // when there is no value.
      ASSERT_FALSE(move.has_value()) << "'" << c.san << "' read as " << format_uci_move(*move);
      EXPECT_EQ(move.error().reason, c.reason) << "'" << c.san << "'";
      // A refused castling reports the castling's standard name instead of the text, so "0-0-0"
      // comes back as "O-O-O" and cannot be compared with the input. The test below covers that
      // field.
      if (c.reason != "castling is not legal in this position") {
        // The error must hold the untrimmed input: for " +#!? " both blanks and all the marks are
        // still there, although the reader stripped them to reach its verdict.
        EXPECT_EQ(move.error().san, c.san) << "'" << c.san << "'";
      }
    } else {
      ASSERT_TRUE(move.has_value()) << "'" << c.san << "': " << move.error().display();
      // Comparing the coordinate text covers the from square, the destination and the promotion
      // piece in one step.
      EXPECT_EQ(format_uci_move(*move), c.move) << "'" << c.san << "'";
    }
  }
}

// Zeros, blanks and the check mark all disappear from the error: " 0-0+ " is reported as "O-O".
// Callers therefore cannot rely on the error's san being equal to what they passed when castling
// is refused.
TEST(SanReader, FailedCastlingNamesTheCastlingNotTheText) {
  const Position start = Position::starting();
  const auto king_side = parse_san(start, " 0-0+ ");
  ASSERT_FALSE(king_side.has_value());
  EXPECT_EQ(king_side.error(), (SanError{"O-O", "castling is not legal in this position"}));
  EXPECT_EQ(king_side.error().display(), "invalid SAN 'O-O': castling is not legal in this position");
  const auto queen_side = parse_san(start, "0-0-0");
  ASSERT_FALSE(queen_side.has_value());
  EXPECT_EQ(queen_side.error().san, "O-O-O");

  // resolve_castling takes the side directly, with no text to read, and must give the same error
  // as the text form.
  EXPECT_EQ(resolve_castling(start, CastlingSide::KingSide).error(),
            (SanError{"O-O", "castling is not legal in this position"}));
  const auto castling = Position::from_fen(kCastling);
  ASSERT_TRUE(castling.has_value());
  // 4 and 2 are e1 and c1, the king's squares. The whole result is compared with a ChessMove, so
  // an error here would count as unequal.
  EXPECT_EQ(resolve_castling(*castling, CastlingSide::QueenSide), (ChessMove{4, 2, std::nullopt}));
}

// Nothing is trimmed on the way into the message. " Qh5+ " fails because the e2 pawn blocks the
// queen's diagonal, and the message shows the text with its blanks and its '+', although neither
// took part in the search for a move.
TEST(SanReader, ErrorKeepsTheTextAsPassed) {
  const auto blank = parse_san(Position::starting(), "   ");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().san, "   ");
  EXPECT_EQ(blank.error().display(), "invalid SAN '   ': empty SAN string");
  const auto padded = parse_san(Position::starting(), " Qh5+ ");
  ASSERT_FALSE(padded.has_value());
  EXPECT_EQ(padded.error().display(), "invalid SAN ' Qh5+ ': no legal move matches this SAN");
}

// parse_san_move gives the Move form, which carries a kind, while the ChessMove made from it names
// only squares and a promotion piece. apply_move must therefore work out from the position that e5
// to d6 is en passant. If it did not, the black pawn would remain on d5 and the two positions
// would differ.
TEST(SanReader, MoveFormPlaysLikeTheChessMove) {
  const auto position = Position::from_fen(kEnPassant);
  ASSERT_TRUE(position.has_value());
  const auto move = parse_san_move(*position, "exd6");
  ASSERT_TRUE(move.has_value());
  EXPECT_EQ(move->kind(), Move::EnPassant);
  // play changes its object, so it works on a copy; the original is still needed for apply_move,
  // which returns a new position.
  Position played = *position;
  played.play(*move);
  EXPECT_EQ(played, position->apply_move(move->to_chess_move()));
}

}  // namespace
}  // namespace morvex::chess
