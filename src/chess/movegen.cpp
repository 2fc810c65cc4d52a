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

}  // namespace

template <Color Us, bool CountOnly>
std::size_t Position::generate(MoveList* out) const {
  constexpr Color Them = opposite(Us);
  constexpr int us_index = static_cast<int>(Us);
  constexpr int them_index = static_cast<int>(Them);
  constexpr int up = Us == Color::White ? 8 : -8;
  constexpr Bitboard kPromotionRank = Us == Color::White ? kRank8 : kRank1;
  constexpr Bitboard kDoublePushRank = Us == Color::White ? kRank3 : kRank6;  // after one step

  const Bitboard ours = by_color_[us_index];
  const Bitboard theirs = by_color_[them_index];
  const Bitboard occupancy = ours | theirs;
  const Bitboard our_king = ours & by_kind_[kKing];
  if (!our_king) return 0;
  const int king = lowest_square(our_king);

  std::size_t total = 0;

  const Bitboard their_pawns = theirs & by_kind_[kPawn];
  const Bitboard their_knights = theirs & by_kind_[kKnight];
  const Bitboard their_rooks = theirs & (by_kind_[kRook] | by_kind_[kQueen]);
  const Bitboard their_bishops = theirs & (by_kind_[kBishop] | by_kind_[kQueen]);
  const Bitboard their_king = theirs & by_kind_[kKing];

  const Bitboard checkers = (pawn_attacks(Us, king) & their_pawns) | (knight_attacks(king) & their_knights) |
                            (rook_attacks(king, occupancy) & their_rooks) |
                            (bishop_attacks(king, occupancy) & their_bishops);

  // King steps: the destination must not be attacked once the king has left
  // its square (a slider checking along the line still covers the square
  // behind the king).
  {
    Bitboard steps = king_attacks(king) & ~ours;
    const Bitboard without_king = occupancy ^ our_king;
    Bitboard safe = 0;
    while (steps) {
      const int to = pop_lowest(steps);
      if (pawn_attacks(Us, to) & their_pawns) continue;
      if (knight_attacks(to) & their_knights) continue;
      if (king_attacks(to) & their_king) continue;
      if (rook_attacks(to, without_king) & their_rooks) continue;
      if (bishop_attacks(to, without_king) & their_bishops) continue;
      safe |= square_bit(to);
    }
    total += add_targets<CountOnly>(out, king, safe);
  }

  if (checkers & (checkers - 1)) return total;  // double check: only the king moves

  // Squares a non-king move may land on: anywhere but our own pieces, and
  // when in check only onto the checker or between it and the king.
  const Bitboard check_mask = checkers ? between_inclusive(king, lowest_square(checkers)) : ~Bitboard{0};
  const Bitboard targets = ~ours & check_mask;

  // Pinned pieces: ours standing alone between the king and an enemy slider.
  Bitboard pinned = 0;
  {
    Bitboard snipers = (rook_attacks(king, theirs) & their_rooks) | (bishop_attacks(king, theirs) & their_bishops);
    while (snipers) {
      const int sniper = pop_lowest(snipers);
      const Bitboard blockers = between_inclusive(king, sniper) & occupancy & ~square_bit(sniper);
      if (blockers && !(blockers & (blockers - 1)) && (blockers & ours)) pinned |= blockers;
    }
  }

  // Pawns.
  {
    const Bitboard pawns = ours & by_kind_[kPawn];
    const Bitboard free_pawns = pawns & ~pinned;
    const Bitboard empty = ~occupancy;
    const Bitboard enemies = theirs & check_mask;

    const Bitboard single = forward<Us>(free_pawns) & empty;
    const Bitboard double_push = forward<Us>(single & kDoublePushRank) & empty & check_mask;
    const Bitboard single_ok = single & check_mask;
    const Bitboard east = capture_east<Us>(free_pawns) & enemies;
    const Bitboard west = capture_west<Us>(free_pawns) & enemies;
    constexpr int east_offset = up + 1;
    constexpr int west_offset = up - 1;

    total += add_pawn_moves<CountOnly>(out, single_ok & ~kPromotionRank, up, Move::Normal);
    total += add_pawn_moves<CountOnly>(out, double_push, 2 * up, Move::DoublePush);
    total += add_pawn_moves<CountOnly>(out, east & ~kPromotionRank, east_offset, Move::Normal);
    total += add_pawn_moves<CountOnly>(out, west & ~kPromotionRank, west_offset, Move::Normal);
    if ((single_ok | east | west) & kPromotionRank) {
      total += add_promotions<CountOnly>(out, single_ok & kPromotionRank, up);
      total += add_promotions<CountOnly>(out, east & kPromotionRank, east_offset);
      total += add_promotions<CountOnly>(out, west & kPromotionRank, west_offset);
    }

    // A pinned pawn moves only along its pin line, and never while in check.
    if (!checkers) {
      Bitboard pinned_pawns = pawns & pinned;
      while (pinned_pawns) {
        const int from = pop_lowest(pinned_pawns);
        const Bitboard line = line_through(king, from);
        const Bitboard from_bit = square_bit(from);
        Bitboard moves = pawn_attacks(Us, from) & theirs & line;
        const Bitboard one = forward<Us>(from_bit) & empty & line;
        moves |= one;
        moves |= forward<Us>(one & kDoublePushRank) & empty;
        while (moves) {
          const int to = pop_lowest(moves);
          const Bitboard to_bit = square_bit(to);
          if (to_bit & kPromotionRank) {
            total += add_promotions<CountOnly>(out, to_bit, to - from);
          } else if (to - from == 2 * up) {
            total += add_pawn_moves<CountOnly>(out, to_bit, to - from, Move::DoublePush);
          } else {
            total += add_pawn_moves<CountOnly>(out, to_bit, to - from, Move::Normal);
          }
        }
      }
    }

    // En passant: rare, so each capture is checked by playing it on the
    // occupancy (this also catches the pin along the rank through both pawns).
    if (en_passant_ != kNoSquare) {
      const int victim = en_passant_;
      const int to = victim + up;
      if (!(occupancy & square_bit(to))) {
        Bitboard capturers = pawn_attacks(Them, to) & pawns;
        while (capturers) {
          const int from = pop_lowest(capturers);
          const Bitboard after = (occupancy ^ square_bit(from) ^ square_bit(victim)) | square_bit(to);
          const Bitboard remaining = theirs & ~square_bit(victim);
          const bool exposed =
              (rook_attacks(king, after) & their_rooks & remaining) ||
              (bishop_attacks(king, after) & their_bishops & remaining) ||
              (knight_attacks(king) & their_knights) || (pawn_attacks(Us, king) & their_pawns & remaining);
          if (exposed) continue;
          if constexpr (CountOnly) {
            ++total;
          } else {
            out->push(Move(from, to, Move::EnPassant));
          }
        }
      }
    }
  }

  // Knights, bishops, rooks, queens.
  {
    Bitboard knights = ours & by_kind_[kKnight] & ~pinned;
    while (knights) {
      const int from = pop_lowest(knights);
      total += add_targets<CountOnly>(out, from, knight_attacks(from) & targets);
    }
    Bitboard diagonal = ours & (by_kind_[kBishop] | by_kind_[kQueen]);
    while (diagonal) {
      const int from = pop_lowest(diagonal);
      Bitboard moves = bishop_attacks(from, occupancy) & targets;
      if (pinned & square_bit(from)) moves &= line_through(king, from);
      total += add_targets<CountOnly>(out, from, moves);
    }
    Bitboard straight = ours & (by_kind_[kRook] | by_kind_[kQueen]);
    while (straight) {
      const int from = pop_lowest(straight);
      Bitboard moves = rook_attacks(from, occupancy) & targets;
      if (pinned & square_bit(from)) moves &= line_through(king, from);
      total += add_targets<CountOnly>(out, from, moves);
    }
  }

  // Castling: never out of check; the squares the king crosses must be empty
  // and unattacked and the rook must stand on its corner.
  if (!checkers && castling_) {
    constexpr int base = Us == Color::White ? 0 : 56;
    constexpr std::uint8_t king_side = Us == Color::White ? kWhiteKingSide : kBlackKingSide;
    constexpr std::uint8_t queen_side = Us == Color::White ? kWhiteQueenSide : kBlackQueenSide;
    const auto attacked = [&](int sq) {
      return (pawn_attacks(Us, sq) & their_pawns) || (knight_attacks(sq) & their_knights) ||
             (king_attacks(sq) & their_king) || (rook_attacks(sq, occupancy) & their_rooks) ||
             (bishop_attacks(sq, occupancy) & their_bishops);
    };
    const Bitboard our_rooks = ours & by_kind_[kRook];
    if (king == base + 4) {
      if ((castling_ & king_side) && (our_rooks & square_bit(base + 7)) &&
          !(occupancy & (square_bit(base + 5) | square_bit(base + 6))) && !attacked(base + 5) &&
          !attacked(base + 6)) {
        if constexpr (CountOnly) {
          ++total;
        } else {
          out->push(Move(king, base + 6, Move::Castling));
        }
      }
      if ((castling_ & queen_side) && (our_rooks & square_bit(base)) &&
          !(occupancy & (square_bit(base + 1) | square_bit(base + 2) | square_bit(base + 3))) &&
          !attacked(base + 3) && !attacked(base + 2)) {
        if constexpr (CountOnly) {
          ++total;
        } else {
          out->push(Move(king, base + 2, Move::Castling));
        }
      }
    }
  }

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
