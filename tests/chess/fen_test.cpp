// FEN reading and writing: accepted texts and what they write back, and the
// exact rejection reason of every faulty text, in the order the reader
// checks (field count, clocks, board, sanity).
#include <gtest/gtest.h>

#include <string>

#include "chess/position.h"

namespace morvex::chess {
namespace {

// Each sanity rejection carries this one sentence, compared character for character, including the
// two spaces after the first full stop. A row expecting it therefore proves that the text reached
// the sanity stage and was refused there, but not which rule refused it; the row's name says which
// one is meant.
constexpr const char* kSanity =
    "The board specified did not pass sanity checks.  Are you sure the kings exist and the side to move cannot "
    "capture the opposing king?";

// The expected text is kept apart from the input because reading normalises: clocks "007 010" come
// back as "7 10", "W" as "w", and any run of white space as a single space. Rows where both texts
// are equal show that normal form passes through unchanged.
struct AcceptedCase {
  const char* name;
  std::string input;
  std::string written;
};

TEST(FenReader, AcceptedTextsAndWhatTheyWriteBack) {
  // Two rows worth tracing. In "xqQ-kK?" the x, dash and question mark set nothing and the other
  // four letters set one right each, so the writer gives "KQkq" in its own fixed order. With the
  // king on a5, pawns on c5 and d5 and the rook on h5, capturing on c6 would clear both pawns off
  // the rank and expose the king, yet c6 is kept: the rule looks at who stands beside, not at
  // whether the capture is legal.
  const AcceptedCase cases[] = {
      {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
       "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
      {"four fields get clocks 0 and 1", "8/8/8/8/8/8/8/K6k w - -", "8/8/8/8/8/8/8/K6k w - - 0 1"},
      {"five fields: fullmove 1", "8/8/8/8/8/8/8/K6k w - - 5", "8/8/8/8/8/8/8/K6k w - - 5 1"},
      {"leading zeros", "8/8/8/8/8/8/8/K6k w - - 007 010", "8/8/8/8/8/8/8/K6k w - - 7 10"},
      {"single plus sign", "8/8/8/8/8/8/8/K6k w - - +5 +2", "8/8/8/8/8/8/8/K6k w - - 5 2"},
      {"largest clocks", "8/8/8/8/8/8/8/K6k w - - 65535 65535", "8/8/8/8/8/8/8/K6k w - - 65535 65535"},
      {"fields after the sixth ignored", "8/8/8/8/8/8/8/K6k w - - 3 4 extra fields", "8/8/8/8/8/8/8/K6k w - - 3 4"},
      {"upper-case W", "8/8/8/8/8/8/8/K6k W - - 0 1", "8/8/8/8/8/8/8/K6k w - - 0 1"},
      {"upper-case B", "8/8/8/8/8/8/8/K6k B - - 0 1", "8/8/8/8/8/8/8/K6k b - - 0 1"},
      {"runs of white space", "  8/8/8/8/8/8/8/K6k\tw  -   -\n0 1  ", "8/8/8/8/8/8/8/K6k w - - 0 1"},
      {"Unicode white space", "8/8/8/8/8/8/8/K6k\xC2\xA0w\xE3\x80\x80-\xE2\x80\x83- 0 1", "8/8/8/8/8/8/8/K6k w - - 0 1"},
      {"castling letters anywhere, others ignored", "r3k2r/8/8/8/8/8/8/R3K2R w xqQ-kK? - 0 1",
       "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"},
      {"castling subset", "r3k2r/8/8/8/8/8/8/R3K2R b Qk - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R b Qk - 0 1"},
      // En passant: only the file counts; kept when a pawn of the side to
      // move stands beside the pawn that advanced.
      {"en passant kept", "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",
       "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3"},
      {"en passant rank is not read", "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d3 0 3",
       "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3"},
      {"en passant field read by its first two characters", "4k3/8/8/3pP3/8/8/8/4K3 w - d6xyz 0 1",
       "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"},
      {"en passant with no pawn beside is dropped", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
      {"en passant of black to move", "4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", "4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1"},
      {"en passant beside a pinned pawn is still kept", "8/8/8/K1pP3r/8/8/8/7k w - c6 0 1",
       "8/8/8/K1pP3r/8/8/8/7k w - c6 0 1"},
      {"en passant text that is not a square", "4k3/8/8/3pP3/8/8/8/4K3 w - d9 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1"},
      {"en passant dash-like text", "4k3/8/8/3pP3/8/8/8/4K3 w - xx 0 1", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1"},
      // A dropped candidate is not checked, so no pawn needs to stand there.
      {"dropped en passant square is not checked", "4k3/8/8/8/8/8/8/4K3 w - e3 0 1",
       "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
      {"side to move may give check", "4k3/8/8/8/8/8/8/4K2r w - - 0 1", "4k3/8/8/8/8/8/8/4K2r w - - 0 1"},
  };
  for (const AcceptedCase& c : cases) {
    const auto position = Position::from_fen(c.input);
    // The value is dereferenced below, so a failed read has to leave the test here. The streamed
    // operands are evaluated only on failure, which is the one case where error() holds something.
    ASSERT_TRUE(position.has_value()) << c.name << ": " << position.error().display();
    EXPECT_EQ(position->to_fen(), c.written) << c.name;
  }
}

// The reason is stored without the "invalid FEN: " prefix that display() puts before it; the loop
// checks both forms from this one field.
struct RejectedCase {
  const char* name;
  std::string input;
  std::string reason;
};

TEST(FenReader, RejectedTextsAndTheirReasons) {
  // These six texts are named because each is used twice, as the input and again inside the
  // expected reason, which must quote it in full.
  const std::string bad_piece = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1";
  const std::string bad_side = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - 0 1";
  const std::string long_rank = "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  // Seven pawns and no digit fill only seven of the eight files. The long rank above fails the
  // other way, its single 9 counting one file too many.
  const std::string short_rank = "rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const std::string nine_ranks = "rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const std::string seven_ranks = "rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  // Rows with two faults fix the order of the checks: "nonsense w - - 0 0" has an unreadable board
  // as well, but must report the fullmove number. Together with the accepted 65535, the rejected
  // 65536 pins the upper limit of both clocks. A castling right without its king or rook refuses
  // the whole text, even when another right beside it is sound, as with "kq" and no a8 rook; an en
  // passant square with no neighbouring pawn is merely dropped.
  const RejectedCase cases[] = {
      {"empty text", "", "expected at least 4 fields, got 0"},
      {"blank text", " \t\n ", "expected at least 4 fields, got 0"},
      {"three fields", "8/8/8/8/8/8/8/K6k w -", "expected at least 4 fields, got 3"},
      {"one field", "8/8/8/8/8/8/8/K6k", "expected at least 4 fields, got 1"},
      // The clocks are read before the board.
      {"halfmove abc beats nonsense placement", "nonsense w - - abc 1", "invalid halfmove clock: 'abc'"},
      {"halfmove negative", "8/8/8/8/8/8/8/K6k w - - -1 1", "invalid halfmove clock: '-1'"},
      {"halfmove plus alone", "8/8/8/8/8/8/8/K6k w - - + 1", "invalid halfmove clock: '+'"},
      {"halfmove two plus signs", "8/8/8/8/8/8/8/K6k w - - ++5 1", "invalid halfmove clock: '++5'"},
      {"halfmove trailing letter", "8/8/8/8/8/8/8/K6k w - - 5a 1", "invalid halfmove clock: '5a'"},
      {"halfmove too large", "8/8/8/8/8/8/8/K6k w - - 70000 1", "invalid halfmove clock: '70000'"},
      {"halfmove 65536", "8/8/8/8/8/8/8/K6k w - - 65536 1", "invalid halfmove clock: '65536'"},
      {"halfmove Arabic-Indic digit", "8/8/8/8/8/8/8/K6k w - - \xD9\xA5 1", "invalid halfmove clock: '\xD9\xA5'"},
      {"halfmove beats fullmove", "8/8/8/8/8/8/8/K6k w - - x 0", "invalid halfmove clock: 'x'"},
      {"fullmove zero", "8/8/8/8/8/8/8/K6k w - - 0 0", "fullmove number must be >= 1"},
      {"fullmove zeros", "8/8/8/8/8/8/8/K6k w - - 0 000", "fullmove number must be >= 1"},
      {"fullmove too large", "8/8/8/8/8/8/8/K6k w - - 0 65536", "invalid fullmove number: '65536'"},
      {"fullmove text", "8/8/8/8/8/8/8/K6k w - - 0 one", "invalid fullmove number: 'one'"},
      {"fullmove beats placement", "nonsense w - - 0 0", "fullmove number must be >= 1"},
      // Texts the board reader cannot read quote the whole input.
      {"bad piece letter", bad_piece, "Invalid FEN string: " + bad_piece},
      {"bad side", bad_side, "Invalid FEN string: " + bad_side},
      {"long rank", long_rank, "Invalid FEN string: " + long_rank},
      {"short rank", short_rank, "Invalid FEN string: " + short_rank},
      {"nine ranks", nine_ranks, "Invalid FEN string: " + nine_ranks},
      {"seven ranks", seven_ranks, "Invalid FEN string: " + seven_ranks},
      {"digit zero", "8/8/8/8/8/8/8/K06k w - - 0 1", "Invalid FEN string: 8/8/8/8/8/8/8/K06k w - - 0 1"},
      {"digit nine", "8/8/8/8/8/8/8/K9 w - - 0 1", "Invalid FEN string: 8/8/8/8/8/8/8/K9 w - - 0 1"},
      {"side word", "8/8/8/8/8/8/8/K6k white - - 0 1", "Invalid FEN string: 8/8/8/8/8/8/8/K6k white - - 0 1"},
      {"unreadable beats sanity", "8/8/8/8/8/8/8/8 x - - 0 1", "Invalid FEN string: 8/8/8/8/8/8/8/8 x - - 0 1"},
      // Sanity check.
      {"no kings", "8/8/8/8/8/8/8/8 w - - 0 1", kSanity},
      {"no black king", "8/8/8/8/8/8/8/K7 w - - 0 1", kSanity},
      {"two white kings", "k7/8/8/8/8/8/8/K6K w - - 0 1", kSanity},
      {"kings adjacent", "8/8/8/8/8/8/8/Kk6 w - - 0 1", kSanity},
      {"side not to move in check", "4k3/8/8/8/8/8/8/4K2r b - - 0 1", kSanity},
      {"white king side right without h1 rook", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w KQkq - 0 1", kSanity},
      {"black queen side right without a8 rook", "1nbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w kq - 0 1", kSanity},
      {"right with king off its square", "r3k2r/8/8/8/8/8/8/R4K1R w K - 0 1", kSanity},
      {"black right with king off e8", "r4k1r/8/8/8/8/8/8/R3K2R w q - 0 1", kSanity},
      // e3 with White to move means the candidate e5; a white pawn beside
      // keeps it, and then e5 must hold a black pawn.
      {"en passant square without the pawn", "4k3/8/8/3P4/8/8/8/4K3 w - e3 0 1", kSanity},
      {"en passant square with a white pawn", "4k3/8/8/3PP3/8/8/8/4K3 w - e6 0 1", kSanity},
      {"en passant square with a black knight", "4k3/8/8/3Pn3/8/8/8/4K3 w - e6 0 1", kSanity},
  };
  for (const RejectedCase& c : cases) {
    const auto position = Position::from_fen(c.input);
    ASSERT_FALSE(position.has_value()) << c.name << " read as " << position->to_fen();
    EXPECT_EQ(position.error().reason, c.reason) << c.name;
    // For an unreadable board the two prefixes stack up: "invalid FEN: Invalid FEN string: " and
    // then the input.
    EXPECT_EQ(position.error().display(), "invalid FEN: " + c.reason) << c.name;
  }
}

TEST(FenReader, EnPassantCandidateFromTheFileOnly) {
  // "e3" with White to move is read as the pawn on e5.
  const auto kept = Position::from_fen("4k3/8/8/3Pp3/8/8/8/4K3 w - e3 0 1");
  ASSERT_TRUE(kept.has_value());
  // The accessor gives the square of the pawn that advanced, e5 (file 4, rank 4, both counted from
  // 0), not the square behind it that FEN names. The writer turns it back into e6, whatever rank
  // was read.
  EXPECT_EQ(kept->en_passant_square(), std::optional<Square>(make_square(4, 4)));
  EXPECT_EQ(kept->to_fen(), "4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1");

  // The capturing pawn now stands on f5, on the other side of e5, so both neighbouring files have
  // to be looked at.
  const auto other_side = Position::from_fen("4k3/8/8/4pP2/8/8/8/4K3 w - e6 0 1");
  ASSERT_TRUE(other_side.has_value());
  EXPECT_EQ(other_side->en_passant_square(), std::optional<Square>(make_square(4, 4)));

  // The black pawn is on e5 as the field claims, so the missing white neighbour alone causes the
  // drop.
  const auto no_neighbour = Position::from_fen("4k3/8/8/4p3/8/8/8/4K3 w - e6 0 1");
  ASSERT_TRUE(no_neighbour.has_value());
  EXPECT_EQ(no_neighbour->en_passant_square(), std::nullopt);

  // A pawn two files away is not beside it; the h-file does not wrap to a.
  const auto far = Position::from_fen("4k3/8/8/P6p/8/8/8/4K3 w - h6 0 1");
  ASSERT_TRUE(far.has_value());
  // The pawns share a rank at opposite edges, files 0 and 7; a neighbour search that wrapped round
  // the board would wrongly keep the square.
  EXPECT_EQ(far->en_passant_square(), std::nullopt);
}

TEST(FenReader, ClocksAndAccessors) {
  // The values are chosen to differ, so that swapped clocks, or rights mixed up between colours or
  // between wings, would show.
  const auto position = Position::from_fen("r3k2r/8/8/8/8/8/8/R3K2R b Kq - 17 42");
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->halfmove_clock, 17);
  EXPECT_EQ(position->fullmove_number, 42);
  EXPECT_EQ(position->side_to_move(), Color::Black);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(position->castling_rights(), (CastlingRights{true, false, false, true}));
  // File comes first, then rank: a8 is (0, 7). With the arguments swapped this would be h1, which
  // holds a white rook.
  EXPECT_EQ(position->piece_at(make_square(0, 7)), (std::optional<Piece>{Piece{Color::Black, PieceKind::Rook}}));
  EXPECT_EQ(position->piece_at(make_square(4, 0)), (std::optional<Piece>{Piece{Color::White, PieceKind::King}}));
  EXPECT_EQ(position->piece_at(make_square(4, 3)), std::nullopt);
  // Bits are numbered rank * 8 + file, so a1 is 0, h1 is 7 and e8 is 7 * 8 + 4 = 60. The ULL
  // suffix is needed for that last one, as a 32-bit int cannot be shifted so far.
  EXPECT_EQ(position->pieces(Color::White, PieceKind::Rook), (1ULL << 0) | (1ULL << 7));
  EXPECT_EQ(position->pieces(Color::Black, PieceKind::King), 1ULL << 60);
  EXPECT_EQ(position->pieces(Color::Black, PieceKind::Queen), 0u);
}

TEST(FenReader, StartingPositionEqualsItsFen) {
  const auto read = Position::from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  ASSERT_TRUE(read.has_value());
  // Compared as objects here and as text below, so a difference that only one of the two
  // comparisons notices still fails the test.
  EXPECT_EQ(*read, Position::starting());
  EXPECT_EQ(Position::starting().to_fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
}

}  // namespace
}  // namespace morvex::chess
