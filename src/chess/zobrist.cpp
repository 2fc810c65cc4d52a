#include "chess/zobrist.h"

#include <bit>

#include "util/chacha.h"

namespace morvex::chess {

namespace {

// Bits of the squares beside `square` on the same rank.
constexpr std::uint64_t side_neighbours(Square square) {
  std::uint64_t mask = 0;
  if (square_file(square) > 0) mask |= std::uint64_t{1} << (square - 1);
  if (square_file(square) < 7) mask |= std::uint64_t{1} << (square + 1);
  return mask;
}

}  // namespace

std::array<std::uint32_t, 8> expand_seed_words(std::uint64_t seed) {
  constexpr std::uint64_t kMultiplier = 0x5851f42d4c957f2dULL;
  constexpr std::uint64_t kIncrement = 0xa17654e46fbe17f3ULL;
  std::array<std::uint32_t, 8> words{};
  std::uint64_t state = seed;
  for (auto& word : words) {
    state = state * kMultiplier + kIncrement;
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    const auto rotation = static_cast<int>(state >> 59);
    word = std::rotr(xorshifted, rotation);
  }
  return words;
}

ZobristKeys::ZobristKeys(std::uint64_t seed) {
  util::ChaChaStream<8> stream(expand_seed_words(seed));
  for (std::size_t i = 0; i < 768; ++i) keys_[i] = stream.next_u64();
  // Castling keys are drawn before the en-passant keys although they sit
  // after them in the table.
  for (std::size_t i = 776; i < 780; ++i) keys_[i] = stream.next_u64();
  for (std::size_t i = 768; i < 776; ++i) keys_[i] = stream.next_u64();
  keys_[kBlackToMove] = stream.next_u64();
}

const ZobristKeys& ZobristKeys::standard() {
  static const ZobristKeys table(kStandardSeed);
  return table;
}

namespace {

// XOR of the piece keys of the squares set in `board_bits[colour][kind]`.
template <typename BoardBits>
std::uint64_t placement_keys(const ZobristKeys& keys, BoardBits&& board_bits) {
  std::uint64_t hash = 0;
  for (int color = 0; color < 2; ++color) {
    for (int kind = 0; kind < 6; ++kind) {
      const std::size_t base = static_cast<std::size_t>(color) * 384 + static_cast<std::size_t>(kind) * 64;
      for (std::uint64_t bits = board_bits(color, kind); bits != 0; bits &= bits - 1) {
        hash ^= keys.key(base + static_cast<std::size_t>(std::countr_zero(bits)));
      }
    }
  }
  return hash;
}

std::uint64_t pawn_keys(const ZobristKeys& keys, std::uint64_t white_pawns, std::uint64_t black_pawns) {
  std::uint64_t hash = 0;
  for (std::uint64_t bits = white_pawns; bits != 0; bits &= bits - 1) {
    hash ^= keys.pawn(Color::White, static_cast<Square>(std::countr_zero(bits)));
  }
  for (std::uint64_t bits = black_pawns; bits != 0; bits &= bits - 1) {
    hash ^= keys.pawn(Color::Black, static_cast<Square>(std::countr_zero(bits)));
  }
  return hash;
}

}  // namespace

std::uint64_t zobrist_state_hash(const ZobristKeys& keys, const Position& position) {
  std::uint64_t hash = 0;
  const CastlingRights rights = position.castling_rights();
  if (rights.white_king_side) hash ^= keys.key(ZobristKeys::kWhiteKingSide);
  if (rights.white_queen_side) hash ^= keys.key(ZobristKeys::kWhiteQueenSide);
  if (rights.black_king_side) hash ^= keys.key(ZobristKeys::kBlackKingSide);
  if (rights.black_queen_side) hash ^= keys.key(ZobristKeys::kBlackQueenSide);

  const Color side = position.side_to_move();
  if (const std::optional<Square> ep = position.en_passant_square()) {
    // The position keeps the square only when a pawn of the side to move
    // stands beside the advanced pawn; checking it again here keeps stored
    // hashes independent of how the board got there (FEN or moves).
    const std::uint64_t pawns = position.pieces(PieceKind::Pawn);
    const std::uint64_t ours = pawns & position.pieces(side);
    const std::uint64_t theirs = pawns & position.pieces(opposite(side));
    if ((theirs >> *ep & 1) != 0 && (ours & side_neighbours(*ep)) != 0) {
      hash ^= keys.en_passant_file(square_file(*ep));
    }
  }
  if (side == Color::Black) hash ^= keys.key(ZobristKeys::kBlackToMove);
  return hash;
}

std::uint64_t zobrist_hash(const ZobristKeys& keys, const Position& position) {
  const std::uint64_t own[2] = {position.pieces(Color::White), position.pieces(Color::Black)};
  const std::uint64_t placement = placement_keys(keys, [&](int color, int kind) {
    return own[color] & position.pieces(static_cast<PieceKind>(kind));
  });
  return placement ^ zobrist_state_hash(keys, position);
}

namespace {

// The key of the piece on `square` (its bit `bit`), 0 for an empty square.
std::uint64_t piece_key(const ZobristKeys& keys, const Position& position, Square square, std::uint64_t bit) {
  if ((position.occupied() & bit) == 0) return 0;
  const Color color = (position.pieces(Color::White) & bit) != 0 ? Color::White : Color::Black;
  int kind = 0;
  while (kind < 5 && (position.pieces(static_cast<PieceKind>(kind)) & bit) == 0) ++kind;
  return keys.piece(color, static_cast<PieceKind>(kind), square);
}

}  // namespace

std::uint64_t zobrist_placement_change(const ZobristKeys& keys, const Position& before, const Position& after) {
  // Only the few squares whose piece differs (a move changes two to four)
  // are visited: those where a side's or a kind's squares differ.
  std::uint64_t changed = (before.pieces(Color::White) ^ after.pieces(Color::White)) |
                          (before.pieces(Color::Black) ^ after.pieces(Color::Black));
  for (int kind = 0; kind < 6; ++kind) {
    changed |= before.pieces(static_cast<PieceKind>(kind)) ^ after.pieces(static_cast<PieceKind>(kind));
  }
  std::uint64_t hash = 0;
  for (std::uint64_t bits = changed; bits != 0; bits &= bits - 1) {
    const auto square = static_cast<Square>(std::countr_zero(bits));
    const std::uint64_t bit = bits & (~bits + 1);
    hash ^= piece_key(keys, before, square, bit) ^ piece_key(keys, after, square, bit);
  }
  return hash;
}

std::uint64_t pawn_structure_hash(const ZobristKeys& keys, const Position& position) {
  const std::uint64_t pawns = position.pieces(PieceKind::Pawn);
  return pawn_keys(keys, pawns & position.pieces(Color::White), pawns & position.pieces(Color::Black));
}

std::uint64_t pawn_structure_change(const ZobristKeys& keys, const Position& before, const Position& after) {
  const std::uint64_t pawns_before = before.pieces(PieceKind::Pawn);
  const std::uint64_t pawns_after = after.pieces(PieceKind::Pawn);
  return pawn_keys(keys, (pawns_before & before.pieces(Color::White)) ^ (pawns_after & after.pieces(Color::White)),
                   (pawns_before & before.pieces(Color::Black)) ^ (pawns_after & after.pieces(Color::Black)));
}

}  // namespace morvex::chess
