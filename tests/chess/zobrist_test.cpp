/*
 * Pins Zobrist hashes of chess positions to fixed values and compares them with hashes built in a
 * second way. The key table is checked first, then hashes of whole positions, then hashes of the
 * pawns alone. Many checks rest on XOR: combining two hashes cancels what the positions share and
 * leaves just the keys of what differs. Positions come from FEN text or from SAN moves played in
 * order, and the hashes use one shared standard table. At the end, random games run the library's
 * hash beside a plain square-by-square one.
 */
#include "chess/zobrist.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "chess/position.h"
#include "chess/san.h"

namespace morvex::chess {
namespace {

// Usable inside table initialisers, where ASSERT could not stand because it needs a function
// returning void. A bad FEN is recorded as a failure and the starting position is returned, so the
// test goes on with a valid object.
Position from_fen(const std::string& fen) {
  auto position = Position::from_fen(fen);
  EXPECT_TRUE(position.has_value()) << fen;
  return position ? *position : Position::starting();
}

// Plays the SAN texts one after another and returns the position reached. At the first unreadable
// text it records a failure and returns what it has so far.
Position after(std::vector<std::string> sans, Position position = Position::starting()) {
  for (const std::string& san : sans) {
    // SAN has a meaning only in the current position, so each move must be applied before the next
    // text is read.
    auto move = parse_san(position, san);
    EXPECT_TRUE(move.has_value()) << san;
    if (!move) break;
    position = position.apply_move(*move);
  }
  return position;
}

const ZobristKeys& keys() { return ZobristKeys::standard(); }

// ---------------------------------------------------------------- the table

TEST(ZobristKeys, SeedExpandsToTheEightKeyWords) {
  const std::array<std::uint32_t, 8> expected = {0x1ebc8c15, 0x5de90f8c, 0x2d9f02c9, 0x9efdc90a,
                                                 0x95c6b485, 0xa059dd1d, 0x01930f55, 0xcdcc4299};
  // Checks the seed expansion by itself, so that a fault there can be told from one in the table.
  EXPECT_EQ(expand_seed_words(0x5eedc0decafebabeULL), expected);
}

TEST(ZobristKeys, StandardTableCheckValues) {
  struct Case {
    // Place in the table, which is not always the place in the order of drawing.
    std::size_t index;
    std::uint64_t key;
  };
  // The two orders part after the 768 piece keys: castling keys sit from index 776 but are drawn
  // before the en-passant keys at 768. Filling the table in index order would put the value
  // expected at 776 into 768, and both rows would fail.
  const std::vector<Case> cases = {
      {0, 0xed41500233a6fea5ULL},    // White pawn on a1: the first draw
      {768, 0x8fa62e45f97fa26aULL},  // en passant on file a: drawn after the castling keys
      {776, 0x6b185e0bfa7fc48bULL},  // White king side: draw 768
      {780, 0xf3adc5dc308556afULL},  // Black to move: the last draw
  };
  for (const Case& c : cases) EXPECT_EQ(keys().key(c.index), c.key) << c.index;
  // Index 324 is the White king on e1 (5 * 64 + 4) and 764 the Black king on e8 (384 + 5 * 64 +
  // 60). Their XOR is the full hash of the position with only these kings and White to move, which
  // appears again in the hash check values.
  EXPECT_EQ(keys().key(324) ^ keys().key(764), 0x12aa5e656504a29eULL);
}

TEST(ZobristKeys, StandardIsOneTableBuiltFromTheStandardSeed) {
  // Compares addresses, so a second table with equal contents would fail; the next line compares
  // contents.
  EXPECT_EQ(&ZobristKeys::standard(), &ZobristKeys::standard());
  EXPECT_EQ(ZobristKeys(ZobristKeys::kStandardSeed).keys(), ZobristKeys::standard().keys());
}

TEST(ZobristKeys, KeysAreDistinctAndDependOnTheSeed) {
  // A set merges equal keys, so its size falls below the key count if two of them collide.
  const std::set<std::uint64_t> distinct(keys().keys().begin(), keys().keys().end());
  EXPECT_EQ(distinct.size(), ZobristKeys::kKeyCount);
  // XOR with zero changes nothing, so a zero key would make its feature invisible in the hash.
  EXPECT_EQ(distinct.count(0), 0u);
  const ZobristKeys other(1);
  EXPECT_NE(other.key(0), keys().key(0));
  EXPECT_NE(expand_seed_words(1), expand_seed_words(ZobristKeys::kStandardSeed));
}

TEST(ZobristKeys, AccessorsFollowTheLayout) {
  EXPECT_EQ(keys().piece(Color::White, PieceKind::Pawn, 0), keys().key(0));
  // The index is colour * 384 + kind * 64 + square, where 384 is six kinds of 64 squares and the
  // king is kind 5.
  EXPECT_EQ(keys().piece(Color::White, PieceKind::King, 4), keys().key(5 * 64 + 4));
  EXPECT_EQ(keys().piece(Color::Black, PieceKind::King, 60), keys().key(384 + 5 * 64 + 60));
  EXPECT_EQ(keys().pawn(Color::Black, 63), keys().key(384 + 63));
  // En-passant keys start at 768, so file h is 768 + 7 = 775.
  EXPECT_EQ(keys().en_passant_file(7), keys().key(775));
}

// ---------------------------------------------------------------- hashes

TEST(ZobristHash, CheckValues) {
  struct Case {
    const char* name;
    Position position;
    std::uint64_t hash;
    // Empty means that the row does not check the pawn hash. Zero is a real expectation, used for
    // the position without pawns.
    std::optional<std::uint64_t> pawns;
  };
  const std::vector<Case> cases = {
      {"start", Position::starting(), 0x9e998267619d5ddeULL, 0x7bc6fcd60b94e766ULL},
      {"after 1.e4", after({"e4"}), 0x5ce8e422fd0ed0a3ULL, 0x4a1a5f4fa7823cb4ULL},
      {"after 1.e4 Nf6 2.e5 d5, en passant on d", after({"e4", "Nf6", "e5", "d5"}), 0xeac3091dfbc7f736ULL, std::nullopt},
      {"same placement read without en passant",
       from_fen("rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3"), 0x229bd1b2ff278fa8ULL, std::nullopt},
      {"same placement read with en passant",
       from_fen("rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3"), 0xeac3091dfbc7f736ULL, std::nullopt},
      {"kings on e1 and e8", from_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1"), 0x12aa5e656504a29eULL, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zobrist_hash(keys(), c.position), c.hash) << c.name;
    // Tests whether a value is present, not whether it is nonzero, so the row expecting 0 is still
    // checked.
    if (c.pawns) {
      EXPECT_EQ(pawn_structure_hash(keys(), c.position), *c.pawns) << c.name;
    }
  }
  // The en-passant key is the only difference between the two readings.
  EXPECT_EQ(0xeac3091dfbc7f736ULL ^ 0x229bd1b2ff278fa8ULL, keys().en_passant_file(3));
}

// Both positions of a row agree in placement, side and rights, so their XOR is either one
// en-passant key or 0. Two rows guard the board edge: h3 is square 23 and a4 is 24, h5 is 39 and
// a6 is 40, neighbours by number but not on the board. In the last two rows the capture would be
// illegal, yet the key is expected, because only the neighbouring pawn counts.
TEST(ZobristHash, EnPassantKeyOnlyWithAPawnBesideTheAdvancedPawn) {
  struct Case {
    const char* name;
    Position with_field;     // reached by moves or read with an en-passant field
    Position without_field;  // same placement, side and rights, field "-"
    bool key_expected;
    // File of the pawn that made the double step, counted from a = 0; used only when a key is
    // expected.
    int file;
  };
  const std::vector<Case> cases = {
      {"1.e4: no black pawn on d4 or f4", after({"e4"}),
       from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"), false, 4},
      {"FEN field e3 alone brings no key", from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"),
       from_fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"), false, 4},
      {"black pawn beside on d4", after({"e4"}, from_fen("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1")),
       from_fen("4k3/8/8/8/3pP3/8/8/4K3 b - - 0 1"), true, 4},
      {"edge file: h-pawn beside the g-pawn", after({"g5"}, from_fen("4k3/6p1/8/7P/8/8/8/4K3 b - - 0 1")),
       from_fen("4k3/8/8/6pP/8/8/8/4K3 w - - 0 2"), true, 6},
      {"edge file: a-pawn advanced with a b-pawn beside", after({"a4"}, from_fen("4k3/8/8/8/1p6/8/P7/4K3 w - - 0 1")),
       from_fen("4k3/8/8/8/Pp6/8/8/4K3 b - - 0 1"), true, 0},
      {"a-pawn: a pawn on h3 is not beside it", after({"a4"}, from_fen("4k3/8/8/8/8/7p/P7/4K3 w - - 0 1")),
       from_fen("4k3/8/8/8/P7/7p/8/4K3 b - - 0 1"), false, 0},
      {"h-pawn: a pawn on a6 is not beside it", after({"h5"}, from_fen("4k3/7p/P7/8/8/8/8/4K3 b - - 0 1")),
       from_fen("4k3/8/P7/7p/8/8/8/4K3 w - - 0 2"), false, 7},
      {"pinned neighbour still counts", after({"d5"}, from_fen("4k3/3p4/8/K3P2r/8/8/8/8 b - - 0 1")),
       from_fen("4k3/8/8/K2pP2r/8/8/8/8 w - - 0 2"), true, 3},
      {"king in check still counts", after({"d5"}, from_fen("2b1k3/3p4/8/4P3/6K1/8/8/8 b - - 0 1")),
       from_fen("2b1k3/8/8/3pP3/6K1/8/8/8 w - - 0 2"), true, 3},
  };
  for (const Case& c : cases) {
    const std::uint64_t difference = zobrist_hash(keys(), c.with_field) ^ zobrist_hash(keys(), c.without_field);
    EXPECT_EQ(difference, c.key_expected ? keys().en_passant_file(c.file) : 0) << c.name;
  }
}

TEST(ZobristHash, ClocksNeverChangeAHash) {
  const std::vector<std::string> placements = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
      "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6",
      "4k3/8/8/8/8/8/8/4K3 b - -",
  };
  for (const std::string& placement : placements) {
    // The reference is read from four fields, without clocks, so from_fen has to accept that short
    // form.
    const std::uint64_t reference = zobrist_hash(keys(), from_fen(placement));
    for (const char* clocks : {" 0 1", " 99 1", " 0 200", " 65535 65535"}) {
      const Position position = from_fen(placement + clocks);
      EXPECT_EQ(zobrist_hash(keys(), position), reference) << placement << clocks;
      EXPECT_EQ(pawn_structure_hash(keys(), position), pawn_structure_hash(keys(), from_fen(placement)));
    }
  }
  // Same position reached with different clocks (knights out and back).
  EXPECT_EQ(zobrist_hash(keys(), after({"Nf3", "Nf6", "Ng1", "Ng8"})), zobrist_hash(keys(), Position::starting()));
}

TEST(ZobristHash, SideRightsAndTranspositions) {
  const Position start = Position::starting();
  const Position black_to_move = from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  // Only the side to move differs, so exactly the Black-to-move key remains.
  EXPECT_EQ(zobrist_hash(keys(), start) ^ zobrist_hash(keys(), black_to_move), keys().key(780));

  const Position no_rights = from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1");
  // Each of the four rights has its own key, and all four separate the start from the same board
  // without rights.
  EXPECT_EQ(zobrist_hash(keys(), start) ^ zobrist_hash(keys(), no_rights),
            keys().key(776) ^ keys().key(777) ^ keys().key(778) ^ keys().key(779));
  const Position only_q = from_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w q - 0 1");
  EXPECT_EQ(zobrist_hash(keys(), only_q) ^ zobrist_hash(keys(), no_rights), keys().key(779));

  // White's two knight moves are swapped, and the same position must give the same hash.
  EXPECT_EQ(zobrist_hash(keys(), after({"Nf3", "Nf6", "Nc3"})), zobrist_hash(keys(), after({"Nc3", "Nf6", "Nf3"})));
  // A pawn move takes out the key of the old square and brings in that of the new one: d2 to d4 is
  // 11 and 27, d7 to d5 is 51 and 35.
  EXPECT_EQ(pawn_structure_hash(keys(), after({"d4", "d5"})),
            pawn_structure_hash(keys(), start) ^ keys().pawn(Color::White, 11) ^ keys().pawn(Color::White, 27) ^
                keys().pawn(Color::Black, 51) ^ keys().pawn(Color::Black, 35));
}

TEST(PawnStructureHash, OnlyPawnsEnter) {
  // Same pawns, different pieces, side and rights: equal pawn hashes.
  EXPECT_EQ(pawn_structure_hash(keys(), Position::starting()),
            pawn_structure_hash(keys(), from_fen("4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 b - - 0 1")));
  // With no pawns nothing is combined, so the hash keeps its starting value 0.
  EXPECT_EQ(pawn_structure_hash(keys(), from_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1")), 0u);
  EXPECT_EQ(pawn_structure_hash(keys(), from_fen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1")), keys().pawn(Color::White, 12));
  EXPECT_EQ(pawn_structure_hash(keys(), from_fen("4k3/4p3/8/8/8/8/8/4K3 w - - 0 1")), keys().pawn(Color::Black, 52));
}

// The hash rebuilt from the board square by square and from the written FEN,
// independently of the piece bitboards the fast path walks.
std::uint64_t reference_hash(const Position& position) {
  std::uint64_t hash = 0;
  for (int sq = 0; sq < 64; ++sq) {
    if (const auto piece = position.piece_at(static_cast<Square>(sq))) {
      // The enum values serve as table offsets: White is 0 and Black 1, pawn 0 up to king 5. A
      // Black king on e8 gives 384 + 320 + 60 = 764.
      hash ^= keys().key(static_cast<std::size_t>(piece->color) * 384 + static_cast<std::size_t>(piece->kind) * 64 +
                         static_cast<std::size_t>(sq));
    }
  }
  const std::string fen = position.to_fen();
  std::array<std::string, 4> fields;
  std::size_t start = 0;
  for (auto& field : fields) {
    // Only the first four fields are split off. The clocks follow them, so a blank is found after
    // each.
    const std::size_t end = fen.find(' ', start);
    field = fen.substr(start, end - start);
    start = end + 1;
  }
  if (fields[2].find('K') != std::string::npos) hash ^= keys().key(776);
  if (fields[2].find('Q') != std::string::npos) hash ^= keys().key(777);
  if (fields[2].find('k') != std::string::npos) hash ^= keys().key(778);
  if (fields[2].find('q') != std::string::npos) hash ^= keys().key(779);
  // The file letter picks the key: d6 gives 768 + 3 = 771. This matches zobrist_hash only while
  // to_fen names a square just when an enemy pawn stands beside the advanced one.
  if (fields[3] != "-") hash ^= keys().key(768 + static_cast<std::size_t>(fields[3][0] - 'a'));
  if (fields[1] == "b") hash ^= keys().key(780);
  return hash;
}

TEST(ZobristHash, AgreesWithASquareBySquareHashOverRandomGames) {
  // The fixed seed, with plain remainders in place of a library distribution, repeats the same
  // games as long as legal_moves keeps its order.
  std::mt19937 random(20240601);
  int positions = 0;
  for (int game = 0; game < 150; ++game) {
    Position position = Position::starting();
    for (int ply = 0; ply < 120; ++ply) {
      ASSERT_EQ(zobrist_hash(keys(), position), reference_hash(position)) << position.to_fen();
      ++positions;
      const std::vector<ChessMove> moves = position.legal_moves();
      // Mate or stalemate ends the game. The check must come before the draw, where an empty list
      // would mean a remainder by zero.
      if (moves.empty()) break;
      // Prefer pawn moves so that double steps and en passant come up often.
      std::vector<ChessMove> pawn_moves;
      for (const ChessMove& m : moves) {
        const auto piece = position.piece_at(m.from);
        if (piece && piece->kind == PieceKind::Pawn) pawn_moves.push_back(m);
      }
      // When pawn moves exist, half of the draws take only those; the other half choose from all
      // moves, pawn moves included.
      const auto& pool = (!pawn_moves.empty() && random() % 2 == 0) ? pawn_moves : moves;
      position = position.apply_move(pool[random() % pool.size()]);
    }
  }
  // At most 150 * 120 = 18000 positions are possible. The lower bound keeps the test from passing
  // after only a few comparisons.
  EXPECT_GT(positions, 5000);
}

}  // namespace
}  // namespace morvex::chess
