#pragma once
// Bitboards and attack tables of the move generator.
//
// A bitboard is a std::uint64_t with bit n set for square n (a1 = bit 0,
// h8 = bit 63). Slider attacks use "fancy" magic bitboards: the relevant
// occupancy of a square (its rays without the board edge) is multiplied by a
// per-square magic number and the top bits index that square's slice of one
// shared table. The tables are built once before main() and never change, so
// any thread may read them.

#include <bit>
#include <cstdint>

#include "chess/types.h"

namespace morvex::chess {

using Bitboard = std::uint64_t;

constexpr Bitboard kFileA = 0x0101010101010101ULL;
constexpr Bitboard kFileH = kFileA << 7;
constexpr Bitboard kRank1 = 0xFFULL;
constexpr Bitboard kRank2 = kRank1 << 8;
constexpr Bitboard kRank3 = kRank1 << 16;
constexpr Bitboard kRank4 = kRank1 << 24;
constexpr Bitboard kRank5 = kRank1 << 32;
constexpr Bitboard kRank6 = kRank1 << 40;
constexpr Bitboard kRank7 = kRank1 << 48;
constexpr Bitboard kRank8 = kRank1 << 56;

constexpr Bitboard square_bit(int sq) { return Bitboard{1} << sq; }
inline int lowest_square(Bitboard b) { return std::countr_zero(b); }
inline int pop_lowest(Bitboard& b) {
  const int sq = std::countr_zero(b);
  b &= b - 1;
  return sq;
}
inline int count(Bitboard b) {
#if defined(__POPCNT__) || !defined(__GNUC__)
  return std::popcount(b);
#else
  // Without the POPCNT instruction GCC calls a library routine; this
  // inline bit-parallel sum is faster in the move counter's loops.
  b = b - ((b >> 1) & 0x5555555555555555ULL);
  b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
  b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((b * 0x0101010101010101ULL) >> 56);
#endif
}

constexpr Bitboard shift_north(Bitboard b) { return b << 8; }
constexpr Bitboard shift_south(Bitboard b) { return b >> 8; }
constexpr Bitboard shift_east(Bitboard b) { return (b & ~kFileH) << 1; }
constexpr Bitboard shift_west(Bitboard b) { return (b & ~kFileA) >> 1; }

// Squares attacked by the pawns of `color` on `pawns`.
constexpr Bitboard pawn_attacks_of(Color color, Bitboard pawns) {
  return color == Color::White ? shift_east(shift_north(pawns)) | shift_west(shift_north(pawns))
                               : shift_east(shift_south(pawns)) | shift_west(shift_south(pawns));
}

namespace detail {

struct Magic {
  const Bitboard* attacks;  // this square's slice of the shared table
  Bitboard mask;            // relevant occupancy
  Bitboard magic;
  unsigned shift;           // 64 - popcount(mask)
  unsigned index(Bitboard occupied) const {
    return static_cast<unsigned>(((occupied & mask) * magic) >> shift);
  }
};

extern Magic rook_magics[64];
extern Magic bishop_magics[64];
extern Bitboard knight_table[64];
extern Bitboard king_table[64];
extern Bitboard pawn_table[2][64];
// between_table[a][b]: squares strictly between a and b on a shared line,
// plus b itself; only b when they share no line.
extern Bitboard between_table[64][64];
// line_table[a][b]: the whole line through a and b (edge to edge); 0 when
// they share none.
extern Bitboard line_table[64][64];
// Rook and bishop attacks on an empty board.
extern Bitboard rook_ray_table[64];
extern Bitboard bishop_ray_table[64];

}  // namespace detail

inline Bitboard knight_attacks(int sq) { return detail::knight_table[sq]; }
inline Bitboard king_attacks(int sq) { return detail::king_table[sq]; }
inline Bitboard pawn_attacks(Color color, int sq) { return detail::pawn_table[static_cast<int>(color)][sq]; }
inline Bitboard rook_attacks(int sq, Bitboard occupied) {
  const detail::Magic& m = detail::rook_magics[sq];
  return m.attacks[m.index(occupied)];
}
inline Bitboard bishop_attacks(int sq, Bitboard occupied) {
  const detail::Magic& m = detail::bishop_magics[sq];
  return m.attacks[m.index(occupied)];
}
inline Bitboard queen_attacks(int sq, Bitboard occupied) {
  return rook_attacks(sq, occupied) | bishop_attacks(sq, occupied);
}
inline Bitboard between_inclusive(int from, int to) { return detail::between_table[from][to]; }
inline Bitboard line_through(int a, int b) { return detail::line_table[a][b]; }
inline Bitboard rook_rays(int sq) { return detail::rook_ray_table[sq]; }
inline Bitboard bishop_rays(int sq) { return detail::bishop_ray_table[sq]; }
// Whether nothing on `occupied` stands strictly between two squares on a
// shared line. Where only a few sliders matter, one small-table lookup per
// slider beats a magic lookup, whose large table rarely stays in the cache.
inline bool line_is_clear(int from, int to, Bitboard occupied) {
  return (between_inclusive(from, to) & ~square_bit(to) & occupied) == 0;
}

// Slider attacks computed ray by ray; the reference the tables are built
// from and checked against.
Bitboard slow_rook_attacks(int sq, Bitboard occupied);
Bitboard slow_bishop_attacks(int sq, Bitboard occupied);

}  // namespace morvex::chess
