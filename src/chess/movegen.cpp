// Legal move generation with check and pin masks: no move is tried and taken
// back; every move listed is legal by construction.
#include "chess/position.h"

#include "chess/bitboard.h"

namespace morvex::chess {

namespace {

constexpr int kPawn = static_cast<int>(PieceKind::Pawn);
constexpr int kKnight = static_cast<int>(PieceKind::Knight);
constexpr int kBishop = static_cast<int>(PieceKind::Bishop);
constexpr int kRook = static_cast<int>(PieceKind::Rook);
constexpr int kQueen = static_cast<int>(PieceKind::Queen);
constexpr int kKing = static_cast<int>(PieceKind::King);

template <Color Us>
constexpr Bitboard forward(Bitboard b) {
  return Us == Color::White ? shift_north(b) : shift_south(b);
}
// Pawns of Us capturing towards the east and the west file.
template <Color Us>
constexpr Bitboard capture_east(Bitboard b) {
  return Us == Color::White ? shift_north(shift_east(b)) : shift_south(shift_east(b));
}
template <Color Us>
constexpr Bitboard capture_west(Bitboard b) {
  return Us == Color::White ? shift_north(shift_west(b)) : shift_south(shift_west(b));
}

// Adds the moves of one origin to many targets, or just counts them.
template <bool CountOnly>
inline std::size_t add_targets(MoveList* out, int from, Bitboard targets) {
  if constexpr (CountOnly) {
    return static_cast<std::size_t>(count(targets));
  } else {
    while (targets) out->push(Move(from, pop_lowest(targets)));
    return 0;
  }
}

// Pawn moves that land on `targets`, each coming from `to - offset`.
template <bool CountOnly>
inline std::size_t add_pawn_moves(MoveList* out, Bitboard targets, int offset, Move::Kind kind) {
  if constexpr (CountOnly) {
    return static_cast<std::size_t>(count(targets));
  } else {
    while (targets) {
      const int to = pop_lowest(targets);
      out->push(Move(to - offset, to, kind));
    }
    return 0;
  }
}

template <bool CountOnly>
inline std::size_t add_promotions(MoveList* out, Bitboard targets, int offset) {
  if constexpr (CountOnly) {
    return 4 * static_cast<std::size_t>(count(targets));
  } else {
    while (targets) {
      const int to = pop_lowest(targets);
      const int from = to - offset;
      out->push(Move(from, to, Move::PromoteQueen));
      out->push(Move(from, to, Move::PromoteRook));
      out->push(Move(from, to, Move::PromoteBishop));
      out->push(Move(from, to, Move::PromoteKnight));
    }
    return 0;
  }
}

// What every piece kind's moves depend on, worked out once per position.
template <Color Us>
struct MoveContext {
  Bitboard ours = 0;
  Bitboard theirs = 0;
  Bitboard occupancy = 0;
  Bitboard our_king = 0;
  int king = 0;
  Bitboard their_pawns = 0;
  Bitboard their_knights = 0;
  Bitboard their_rooks = 0;    // rooks and queens
  Bitboard their_bishops = 0;  // bishops and queens
  Bitboard their_king = 0;
  Bitboard checkers = 0;
  // Squares a non-king move may land on: anywhere but our own pieces, and
  // when in check only onto the checker or between it and the king.
  Bitboard check_mask = 0;
  Bitboard targets = 0;
  // Ours standing alone between the king and an enemy slider.
  Bitboard pinned = 0;
};

template <Color Us>
Bitboard checkers_of(const MoveContext<Us>& c) {
  return (pawn_attacks(Us, c.king) & c.their_pawns) | (knight_attacks(c.king) & c.their_knights) |
         (rook_attacks(c.king, c.occupancy) & c.their_rooks) | (bishop_attacks(c.king, c.occupancy) & c.their_bishops);
}

template <Color Us>
Bitboard pinned_of(const MoveContext<Us>& c) {
  Bitboard pinned = 0;
  Bitboard snipers = (rook_attacks(c.king, c.theirs) & c.their_rooks) | (bishop_attacks(c.king, c.theirs) & c.their_bishops);
  while (snipers) {
    const int sniper = pop_lowest(snipers);
    const Bitboard blockers = between_inclusive(c.king, sniper) & c.occupancy & ~square_bit(sniper);
    if (blockers && !(blockers & (blockers - 1)) && (blockers & c.ours)) pinned |= blockers;
  }
  return pinned;
}

// King steps: the destination must not be attacked once the king has left its
// square (a slider checking along the line still covers the square behind
// the king).
template <Color Us, bool CountOnly>
std::size_t king_moves(const MoveContext<Us>& c, MoveList* out) {
  Bitboard steps = king_attacks(c.king) & ~c.ours;
  const Bitboard without_king = c.occupancy ^ c.our_king;
  Bitboard safe = 0;
  while (steps) {
    const int to = pop_lowest(steps);
    if (pawn_attacks(Us, to) & c.their_pawns) continue;
    if (knight_attacks(to) & c.their_knights) continue;
    if (king_attacks(to) & c.their_king) continue;
    if (rook_attacks(to, without_king) & c.their_rooks) continue;
    if (bishop_attacks(to, without_king) & c.their_bishops) continue;
    safe |= square_bit(to);
  }
  return add_targets<CountOnly>(out, c.king, safe);
}

template <Color Us>
inline constexpr int kUp = Us == Color::White ? 8 : -8;
template <Color Us>
inline constexpr Bitboard kPromotionRank = Us == Color::White ? kRank8 : kRank1;
template <Color Us>
inline constexpr Bitboard kDoublePushRank = Us == Color::White ? kRank3 : kRank6;  // after one step

// Pushes and captures of the pawns that are not pinned, all at once.
template <Color Us, bool CountOnly>
std::size_t free_pawn_moves(const MoveContext<Us>& c, Bitboard pawns, MoveList* out) {
  constexpr int up = kUp<Us>;
  constexpr Bitboard promotion_rank = kPromotionRank<Us>;
  const Bitboard free_pawns = pawns & ~c.pinned;
  const Bitboard empty = ~c.occupancy;
  const Bitboard enemies = c.theirs & c.check_mask;

  const Bitboard single = forward<Us>(free_pawns) & empty;
  const Bitboard double_push = forward<Us>(single & kDoublePushRank<Us>) & empty & c.check_mask;
  const Bitboard single_ok = single & c.check_mask;
  const Bitboard east = capture_east<Us>(free_pawns) & enemies;
  const Bitboard west = capture_west<Us>(free_pawns) & enemies;
  constexpr int east_offset = up + 1;
  constexpr int west_offset = up - 1;

  std::size_t total = 0;
  total += add_pawn_moves<CountOnly>(out, single_ok & ~promotion_rank, up, Move::Normal);
  total += add_pawn_moves<CountOnly>(out, double_push, 2 * up, Move::DoublePush);
  total += add_pawn_moves<CountOnly>(out, east & ~promotion_rank, east_offset, Move::Normal);
  total += add_pawn_moves<CountOnly>(out, west & ~promotion_rank, west_offset, Move::Normal);
  if ((single_ok | east | west) & promotion_rank) {
    total += add_promotions<CountOnly>(out, single_ok & promotion_rank, up);
    total += add_promotions<CountOnly>(out, east & promotion_rank, east_offset);
    total += add_promotions<CountOnly>(out, west & promotion_rank, west_offset);
  }
  return total;
}

// A pinned pawn moves only along its pin line, and never while in check.
template <Color Us, bool CountOnly>
std::size_t pinned_pawn_moves(const MoveContext<Us>& c, Bitboard pawns, MoveList* out) {
  if (c.checkers) return 0;
  const Bitboard empty = ~c.occupancy;
  std::size_t total = 0;
  Bitboard pinned_pawns = pawns & c.pinned;
  while (pinned_pawns) {
    const int from = pop_lowest(pinned_pawns);
    const Bitboard line = line_through(c.king, from);
    const Bitboard from_bit = square_bit(from);
    Bitboard moves = pawn_attacks(Us, from) & c.theirs & line;
    const Bitboard one = forward<Us>(from_bit) & empty & line;
    moves |= one;
    moves |= forward<Us>(one & kDoublePushRank<Us>) & empty;
    while (moves) {
      const int to = pop_lowest(moves);
      const Bitboard to_bit = square_bit(to);
      if (to_bit & kPromotionRank<Us>) {
        total += add_promotions<CountOnly>(out, to_bit, to - from);
      } else if (to - from == 2 * kUp<Us>) {
        total += add_pawn_moves<CountOnly>(out, to_bit, to - from, Move::DoublePush);
      } else {
        total += add_pawn_moves<CountOnly>(out, to_bit, to - from, Move::Normal);
      }
    }
  }
  return total;
}

// En passant: rare, so each capture is checked by playing it on the
// occupancy (this also catches the pin along the rank through both pawns).
template <Color Us, bool CountOnly>
std::size_t en_passant_moves(const MoveContext<Us>& c, Bitboard pawns, int victim, MoveList* out) {
  const int to = victim + kUp<Us>;
  if (c.occupancy & square_bit(to)) return 0;
  std::size_t total = 0;
  Bitboard capturers = pawn_attacks(opposite(Us), to) & pawns;
  while (capturers) {
    const int from = pop_lowest(capturers);
    const Bitboard after = (c.occupancy ^ square_bit(from) ^ square_bit(victim)) | square_bit(to);
    const Bitboard remaining = c.theirs & ~square_bit(victim);
    const bool exposed = (rook_attacks(c.king, after) & c.their_rooks & remaining) ||
                         (bishop_attacks(c.king, after) & c.their_bishops & remaining) ||
                         (knight_attacks(c.king) & c.their_knights) ||
                         (pawn_attacks(Us, c.king) & c.their_pawns & remaining);
    if (exposed) continue;
    if constexpr (CountOnly) {
      ++total;
    } else {
      out->push(Move(from, to, Move::EnPassant));
    }
  }
  return total;
}

// A pinned knight never moves.
template <Color Us, bool CountOnly>
std::size_t knight_moves(const MoveContext<Us>& c, Bitboard knights, MoveList* out) {
  std::size_t total = 0;
  knights &= ~c.pinned;
  while (knights) {
    const int from = pop_lowest(knights);
    total += add_targets<CountOnly>(out, from, knight_attacks(from) & c.targets);
  }
  return total;
}

// Bishops and queens along diagonals, rooks and queens along lines: a pinned
// slider stays on its pin line.
template <Color Us, bool CountOnly, Bitboard (*Attacks)(int, Bitboard)>
std::size_t slider_moves(const MoveContext<Us>& c, Bitboard sliders, MoveList* out) {
  std::size_t total = 0;
  while (sliders) {
    const int from = pop_lowest(sliders);
    Bitboard moves = Attacks(from, c.occupancy) & c.targets;
    if (c.pinned & square_bit(from)) moves &= line_through(c.king, from);
    total += add_targets<CountOnly>(out, from, moves);
  }
  return total;
}

// Castling: never out of check; the squares the king crosses must be empty
// and unattacked and the rook must stand on its corner.
template <Color Us, bool CountOnly>
std::size_t castling_moves(const MoveContext<Us>& c, Bitboard our_rooks, bool king_side, bool queen_side,
                           MoveList* out) {
  constexpr int base = Us == Color::White ? 0 : 56;
  if (c.checkers || !(king_side || queen_side) || c.king != base + 4) return 0;
  const auto attacked = [&](int sq) {
    return (pawn_attacks(Us, sq) & c.their_pawns) || (knight_attacks(sq) & c.their_knights) ||
           (king_attacks(sq) & c.their_king) || (rook_attacks(sq, c.occupancy) & c.their_rooks) ||
           (bishop_attacks(sq, c.occupancy) & c.their_bishops);
  };
  std::size_t total = 0;
  const auto add = [&](int to) {
    if constexpr (CountOnly) {
      ++total;
    } else {
      out->push(Move(c.king, to, Move::Castling));
    }
  };
  if (king_side && (our_rooks & square_bit(base + 7)) &&
      !(c.occupancy & (square_bit(base + 5) | square_bit(base + 6))) && !attacked(base + 5) && !attacked(base + 6))
    add(base + 6);
  if (queen_side && (our_rooks & square_bit(base)) &&
      !(c.occupancy & (square_bit(base + 1) | square_bit(base + 2) | square_bit(base + 3))) && !attacked(base + 3) &&
      !attacked(base + 2))
    add(base + 2);
  return total;
}

}  // namespace

template <Color Us, bool CountOnly>
std::size_t Position::generate(MoveList* out) const {
  constexpr Color Them = opposite(Us);
  MoveContext<Us> c;
  c.ours = by_color_[static_cast<int>(Us)];
  c.theirs = by_color_[static_cast<int>(Them)];
  c.occupancy = c.ours | c.theirs;
  c.our_king = c.ours & by_kind_[kKing];
  if (!c.our_king) return 0;
  c.king = lowest_square(c.our_king);
  c.their_pawns = c.theirs & by_kind_[kPawn];
  c.their_knights = c.theirs & by_kind_[kKnight];
  c.their_rooks = c.theirs & (by_kind_[kRook] | by_kind_[kQueen]);
  c.their_bishops = c.theirs & (by_kind_[kBishop] | by_kind_[kQueen]);
  c.their_king = c.theirs & by_kind_[kKing];
  c.checkers = checkers_of(c);

  std::size_t total = king_moves<Us, CountOnly>(c, out);
  if (c.checkers & (c.checkers - 1)) return total;  // double check: only the king moves

  c.check_mask = c.checkers ? between_inclusive(c.king, lowest_square(c.checkers)) : ~Bitboard{0};
  c.targets = ~c.ours & c.check_mask;
  c.pinned = pinned_of(c);

  const Bitboard pawns = c.ours & by_kind_[kPawn];
  total += free_pawn_moves<Us, CountOnly>(c, pawns, out);
  total += pinned_pawn_moves<Us, CountOnly>(c, pawns, out);
  if (en_passant_ != kNoSquare) total += en_passant_moves<Us, CountOnly>(c, pawns, en_passant_, out);
  total += knight_moves<Us, CountOnly>(c, c.ours & by_kind_[kKnight], out);
  total += slider_moves<Us, CountOnly, bishop_attacks>(c, c.ours & (by_kind_[kBishop] | by_kind_[kQueen]), out);
  total += slider_moves<Us, CountOnly, rook_attacks>(c, c.ours & (by_kind_[kRook] | by_kind_[kQueen]), out);
  constexpr std::uint8_t king_side = Us == Color::White ? kWhiteKingSide : kBlackKingSide;
  constexpr std::uint8_t queen_side = Us == Color::White ? kWhiteQueenSide : kBlackQueenSide;
  total += castling_moves<Us, CountOnly>(c, c.ours & by_kind_[kRook], (castling_ & king_side) != 0,
                                         (castling_ & queen_side) != 0, out);
  return total;
}

void Position::generate_legal(MoveList& out) const {
  out.clear();
  if (side_ == Color::White) {
    generate<Color::White, false>(&out);
  } else {
    generate<Color::Black, false>(&out);
  }
}

std::size_t Position::count_legal() const {
  return side_ == Color::White ? generate<Color::White, true>(nullptr) : generate<Color::Black, true>(nullptr);
}

bool Position::has_legal_move() const { return count_legal() != 0; }

}  // namespace morvex::chess
