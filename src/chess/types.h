#pragma once
// Small value types shared by the whole chess model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::chess {

// Squares are 0..63: rank * 8 + file, a1 = 0, h1 = 7, a8 = 56, h8 = 63.
using Square = std::uint8_t;

constexpr Square make_square(int file, int rank) { return static_cast<Square>(rank * 8 + file); }
constexpr int square_file(Square sq) { return sq & 7; }
constexpr int square_rank(Square sq) { return sq >> 3; }

// The numbers index the position-hash keys and the promotion letters.
enum class Color : std::uint8_t { White = 0, Black = 1 };
enum class PieceKind : std::uint8_t { Pawn = 0, Knight = 1, Bishop = 2, Rook = 3, Queen = 4, King = 5 };

// A bit flip, not a condition: the compiler made the condition a branch,
// mispredicted on every other move a reader of games plays.
constexpr Color opposite(Color c) { return static_cast<Color>(static_cast<std::uint8_t>(c) ^ 1); }

struct Piece {
  Color color;
  PieceKind kind;
  bool operator==(const Piece&) const = default;
};

// A move: castling is the king's two-square move, en passant the pawn's
// diagonal move to the passed-over square.
struct ChessMove {
  Square from = 0;
  Square to = 0;
  std::optional<PieceKind> promotion;
  bool operator==(const ChessMove&) const = default;
};

// "e4" style name of a square.
std::string square_name(Square sq);
// Reads a lower-case square name ("a1".."h8"); nothing for anything else.
std::optional<Square> parse_square(std::string_view text);

}  // namespace morvex::chess
