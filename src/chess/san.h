#pragma once
// SAN reading (lenient) and writing (strict, minimal disambiguation), and
// moves given by their squares.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chess/position.h"

namespace morvex::chess {

// Failure of SAN reading; shown as "invalid SAN '" + san + "': " + reason.
struct SanError {
  std::string san;
  std::string reason;
  std::string display() const { return "invalid SAN '" + san + "': " + reason; }
  bool operator==(const SanError&) const = default;
};

enum class CastlingSide { KingSide, QueenSide };

[[nodiscard]] std::expected<ChessMove, SanError> parse_san(const Position& position, std::string_view san);
// parse_san giving the generator's Move, ready for Position::play; allocates
// only to build an error.
[[nodiscard]] std::expected<Move, SanError> parse_san_move(const Position& position, std::string_view san);
// The move `san` names when it is written in one of the usual forms (a
// piece letter or none, at most a file and a rank of the piece's square,
// "x", the destination, "=" and a piece for a promotion, then check and
// annotation marks) and names exactly one legal move; Move{} otherwise, when
// parse_san_move decides and words the error. The readers of whole files
// call it first: no result to build, no allocation.
[[nodiscard]] Move read_plain_san(const Position& position, std::string_view san);
[[nodiscard]] std::expected<ChessMove, SanError> resolve_castling(const Position& position, CastlingSide side);
std::string move_to_san(const Position& position, const ChessMove& move);
std::string move_to_san(const Position& position, Move move);
// The position after a move given by squares and promotion, or the message
// "move e7e8 is not legal in this position".
[[nodiscard]] std::expected<Position, std::string> apply_checked_move(const Position& position, const ChessMove& move);

struct RepertoireLine {
  std::string move_sequence;  // coordinate moves joined by single spaces
  std::string parent_fen;
  std::string resulting_fen;
  std::string line_name;
  bool operator==(const RepertoireLine&) const = default;
};

std::optional<RepertoireLine> build_repertoire_line(const std::vector<std::string>& uci_moves,
                                                    std::string_view line_name);

}  // namespace morvex::chess
