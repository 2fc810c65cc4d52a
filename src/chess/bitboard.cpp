/*
 * Computes, once at start-up, the attack, line and between tables that the inline lookups of
 * bitboard.h read. A static object's constructor runs build_tables, which works from ray walks,
 * step lists and pawn shifts and never reads a table it is still filling. The two magic tables are
 * cut into one slice per square, and the Magic entry of a square tells the lookups where its slice
 * begins and how to index it. Until that constructor has run the tables hold only zeros, and the
 * attacks pointers are null.
 */
#include "chess/bitboard.h"

#if defined(_MSC_VER) && !defined(__clang__)
// Run this file's initialisers (the table builder below) before those of
// the program's own files, like init_priority does for GCC.
#pragma init_seg(lib)
#endif

namespace morvex::chess {

namespace detail {

Magic rook_magics[64];
Magic bishop_magics[64];
Bitboard knight_table[64];
Bitboard king_table[64];
// First index 0 is White and 1 is Black, the order pawn_attacks gets by casting the Color, so
// build_tables must fill it the same way.
Bitboard pawn_table[2][64];
Bitboard between_table[64][64];
Bitboard line_table[64][64];
Bitboard rook_ray_table[64];
Bitboard bishop_ray_table[64];

}  // namespace detail

namespace {

// Fancy magic table sizes: the sums of 2^popcount(mask) over all squares.
constexpr int kRookTableSize = 102400;
// By square: 4 corners of 64 entries, 44 squares of 32, 12 of 128 and the 4 centre squares of 512
// make 256 + 1408 + 1536 + 2048 = 5248. Other masks would change this sum, and the size with it.
constexpr int kBishopTableSize = 5248;

Bitboard rook_table[kRookTableSize];
Bitboard bishop_table[kBishopTableSize];

// Magic numbers found once by a random search over sparse 64-bit numbers
// (the AND of three draws of a xorshift generator), accepted when every
// occupancy subset of the square maps to a slot that holds the same attack
// set. Verified again by the tests against slow_*_attacks.
constexpr Bitboard kRookMagic[64] = {
    0x1080004008801020ULL, 0x0840092002c03000ULL, 0x1900200010400900ULL, 0x0880100008000480ULL,
    0x4200100420080200ULL, 0x8100020100080400ULL, 0x0200040110886200ULL, 0x0200008040220411ULL,
    0x0404800084400220ULL, 0x0000401000402000ULL, 0x0086001081220440ULL, 0x0408800800100280ULL,
    0x000a001201040820ULL, 0x8848800200840080ULL, 0x4001000100040200ULL, 0x0442000102105084ULL,
    0x9080010020804100ULL, 0x0040404000201009ULL, 0x0000808010002009ULL, 0x2200090021d00100ULL,
    0x0008008008040080ULL, 0x0004004002010040ULL, 0x0011040008015042ULL, 0x00000a0001768104ULL,
    0x0000800080204009ULL, 0x2010004140002001ULL, 0x9800200280100080ULL, 0x1000100080080080ULL,
    0x0442000a00049020ULL, 0x2100040080020080ULL, 0x0800120400900148ULL, 0x0010040a00128541ULL,
    0x2800804000800030ULL, 0x1010002000400041ULL, 0x4000200011004100ULL, 0x0610008410800800ULL,
    0x0400802402800800ULL, 0xc100020080800400ULL, 0x0002000802000401ULL, 0x0182085882000401ULL,
    0x0220204000808000ULL, 0x2860100040024022ULL, 0x0001002004110040ULL, 0x99101042000a0020ULL,
    0x0004080004008080ULL, 0x0010040002008080ULL, 0x2012004881020004ULL, 0x8300842444820011ULL,
    0x0088403882010200ULL, 0x0820400080210100ULL, 0x0110910040a00300ULL, 0x0801100280080480ULL,
    0x0242009008200600ULL, 0x1002000489500200ULL, 0x0040800200010080ULL, 0x0091800041000080ULL,
    0x0000209300488001ULL, 0x04c1002414824001ULL, 0x020020000b001041ULL, 0x7000100004200901ULL,
    0x8002002004100802ULL, 0x30010002084c0007ULL, 0x0888221800813004ULL, 0x4000002840840112ULL,
};

// Indexed by square. A number works only with the mask relevant_mask gives that square, so a
// change to the masks or to the square numbering calls for a new search.
constexpr Bitboard kBishopMagic[64] = {
    0xa010041108003100ULL, 0x006082020a002900ULL, 0x6810010619200000ULL, 0x08281a0520000408ULL,
    0x0001104001000400ULL, 0x0018901008048400ULL, 0x00040a0210245280ULL, 0x000200210808a402ULL,
    0x9140048410821200ULL, 0x0800091010820041ULL, 0x20504804832202c0ULL, 0x0100091401081000ULL,
    0x8021011140000012ULL, 0x0810020804450400ULL, 0x208b0542109008a2ULL, 0x0080084a08040204ULL,
    0x0040e2a80811244cULL, 0x2505022008008108ULL, 0x0430220100420040ULL, 0x010a040420220040ULL,
    0x1105000290400000ULL, 0x0093001200822120ULL, 0x4000a62048043004ULL, 0x280120048a015004ULL,
    0x006090002a020814ULL, 0x44042000240800d0ULL, 0x01102800040a4400ULL, 0x1004080080220040ULL,
    0x0001001011004024ULL, 0x0010044000805040ULL, 0x0914041200820100ULL, 0x0004821012821480ULL,
    0x0024040500c05021ULL, 0x0088611002080200ULL, 0x0116080a00040020ULL, 0x4000020080080080ULL,
    0x2450450140840040ULL, 0x0000880201484100ULL, 0x0222020404020092ULL, 0x8081110600002e00ULL,
    0x2842101105000801ULL, 0x1100809008001025ULL, 0x00020202221c0400ULL, 0x0422014022009020ULL,
    0x0210046102100c00ULL, 0xc004008082029102ULL, 0x00aa461801101200ULL, 0x0404080080201108ULL,
    0x020542108c205002ULL, 0x0410544804100100ULL, 0x0040910841100000ULL, 0x0400200042021100ULL,
    0x00004204850400c0ULL, 0x0200100410a42102ULL, 0x1040020801210102ULL, 0x0805040410420000ULL,
    0x2884804130100200ULL, 0x800c262201242000ULL, 0x1058000194108800ULL, 0x0014221054420204ULL,
    0x0104000012a02200ULL, 0x0200881003300100ULL, 0x0140400202840100ULL, 0x0402020801010201ULL,
};

constexpr int kRookDirections[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int kBishopDirections[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// Walks each ray square by square, using {file step, rank step} pairs. The walk starts beside sq,
// so a bit for sq itself in occupied changes nothing.
Bitboard slide(int sq, Bitboard occupied, const int (&directions)[4][2]) {
  Bitboard attacks = 0;
  for (const auto& direction : directions) {
    int file = sq & 7;
    int rank = sq >> 3;
    for (;;) {
      file += direction[0];
      rank += direction[1];
      // File and rank are kept apart so that a ray ends at the board edge; stepping the square
      // number alone would carry a rook from h1 (7) on to a2 (8).
      if (file < 0 || file > 7 || rank < 0 || rank > 7) break;
      const int target = rank * 8 + file;
      // Set before the occupancy test, so the first blocker of either colour counts as attacked: a
      // rook on a1 with a piece on a3 gets a2 and a3 on that file. The move generator masks out
      // its own pieces afterwards.
      attacks |= square_bit(target);
      if (occupied & square_bit(target)) break;
    }
  }
  return attacks;
}

// The rays of a slider without the board edges they run into: the squares
// whose occupancy changes the attack set.
Bitboard relevant_mask(int sq, Bitboard empty_board_attacks) {
  const int file = sq & 7;
  const int rank = sq >> 3;
  // An edge is dropped only if the slider does not stand on it, since along its own edge the inner
  // squares can still block. For a rook on a1 rank 8 and file h go, leaving a2-a7 and b1-g1, 12
  // squares.
  const Bitboard edges = ((kRank1 | kRank8) & ~(kRank1 << (8 * rank))) | ((kFileA | kFileH) & ~(kFileA << file));
  return empty_board_attacks & ~edges;
}

// Packs the slices end to end in square order. The table must have room for their sum, and the
// numbers must belong to the piece that rook selects.
void build_magics(detail::Magic (&magics)[64], Bitboard* table, const Bitboard (&numbers)[64], bool rook) {
  Bitboard* next = table;
  for (int sq = 0; sq < 64; ++sq) {
    detail::Magic& m = magics[sq];
    const Bitboard full = rook ? slow_rook_attacks(sq, 0) : slow_bishop_attacks(sq, 0);
    m.mask = relevant_mask(sq, full);
    m.magic = numbers[sq];
    // Keeps as many top bits of the product as the mask has squares: 12 for a rook on a1 gives a
    // shift of 52 and indexes 0 to 4095. Mask, magic and shift must be set before the loop, as
    // m.index reads all three.
    m.shift = static_cast<unsigned>(64 - count(m.mask));
    m.attacks = next;
    // Every subset of the mask, by the carry-rippler walk.
    Bitboard subset = 0;
    do {
      // Different subsets may share a slot, which works only because the chosen numbers let that
      // happen just where the attack sets are equal.
      next[m.index(subset)] = rook ? slow_rook_attacks(sq, subset) : slow_bishop_attacks(sq, subset);
      // Steps to the next subset in rising order and wraps to 0 after the full mask: for mask
      // 0b101 the walk goes 0, 1, 4, 5, 0. The loop tests at its end because the empty subset
      // comes first and must be stored too.
      subset = (subset - m.mask) & m.mask;
    } while (subset != 0);
    next += Bitboard{1} << count(m.mask);
  }
}

Bitboard step_attacks(int sq, const int (*steps)[2], int step_count) {
  Bitboard attacks = 0;
  for (int i = 0; i < step_count; ++i) {
    const int file = (sq & 7) + steps[i][0];
    const int rank = (sq >> 3) + steps[i][1];
    // Testing both coordinates drops a step off the board instead of wrapping it: a knight on a1
    // keeps only b3 and c2.
    if (file >= 0 && file < 8 && rank >= 0 && rank < 8) attacks |= square_bit(rank * 8 + file);
  }
  return attacks;
}

void build_tables() {
  constexpr int kKnightSteps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
  constexpr int kKingSteps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  for (int sq = 0; sq < 64; ++sq) {
    detail::knight_table[sq] = step_attacks(sq, kKnightSteps, 8);
    detail::king_table[sq] = step_attacks(sq, kKingSteps, 8);
    detail::pawn_table[0][sq] = pawn_attacks_of(Color::White, square_bit(sq));
    detail::pawn_table[1][sq] = pawn_attacks_of(Color::Black, square_bit(sq));
    detail::rook_ray_table[sq] = slow_rook_attacks(sq, 0);
    detail::bishop_ray_table[sq] = slow_bishop_attacks(sq, 0);
  }
  build_magics(detail::rook_magics, rook_table, kRookMagic, true);
  build_magics(detail::bishop_magics, bishop_table, kBishopMagic, false);

  for (int a = 0; a < 64; ++a) {
    for (int b = 0; b < 64; ++b) {
      // Defaults for pairs that share no line, and for a == b.
      detail::between_table[a][b] = square_bit(b);
      detail::line_table[a][b] = 0;
      if (a == b) continue;
      for (int kind = 0; kind < 2; ++kind) {
        const bool rook = kind == 0;
        const Bitboard from_a = rook ? slow_rook_attacks(a, 0) : slow_bishop_attacks(a, 0);
        // Two different squares share at most one rank, file or diagonal, so at most one kind gets
        // past this test and the other cannot overwrite its result.
        if (!(from_a & square_bit(b))) continue;
        const Bitboard from_b = rook ? slow_rook_attacks(b, 0) : slow_bishop_attacks(b, 0);
        // The two empty-board sets meet only along the shared line, without a and b, which are
        // added back. For a1 and c1 this gives all of rank 1.
        detail::line_table[a][b] = (from_a & from_b) | square_bit(a) | square_bit(b);
        const Bitboard ray_a = rook ? slow_rook_attacks(a, square_bit(b)) : slow_bishop_attacks(a, square_bit(b));
        const Bitboard ray_b = rook ? slow_rook_attacks(b, square_bit(a)) : slow_bishop_attacks(b, square_bit(a));
        // With each square blocking the other's ray, the overlap is what lies between: b1 and c1
        // for a1 and d1. Adding b lets the generator's check mask also allow taking the checker.
        detail::between_table[a][b] = (ray_a & ray_b) | square_bit(b);
      }
    }
  }
}

// Fills the tables before any ordinary static initialiser of the program
// runs, so code that builds positions during static initialisation still
// finds them ready.
struct TableBuilder {
  TableBuilder() { build_tables(); }
};

#if defined(__GNUC__)
// Lower numbers run first, and values up to 100 are reserved for the implementation. build_tables
// needs only constexpr data, so it can run this early.
__attribute__((init_priority(110)))
#endif
const TableBuilder table_builder;

}  // namespace

// Neither walker reads a table, so both can be called while the tables are being built.
Bitboard slow_rook_attacks(int sq, Bitboard occupied) { return slide(sq, occupied, kRookDirections); }
Bitboard slow_bishop_attacks(int sq, Bitboard occupied) { return slide(sq, occupied, kBishopDirections); }

}  // namespace morvex::chess
