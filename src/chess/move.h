#pragma once
// The move generator's own compact move and a fixed-capacity move list, for
// loops that must not allocate (perft, SAN reading, PGN replay). Outside
// those loops use ChessMove and Position::legal_moves().

#include <cstddef>
#include <cstdint>

#include "chess/types.h"

namespace morvex::chess {

// 16 bits: from square (bits 0-5), to square (bits 6-11), kind (bits 12-15).
// A default-constructed Move is uninitialised, like an int.
class Move {
 public:
  enum Kind : std::uint8_t {
    Normal = 0,
    DoublePush = 1,
    Castling = 2,
    EnPassant = 3,
    PromoteKnight = 4,
    PromoteBishop = 5,
    PromoteRook = 6,
    PromoteQueen = 7,
  };

  // Trivial, so a MoveList costs nothing to create; Move{} is all zero.
  Move() = default;
  constexpr Move(int from, int to, Kind kind = Normal)
      : bits_(static_cast<std::uint16_t>(from | (to << 6) | (kind << 12))) {}

  constexpr Square from() const { return static_cast<Square>(bits_ & 63); }
  constexpr Square to() const { return static_cast<Square>((bits_ >> 6) & 63); }
  constexpr Kind kind() const { return static_cast<Kind>(bits_ >> 12); }
  constexpr bool is_promotion() const { return kind() >= PromoteKnight; }
  // Knight..Queen for a promotion; meaningless otherwise.
  constexpr PieceKind promotion_piece() const { return static_cast<PieceKind>(kind() - PromoteKnight + 1); }
  static constexpr Kind promotion_kind(PieceKind piece) {
    return static_cast<Kind>(static_cast<int>(piece) - 1 + PromoteKnight);
  }

  ChessMove to_chess_move() const {
    ChessMove move{from(), to(), std::nullopt};
    if (is_promotion()) move.promotion = promotion_piece();
    return move;
  }

  constexpr std::uint16_t bits() const { return bits_; }
  constexpr bool operator==(const Move&) const = default;

 private:
  std::uint16_t bits_;
};

// Room for the moves of any position FEN can describe, reachable or not
// (reachable ones have at most 218). A target square is reached from at most
// 16 squares (8 knight jumps, the first piece on each of 8 rays), and each
// of the side's 8 promotion squares from at most 3 pawns with 4 moves each
// instead of 1: 64 * 16 + 8 * 3 * 3 + 2 castlings = 1098. The storage is
// left uninitialised, so the size costs nothing but stack.
class MoveList {
 public:
  static constexpr std::size_t kCapacity = 1098;

  void push(Move move) { moves_[size_++] = move; }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Move operator[](std::size_t i) const { return moves_[i]; }
  const Move* begin() const { return moves_; }
  const Move* end() const { return moves_ + size_; }

 private:
  Move moves_[kCapacity];
  std::size_t size_ = 0;
};

}  // namespace morvex::chess
