/*
 * Holds a chess position twice over, as bitboards by colour and by kind and as a 64-entry mailbox,
 * and changes both together when a move is played or taken back. put and remove keep the two in
 * step for setup and special moves, while play flips bits directly and hands castling, en passant
 * and promotion to play_special. What a move destroys goes into an Undo that unplay reads, so
 * moves must be taken back in reverse order. Check, castling and game status are answered from
 * attackers or from the generated moves.
 */
#include "chess/position.h"

#include <array>
#include <type_traits>

#include "chess/bitboard.h"
#include "chess/king_safety.h"

namespace morvex::chess {

// The GUI keeps one Position per game-tree node and replays copy them freely.
static_assert(std::is_trivially_copyable_v<Position>);
static_assert(sizeof(Position) <= 160);

namespace {

constexpr Square kA1 = 0, kC1 = 2, kD1 = 3, kE1 = 4, kF1 = 5, kG1 = 6, kH1 = 7;
constexpr Square kA8 = 56, kE8 = 60, kH8 = 63;

// Castling bits kept after a move touches a square: a king leaving its start
// square loses both rights, a rook leaving or captured on its corner one.
constexpr std::array<std::uint8_t, 64> make_castling_keep() {
  std::array<std::uint8_t, 64> keep{};
  keep.fill(15);
  keep[kE1] = 15 & ~(1 | 2);
  keep[kH1] = 15 & ~1;
  keep[kA1] = 15 & ~2;
  keep[kE8] = 15 & ~(4 | 8);
  keep[kH8] = 15 & ~4;
  keep[kA8] = 15 & ~8;
  return keep;
}
constexpr std::array<std::uint8_t, 64> kCastlingKeep = make_castling_keep();

// Colour and kind of a mailbox code (colour * 6 + kind), looked up.
constexpr std::array<std::uint8_t, 13> kColorOfCode = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0};
// Entry 12, for kEmpty, stays at kind 0 so that play can look up an empty target square without a
// test; the mask it applies there is zero.
constexpr std::array<PieceKind, 13> kKindOfCode = [] {
  std::array<PieceKind, 13> kinds{};
  for (int code = 0; code < 12; ++code) kinds[static_cast<std::size_t>(code)] = static_cast<PieceKind>(code % 6);
  return kinds;
}();

constexpr std::uint16_t saturating_increment(std::uint16_t value) {
  return value == 0xFFFF ? value : static_cast<std::uint16_t>(value + 1);
}

}  // namespace

Position Position::starting() {
  Position position;
  constexpr PieceKind kBackRank[8] = {PieceKind::Rook,  PieceKind::Knight, PieceKind::Bishop, PieceKind::Queen,
                                      PieceKind::King,  PieceKind::Bishop, PieceKind::Knight, PieceKind::Rook};
  for (int file = 0; file < 8; ++file) {
    position.put(make_square(file, 0), Color::White, kBackRank[file]);
    position.put(make_square(file, 1), Color::White, PieceKind::Pawn);
    position.put(make_square(file, 6), Color::Black, PieceKind::Pawn);
    position.put(make_square(file, 7), Color::Black, kBackRank[file]);
  }
  position.castling_ = kWhiteKingSide | kWhiteQueenSide | kBlackKingSide | kBlackQueenSide;
  return position;
}

// Only sets bits, so the square must be empty: a piece still standing there would keep its
// bitboard bits while the mailbox forgot it. Colour 1 and kind 3 give code 9, which splits back as
// 9 / 6 = 1 and 9 % 6 = 3.
void Position::put(Square sq, Color color, PieceKind kind) {
  const Bitboard bit = square_bit(sq);
  by_color_[static_cast<int>(color)] |= bit;
  by_kind_[static_cast<int>(kind)] |= bit;
  board_[sq] = static_cast<std::uint8_t>(static_cast<int>(color) * 6 + static_cast<int>(kind));
}

void Position::remove(Square sq) {
  const std::uint8_t code = board_[sq];
  // Without this test an empty square would give 12 / 6 = 2, an index past the end of by_color_.
  if (code == kEmpty) return;
  const Bitboard bit = square_bit(sq);
  by_color_[code / 6] &= ~bit;
  by_kind_[code % 6] &= ~bit;
  board_[sq] = kEmpty;
}

