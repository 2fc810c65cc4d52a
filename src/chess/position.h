#pragma once
// The chess position passed around the whole program: board, side to move,
// castling rights, en-passant square and the two FEN clocks.
//
// Public API below is shared by every area; internals (bitboards, attack
// tables, make/unmake for perft) are free to change.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chess/move.h"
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
  [[nodiscard]] static std::expected<Position, FenError> from_fen(std::string_view fen);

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

  // ---- The generator's interface: no allocation, for hot loops ----------
  //
  // Moves below are the generator's Move (chess/move.h); they carry how they
  // play (castling, en passant, double push, promotion) and must come from
  // this position.

  // Appends every legal move to `out` (cleared first).
  void generate_legal(MoveList& out) const;
  // Number of legal moves, without listing them (perft leaves).
  std::size_t count_legal() const;
  bool has_legal_move() const;
  // Plays a legal move in place, clocks included.
  void play(Move move);

  // What playing a move changed beyond the pieces it moved: with the move,
  // enough to take it back. Keeping this instead of a copy of the position
  // from before (a reader of games needs that position only where a side
  // line opens) saves reading back the board the move has just written.
  struct Undo {
    std::uint8_t captured = 12;  // mailbox code of the piece taken (kEmpty: none)
    std::uint8_t castling = 0;
    std::uint8_t en_passant = 64;
    bool played = false;  // false: `from` was empty and play changed nothing
    std::uint16_t halfmove_clock = 0;
    std::uint16_t fullmove_number = 1;
  };
  // play, filling `undo` with what unplay needs to take the move back. (An
  // out parameter: an Undo returned by value is assembled byte by byte and
  // then read whole, a stall on every move.)
  void play(Move move, Undo& undo);
  // Takes back the move played last (whose `undo` play filled): the
  // position is then exactly the one before it.
  void unplay(Move move, const Undo& undo);
  // The position before the move played last.
  Position before(Move move, const Undo& undo) const {
    Position previous = *this;
    previous.unplay(move, undo);
    return previous;
  }
  // The generator's move for a ChessMove legal here; its kind is read from
  // the board (a king's two-square step is castling, a pawn's diagonal step
  // to an empty square is en passant).
  Move to_move(const ChessMove& move) const;

  // Whether a move that follows the piece rules (right piece on `from`,
  // reachable `to`, not onto an own piece) leaves the mover's king safe.
  // Castling is not covered; use can_castle.
  bool leaves_king_safe(Move move) const;
  // Whether the side to move may castle now on that wing (rights, empty
  // squares, no attacked square on the king's path).
  bool can_castle(bool king_side) const;

  std::uint64_t occupied() const { return by_color_[0] | by_color_[1]; }
  std::uint64_t pieces(Color color) const { return by_color_[static_cast<int>(color)]; }
  std::uint64_t pieces(PieceKind kind) const { return by_kind_[static_cast<int>(kind)]; }
  // Square of that side's king; 64 when the board has none (only a
  // default-constructed Position).
  Square king_square(Color color) const;
  // Pieces of `by` that attack `sq`, with sliders seeing through to
  // `occupied_squares`.
  std::uint64_t attackers(Square sq, Color by, std::uint64_t occupied_squares) const;

 private:
  // Mailbox codes: colour * 6 + kind, kEmpty for an empty square.
  static constexpr std::uint8_t kEmpty = 12;
  static constexpr std::uint8_t kNoSquare = 64;
  // Castling bits.
  static constexpr std::uint8_t kWhiteKingSide = 1;
  static constexpr std::uint8_t kWhiteQueenSide = 2;
  static constexpr std::uint8_t kBlackKingSide = 4;
  static constexpr std::uint8_t kBlackQueenSide = 8;

  static constexpr std::array<std::uint8_t, 64> empty_board() {
    std::array<std::uint8_t, 64> board{};
    board.fill(kEmpty);
    return board;
  }

  void put(Square sq, Color color, PieceKind kind);
  // The rest of play for castling, en passant and promotions, once the
  // piece has moved.
  void play_special(Move move, Undo& undo, Color us);
  void remove(Square sq);
  template <Color Us, bool CountOnly>
  std::size_t generate(MoveList* out) const;

  std::uint64_t by_color_[2] = {};
  std::uint64_t by_kind_[6] = {};
  std::array<std::uint8_t, 64> board_ = empty_board();
  Color side_ = Color::White;
  std::uint8_t castling_ = 0;
  // Square of the pawn that has just advanced two squares, kNoSquare for none.
  std::uint8_t en_passant_ = kNoSquare;
};

inline Color Position::side_to_move() const { return side_; }

inline std::uint64_t Position::pieces(Color color, PieceKind kind) const {
  return by_color_[static_cast<int>(color)] & by_kind_[static_cast<int>(kind)];
}

inline std::optional<Square> Position::en_passant_square() const {
  if (en_passant_ == kNoSquare) return std::nullopt;
  return en_passant_;
}

}  // namespace morvex::chess
