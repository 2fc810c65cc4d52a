#pragma once
// Position hashes: the 781-key table and the two hash functions.
//
// The keys come from a fixed seed through a fixed generator (PCG32 seed
// expansion feeding ChaCha8), so hashes written into position indexes by any
// earlier run, or by another copy of the program, stay comparable. Changing a
// single detail of the generation invalidates every stored index.

#include <array>
#include <cstddef>
#include <cstdint>

#include "chess/position.h"
#include "chess/types.h"

namespace morvex::chess {

// Key layout (index: what it stands for):
//   colour * 384 + kind * 64 + square   (0..767) a piece on a square
//   768 + file                          (768..775) en-passant file a..h
//   776, 777                            White king side, White queen side
//   778, 779                            Black king side, Black queen side
//   780                                 Black to move
class ZobristKeys {
 public:
  static constexpr std::size_t kKeyCount = 781;
  static constexpr std::size_t kEnPassantBase = 768;
  static constexpr std::size_t kWhiteKingSide = 776;
  static constexpr std::size_t kWhiteQueenSide = 777;
  static constexpr std::size_t kBlackKingSide = 778;
  static constexpr std::size_t kBlackQueenSide = 779;
  static constexpr std::size_t kBlackToMove = 780;
  static constexpr std::uint64_t kStandardSeed = 0x5eedc0decafebabeULL;

  // Generates the table from a seed (about a hundred ChaCha blocks).
  explicit ZobristKeys(std::uint64_t seed);

  // The table every stored hash is made with, built once on first use and
  // immutable afterwards; safe to read from any thread.
  static const ZobristKeys& standard();

  std::uint64_t key(std::size_t index) const { return keys_[index]; }
  std::uint64_t piece(Color color, PieceKind kind, Square square) const {
    return keys_[static_cast<std::size_t>(color) * 384 + static_cast<std::size_t>(kind) * 64 + square];
  }
  std::uint64_t pawn(Color color, Square square) const { return piece(color, PieceKind::Pawn, square); }
  std::uint64_t en_passant_file(int file) const { return keys_[kEnPassantBase + static_cast<std::size_t>(file)]; }
  const std::array<std::uint64_t, kKeyCount>& keys() const { return keys_; }

 private:
  std::array<std::uint64_t, kKeyCount> keys_{};
};

// The eight 32-bit ChaCha key words that a 64-bit seed expands to (PCG32:
// the state is advanced before each output word).
std::array<std::uint32_t, 8> expand_seed_words(std::uint64_t seed);

// Hash of placement, castling rights, en-passant file (only when a pawn of the
// side to move can reach the capture, see Position) and side to move. The two
// clocks never enter.
std::uint64_t zobrist_hash(const ZobristKeys& keys, const Position& position);

// Hash of the pawns alone (0 for a position without pawns).
std::uint64_t pawn_structure_hash(const ZobristKeys& keys, const Position& position);

// The two parts of zobrist_hash, for replays that update a hash move by move:
//   zobrist_hash(p) == placement part ^ zobrist_state_hash(p)
// where the placement part (the piece keys alone) changes by
// zobrist_placement_change(before, after) from one position to the next.
// Exact for any two positions, whatever the move: the change is taken from
// the boards' difference, not from the move.
std::uint64_t zobrist_state_hash(const ZobristKeys& keys, const Position& position);
std::uint64_t zobrist_placement_change(const ZobristKeys& keys, const Position& before, const Position& after);
// The same for pawn_structure_hash.
std::uint64_t pawn_structure_change(const ZobristKeys& keys, const Position& before, const Position& after);

}  // namespace morvex::chess