std::optional<Piece> Position::piece_at(Square sq) const {
  if (sq >= 64 || board_[sq] == kEmpty) return std::nullopt;
  const std::uint8_t code = board_[sq];
  return Piece{static_cast<Color>(code / 6), static_cast<PieceKind>(code % 6)};
}

CastlingRights Position::castling_rights() const {
  return {(castling_ & kWhiteKingSide) != 0, (castling_ & kWhiteQueenSide) != 0, (castling_ & kBlackKingSide) != 0,
          (castling_ & kBlackQueenSide) != 0};
}

Square Position::king_square(Color color) const {
  const Bitboard king = pieces(color, PieceKind::King);
  return king ? static_cast<Square>(lowest_square(king)) : Square{64};
}

// Looks outward from `sq`: a piece attacks it when the same kind of piece on `sq` would reach that
// piece. Pawns are not symmetric, so the other colour's pattern is used: white pawns hit e5 from
// d4 and f4, the squares a black pawn on e5 attacks. Queens count on both lines and diagonals.
std::uint64_t Position::attackers(Square sq, Color by, std::uint64_t occupied_squares) const {
  const Bitboard theirs = by_color_[static_cast<int>(by)];
  const Bitboard queens = by_kind_[static_cast<int>(PieceKind::Queen)];
  return theirs & ((pawn_attacks(opposite(by), sq) & by_kind_[static_cast<int>(PieceKind::Pawn)]) |
                   (knight_attacks(sq) & by_kind_[static_cast<int>(PieceKind::Knight)]) |
                   (king_attacks(sq) & by_kind_[static_cast<int>(PieceKind::King)]) |
                   (rook_attacks(sq, occupied_squares) & (by_kind_[static_cast<int>(PieceKind::Rook)] | queens)) |
                   (bishop_attacks(sq, occupied_squares) & (by_kind_[static_cast<int>(PieceKind::Bishop)] | queens)));
}

bool Position::in_check() const {
  const Square king = king_square(side_);
  // A board without a king gives 64, which must not reach the attack lookups; it counts as not in
  // check.
  return king < 64 && attackers(king, opposite(side_), occupied()) != 0;
}

void Position::play(Move move) {
  Undo ignored;
  play(move, ignored);
}

void Position::play(Move move, Undo& undo) {
  const Square from = move.from();
  const Square to = move.to();
  const std::uint8_t code = board_[from];
  // Saved before anything is overwritten. For en passant `to` is empty, so the captured code
  // stored here is kEmpty until play_special replaces it.
  undo.castling = castling_;
  undo.en_passant = en_passant_;
  undo.halfmove_clock = halfmove_clock;
  undo.fullmove_number = fullmove_number;
  undo.played = code != kEmpty;
  undo.captured = board_[to];
  // Nothing changes, not even the side to move, and `played` is false so that unplay does nothing
  // either.
  if (code == kEmpty) return;
  const Color us = side_;
  const Color them = opposite(us);
  const PieceKind kind = kKindOfCode[code];

  // The piece moves (and a piece on `to` is taken) by flipping bits, without
  // remove and put and their divisions of the mailbox code: this runs for
  // every move a PGN reader replays.
  const std::uint8_t target = board_[to];
  const bool capture = target != kEmpty;
  const Bitboard from_bit = square_bit(from);
  const Bitboard to_bit = square_bit(to);
  // Without a branch: whether a move takes is as good as random.
  const Bitboard taken = capture ? to_bit : 0;
  // The captured piece must go before the mover's bits are flipped. When a rook takes a rook, both
  // share one kind bitboard, and flipping first would clear the bit on `to` instead of setting it.
  by_color_[kColorOfCode[target]] &= ~taken;
  by_kind_[static_cast<int>(kKindOfCode[target])] &= ~taken;
  by_color_[static_cast<int>(us)] ^= from_bit | to_bit;
  by_kind_[static_cast<int>(kind)] ^= from_bit | to_bit;
  board_[from] = kEmpty;
  board_[to] = code;
  // Normal moves and double pushes need nothing more: one well-predicted
  // test instead of a chain of mispredicted ones.
  if (move.kind() > Move::DoublePush) play_special(move, undo, us);

  // Masking by both squares covers king moves, rook moves and captured rooks at once. With all
  // rights set, a rook going from h1 to take on h8 leaves 15 & 14 & 11 = 10, the two queen-side
  // rights.
  castling_ &= static_cast<std::uint8_t>(kCastlingKeep[from] & kCastlingKeep[to]);
  // Kept only when an enemy pawn stands beside the pawn that advanced.
  const Bitboard beside = shift_east(to_bit) | shift_west(to_bit);
  // Masks rather than conditions, which the compiler would turn into
  // branches again: whether a pawn stands beside, whether a move is a pawn's
  // or takes, are as good as random.
  const unsigned en_passant = static_cast<unsigned>(move.kind() == Move::DoublePush) &
                              static_cast<unsigned>((beside & pieces(them, PieceKind::Pawn)) != 0);
  // The flag becomes a mask of all ones or all zeros. For e2-e4 beside an enemy pawn, 64 ^ (64 ^
  // 28) = 28, the pawn's own square; otherwise 64 ^ 0 leaves kNoSquare.
  en_passant_ = static_cast<std::uint8_t>(kNoSquare ^ ((kNoSquare ^ to) & (0u - en_passant)));
  const unsigned reset = static_cast<unsigned>(kind == PieceKind::Pawn) | static_cast<unsigned>(capture) |
                         static_cast<unsigned>(move.kind() == Move::EnPassant);
  // Stops at 65535, since wrapping to 0 would make status forget the fifty-move rule.
  const unsigned next_clock = halfmove_clock + static_cast<unsigned>(halfmove_clock != 0xFFFF);
  // With reset 1 the mask is 0 and the clock restarts; with reset 0 the subtraction wraps to all
  // ones and the count is kept.
  halfmove_clock = static_cast<std::uint16_t>(next_clock & (reset - 1u));
  fullmove_number = static_cast<std::uint16_t>(
      fullmove_number + static_cast<unsigned>((us == Color::Black) & (fullmove_number != 0xFFFF)));
  side_ = them;
}

