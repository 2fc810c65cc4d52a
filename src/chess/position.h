#pragma once
// The chess position passed around the whole program: board, side to move,
// castling rights, en-passant square and the two FEN clocks.
//
// Public API below is shared by every area; internals (bitboards, attack
// tables, make/unmake for perft) are free to change.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chess/types.h"

namespace morvex::chess {

// Failure of the FEN reader; shown as "invalid FEN: " + reason.
struct FenError {
  std::string reason;
  std::string display() const { return "invalid FEN: " + reason; }
  bool operator==(const FenError&) const = default;
};

enum class GameStatus { Ongoing, Checkmate, Stalemate, FiftyMoveRule };

struct CastlingRights {
  bool white_king_side = false;
  bool white_queen_side = false;
  bool black_king_side = false;
  bool black_queen_side = false;
  bool operator==(const CastlingRights&) const = default;
};

class Position {
 public:
  // Standard start position, clocks 0 and 1.
  static Position starting();
  // Reads FEN with at least four fields; exact rejection texts in FenError.
  static std::expected<Position, FenError> from_fen(std::string_view fen);

  // Six-field FEN; the en-passant field names a square only when a pawn can take.
  std::string to_fen() const;

  // The position after a move taken from legal_moves() (legality not tested).
  Position apply_move(const ChessMove& move) const;
  // Legal moves in no guaranteed order; one entry per promotion piece.
  std::vector<ChessMove> legal_moves() const;
  GameStatus status() const;
  bool in_check() const;

  std::optional<Piece> piece_at(Square sq) const;
  Color side_to_move() const;
  CastlingRights castling_rights() const;
  // Square of the pawn that has just advanced two squares (e4 after e2-e4),
  // present only when a pawn of the side to move stands beside it.
  std::optional<Square> en_passant_square() const;
  // Bitboard of the pieces of one colour and kind (bit n = square n).
  std::uint64_t pieces(Color color, PieceKind kind) const;

  bool operator==(const Position&) const = default;

  std::uint16_t halfmove_clock = 0;
  std::uint16_t fullmove_number = 1;

 private:
  std::uint64_t by_color_[2] = {};
  std::uint64_t by_kind_[6] = {};
  Color side_ = Color::White;
  CastlingRights castling_{};
  std::optional<Square> en_passant_;
};

}  // namespace morvex::chess
