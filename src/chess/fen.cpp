// FEN reading and writing.
#include <charconv>
#include <string>

#include "chess/bitboard.h"
#include "chess/position.h"
#include "util/unicode.h"

namespace morvex::chess {

namespace {

// Shared by all the sanity checks of from_fen, castling rights and en passant included, so the
// text does not tell which one failed.
constexpr const char* kSanityFailure =
    "The board specified did not pass sanity checks.  Are you sure the kings exist and the side to move cannot "
    "capture the opposing king?";

// An unsigned 16-bit clock: one optional leading "+", then ASCII digits only.
std::optional<std::uint16_t> parse_clock(std::string_view text) {
  // A lone "+" is left empty here and rejected by the next test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so value never grows past 65535 * 10 + 9 and cannot overflow 32
    // bits however long the text is. "65535" passes, "65536" does not, and leading zeros are
    // accepted.
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Takes lower case only; from_fen folds capitals first and reads the colour from the case.
std::optional<PieceKind> kind_of_letter(char lower) {
  switch (lower) {
    case 'p': return PieceKind::Pawn;
    case 'n': return PieceKind::Knight;
    case 'b': return PieceKind::Bishop;
    case 'r': return PieceKind::Rook;
    case 'q': return PieceKind::Queen;
    case 'k': return PieceKind::King;
    default: return std::nullopt;
  }
}

// Row 0 is White, row 1 Black, and the columns follow the order of PieceKind. to_fen indexes this
// with code / 6 and code % 6, so the order must match the codes in board_.
constexpr char kLetters[2][6] = {{'P', 'N', 'B', 'R', 'Q', 'K'}, {'p', 'n', 'b', 'r', 'q', 'k'}};

}  // namespace

// Fills a local Position field by field and returns it only when every check has passed; a failure
// returns the error instead. The fifth and sixth fields may be missing, which leaves the clocks at
// 0 and 1, and fields after the sixth are ignored.
std::expected<Position, FenError> Position::from_fen(std::string_view fen) {
  const std::vector<std::string_view> fields = util::split_white_space(fen);
  if (fields.size() < 4) return std::unexpected(FenError{"expected at least 4 fields, got " + std::to_string(fields.size())});

  // The clocks are read before the board, so their messages win over any
  // fault of the first four fields.
  std::uint16_t halfmove = 0;
  if (fields.size() >= 5) {
    const auto value = parse_clock(fields[4]);
    if (!value) return std::unexpected(FenError{"invalid halfmove clock: '" + std::string(fields[4]) + "'"});
    halfmove = *value;
  }
  std::uint16_t fullmove = 1;
  if (fields.size() >= 6) {
    const auto value = parse_clock(fields[5]);
    if (!value) return std::unexpected(FenError{"invalid fullmove number: '" + std::string(fields[5]) + "'"});
    if (*value == 0) return std::unexpected(FenError{"fullmove number must be >= 1"});
    fullmove = *value;
  }

  // Two kinds of failure: unreadable quotes the whole input for text that cannot be parsed, insane
  // is for a board that parses but breaks a rule.
  const auto unreadable = [&] { return std::unexpected(FenError{"Invalid FEN string: " + std::string(fen)}); };
  const auto insane = [] { return std::unexpected(FenError{kSanityFailure}); };

  Position position;
  // Placement: eight ranks of exactly eight squares, rank 8 first.
  {
    int rank = 7;
    int file = 0;
    for (const char c : fields[0]) {
      if (c == '/') {
        // A slash is accepted only after a full rank, and not after rank 1, so a ninth rank is
        // refused.
        if (file != 8 || rank == 0) return unreadable();
        --rank;
        file = 0;
      } else if (c >= '1' && c <= '8') {
        file += c - '0';
        // Stops a run that overshoots the rank, such as "p8"; split runs like "44" add up to 8 and
        // pass.
        if (file > 8) return unreadable();
      } else {
        const bool white = c >= 'A' && c <= 'Z';
        const auto kind = kind_of_letter(white ? static_cast<char>(c - 'A' + 'a') : c);
        // Tested before make_square, so put only ever gets a file from 0 to 7. Digits 0 and 9 and
        // other stray characters end here too, as kind_of_letter knows none of them.
        if (!kind || file >= 8) return unreadable();
        position.put(make_square(file, rank), white ? Color::White : Color::Black, *kind);
        ++file;
      }
    }
    if (rank != 0 || file != 8) return unreadable();
  }

  const std::string_view side = fields[1];
  if (side == "w" || side == "W") {
    position.side_ = Color::White;
  } else if (side == "b" || side == "B") {
    position.side_ = Color::Black;
  } else {
    return unreadable();
  }

  // Other characters, "-" among them, set nothing, and a repeated letter changes nothing. Whether
  // the rights fit the board is checked further down, against kCastlingHomes.
  for (const char c : fields[2]) {
    if (c == 'K') position.castling_ |= kWhiteKingSide;
    if (c == 'Q') position.castling_ |= kWhiteQueenSide;
    if (c == 'k') position.castling_ |= kBlackKingSide;
    if (c == 'q') position.castling_ |= kBlackQueenSide;
  }

  const Color us = position.side_;
  const Color them = opposite(us);

  // En passant: only the file counts; the candidate is the square of the
  // pawn that would just have advanced, kept when one of our pawns stands
  // beside it.
  const std::string_view ep = fields[3];
  // The rank digit must be 1 to 8 but is not used further. With White to move "e6" gives the
  // candidate e5, kept only if a white pawn stands on d5 or f5; otherwise the field is dropped
  // without an error.
  if (ep.size() >= 2 && ep[0] >= 'a' && ep[0] <= 'h' && ep[1] >= '1' && ep[1] <= '8') {
    const Square candidate = make_square(ep[0] - 'a', us == Color::White ? 4 : 3);
    const Bitboard beside = shift_east(square_bit(candidate)) | shift_west(square_bit(candidate));
    if (beside & position.pieces(us, PieceKind::Pawn)) position.en_passant_ = candidate;
  }

  // Sanity check.
  const Bitboard white_king = position.pieces(Color::White, PieceKind::King);
  const Bitboard black_king = position.pieces(Color::Black, PieceKind::King);
  // Comes first because the checks below take the lowest bit of each king set as the king's
  // square, which needs exactly one king per side.
  if (count(white_king) != 1 || count(black_king) != 1) return insane();
  if (king_attacks(lowest_square(white_king)) & black_king) return insane();
  const Square their_king = position.king_square(them);
  // The side that has just moved may not be in check, since the side to move could then take the
  // king. The side to move may be in check.
  if (position.attackers(their_king, us, position.occupied())) return insane();
  const struct {
    std::uint8_t right;
    Color color;
    Square king;
    Square rook;
  } kCastlingHomes[4] = {{kWhiteKingSide, Color::White, 4, 7},
                         {kWhiteQueenSide, Color::White, 4, 0},
                         {kBlackKingSide, Color::Black, 60, 63},
                         {kBlackQueenSide, Color::Black, 60, 56}};
  // Each right claimed needs its king and rook on their home squares: "K" needs a white king on e1
  // (4) and a white rook on h1 (7).
  for (const auto& home : kCastlingHomes) {
    if (!(position.castling_ & home.right)) continue;
    if (!(position.pieces(home.color, PieceKind::King) & square_bit(home.king))) return insane();
    if (!(position.pieces(home.color, PieceKind::Rook) & square_bit(home.rook))) return insane();
  }
  // Reached with a square only if a pawn stands ready to capture; that square must then hold an
  // enemy pawn, the one that would be taken.
  if (position.en_passant_ != kNoSquare &&
      !(position.pieces(them, PieceKind::Pawn) & square_bit(position.en_passant_))) {
    return insane();
  }

  position.halfmove_clock = halfmove;
  position.fullmove_number = fullmove;
  return position;
}

// Writes all six fields in the form from_fen reads, ranks from 8 down to 1.
std::string Position::to_fen() const {
  std::string fen;
  fen.reserve(90);
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const std::uint8_t code = board_[make_square(file, rank)];
      if (code == kEmpty) {
        ++empty;
        continue;
      }
      // Writes the pending run of empty squares before the piece: a lone white pawn on the e-file
      // gives "4P3", the 3 coming from the test after the loop.
      if (empty) fen.push_back(static_cast<char>('0' + empty));
      empty = 0;
      fen.push_back(kLetters[code / 6][code % 6]);
    }
    if (empty) fen.push_back(static_cast<char>('0' + empty));
    if (rank) fen.push_back('/');
  }
  fen += side_ == Color::White ? " w " : " b ";
  if (castling_ == 0) {
    fen.push_back('-');
  } else {
    if (castling_ & kWhiteKingSide) fen.push_back('K');
    if (castling_ & kWhiteQueenSide) fen.push_back('Q');
    if (castling_ & kBlackKingSide) fen.push_back('k');
    if (castling_ & kBlackQueenSide) fen.push_back('q');
  }
  fen.push_back(' ');
  if (en_passant_ == kNoSquare) {
    fen.push_back('-');
  } else {
    fen.push_back(static_cast<char>('a' + square_file(en_passant_)));
    // en_passant_ holds the pawn's own square, while FEN names the square it skipped. With White
    // to move a black pawn on e5 is written as e6, with Black to move a white pawn on e4 as e3.
    fen.push_back(side_ == Color::White ? '6' : '3');
  }
  fen.push_back(' ');
  fen += std::to_string(halfmove_clock);
  fen.push_back(' ');
  fen += std::to_string(fullmove_number);
  return fen;
}

}  // namespace morvex::chess