// Runs while en_passant_ still holds the square from before this move; play overwrites it only
// afterwards.
void Position::play_special(Move move, Undo& undo, Color us) {
  const Square from = move.from();
  const Square to = move.to();
  switch (move.kind()) {
    case Move::EnPassant:
      if (en_passant_ != kNoSquare) {
        // The pawn stands beside `to`, not on it, so its code is read here, before remove clears
        // the square.
        undo.captured = board_[en_passant_];
        remove(en_passant_);
      }
      break;
    case Move::Castling: {
      const bool king_side = square_file(to) == square_file(kG1);
      // The king's rank selects the corner: for Black 7 * 8 = 56, so king-side castling takes the
      // rook from 63 to 61.
      const int rank_base = square_rank(from) * 8;
      const Square rook_from = static_cast<Square>(rank_base + (king_side ? kH1 : kA1));
      const Square rook_to = static_cast<Square>(rank_base + (king_side ? kF1 : kD1));
      remove(rook_from);
      put(rook_to, us, PieceKind::Rook);
      break;
    }
    case Move::PromoteKnight:
    case Move::PromoteBishop:
    case Move::PromoteRook:
    case Move::PromoteQueen:
      // The pawn has already been moved to `to`, and put does not clear what it finds there.
      remove(to);
      put(to, us, move.promotion_piece());
      break;
    default:
      break;
  }
}

void Position::unplay(Move move, const Undo& undo) {
  if (!undo.played) return;
  const Square from = move.from();
  const Square to = move.to();
  // play has passed the turn on, so the mover is the side not to move now.
  const Color us = opposite(side_);
  // Read before `to` is cleared. After a promotion that square holds the new piece, so the pawn
  // has to be named outright.
  const PieceKind kind = move.is_promotion() ? PieceKind::Pawn : static_cast<PieceKind>(board_[to] % 6);
  remove(to);
  put(from, us, kind);
  if (move.kind() == Move::Castling) {
    const bool king_side = square_file(to) == square_file(kG1);
    const int rank_base = square_rank(from) * 8;
    remove(static_cast<Square>(rank_base + (king_side ? kF1 : kD1)));
    put(static_cast<Square>(rank_base + (king_side ? kH1 : kA1)), us, PieceKind::Rook);
  }
  // Comes after `to` was vacated, as put needs an empty square. After e5xd6 en passant the pawn
  // returns to d5, which undo.en_passant still names.
  if (undo.captured != kEmpty) {
    // En passant took the pawn that had just advanced, beside `to`.
    const Square taken = move.kind() == Move::EnPassant ? undo.en_passant : to;
    put(taken, static_cast<Color>(undo.captured / 6), static_cast<PieceKind>(undo.captured % 6));
  }
  castling_ = undo.castling;
  en_passant_ = undo.en_passant;
  halfmove_clock = undo.halfmove_clock;
  fullmove_number = undo.fullmove_number;
  side_ = us;
}

Move Position::to_move(const ChessMove& move) const {
  if (move.from >= 64 || move.to >= 64) return Move(move.from & 63, move.to & 63);
  const std::uint8_t code = board_[move.from];
  const int file_distance = square_file(move.to) - square_file(move.from);
  // The kEmpty test matters because 12 % 6 = 0 would pass for a piece of kind 0.
  if (code % 6 == static_cast<int>(PieceKind::King) && code != kEmpty && (file_distance == 2 || file_distance == -2)) {
    return Move(move.from, move.to, Move::Castling);
  }
  if (code != kEmpty && code % 6 == static_cast<int>(PieceKind::Pawn)) {
    if (move.promotion && *move.promotion >= PieceKind::Knight && *move.promotion <= PieceKind::Queen) {
      return Move(move.from, move.to, Move::promotion_kind(*move.promotion));
    }
    const int distance = move.to - move.from;
    // Squares eight apart are one rank apart, so e2-e4 is 28 - 12 = 16, and Black's double step is
    // -16.
    if (distance == 16 || distance == -16) return Move(move.from, move.to, Move::DoublePush);
    if (file_distance != 0 && board_[move.to] == kEmpty) return Move(move.from, move.to, Move::EnPassant);
  }
  return Move(move.from, move.to);
}

Position Position::apply_move(const ChessMove& move) const {
  Position next = *this;
  // With a square off the board the result is an unchanged copy, the same side still to move.
  if (move.from < 64 && move.to < 64) next.play(to_move(move));
  return next;
}

std::vector<ChessMove> Position::legal_moves() const {
  MoveList list;
  generate_legal(list);
  std::vector<ChessMove> moves;
  moves.reserve(list.size());
  for (const Move move : list) moves.push_back(move.to_chess_move());
  return moves;
}

GameStatus Position::status() const {
  // Tested before the clock, so a mate delivered on the hundredth half-move still counts as
  // checkmate.
  if (!has_legal_move()) return in_check() ? GameStatus::Checkmate : GameStatus::Stalemate;
  if (halfmove_clock >= 100) return GameStatus::FiftyMoveRule;
  return GameStatus::Ongoing;
}

bool Position::leaves_king_safe(Move move) const { return king_safe_after(*this, move); }

bool Position::can_castle(bool king_side) const {
  const Color us = side_;
  const Color them = opposite(us);
  const int base = us == Color::White ? 0 : 56;
  const std::uint8_t right = us == Color::White ? (king_side ? kWhiteKingSide : kWhiteQueenSide)
                                                 : (king_side ? kBlackKingSide : kBlackQueenSide);
  if (!(castling_ & right)) return false;
  const Square king = static_cast<Square>(base + kE1);
  const Square rook = static_cast<Square>(base + (king_side ? kH1 : kA1));
  // The castling bits alone are not relied on: king and rook must really stand on their start
  // squares.
  if (!(pieces(us, PieceKind::King) & square_bit(king)) || !(pieces(us, PieceKind::Rook) & square_bit(rook))) {
    return false;
  }
  const Bitboard occupancy = occupied();
  // On the queen side the b-file square must be empty too, for the rook to pass, but it may be
  // attacked, so `steps` leaves it out.
  const Bitboard path = king_side ? (square_bit(base + kF1) | square_bit(base + kG1))
                                  : (square_bit(base + 1) | square_bit(base + kC1) | square_bit(base + kD1));
  if (occupancy & path) return false;
  // Start, crossing and landing squares of the king; including the start forbids castling out of
  // check.
  const Square steps[3] = {king, static_cast<Square>(base + (king_side ? kF1 : kD1)),
                           static_cast<Square>(base + (king_side ? kG1 : kC1))};
  for (const Square step : steps) {
    if (attackers(step, them, occupancy)) return false;
  }
  return true;
}

}  // namespace morvex::chess
