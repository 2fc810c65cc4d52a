/*
 * Converts moves between coordinate text and UciMove, with parsing and formatting using the same
 * four promotion letters.
 */
#include "chess/uci_move.h"

namespace morvex::chess {

std::optional<UciMove> parse_uci_move(std::string_view text) {
  if (text.size() != 4 && text.size() != 5) return std::nullopt;
  const auto from = parse_square(text.substr(0, 2));
  const auto to = parse_square(text.substr(2, 2));
  // Each half must name a real square; whether a piece could make the move is not checked here.
  if (!from || !to) return std::nullopt;
  UciMove move{*from, *to, std::nullopt};
  if (text.size() == 5) {
    switch (text[4]) {
      case 'n': move.promotion = PieceKind::Knight; break;
      case 'b': move.promotion = PieceKind::Bishop; break;
      case 'r': move.promotion = PieceKind::Rook; break;
      case 'q': move.promotion = PieceKind::Queen; break;
      default: return std::nullopt;
    }
  }
  return move;
}

std::string format_uci_move(const UciMove& move) {
  std::string text = square_name(move.from) + square_name(move.to);
  if (move.promotion) {
    switch (*move.promotion) {
      case PieceKind::Knight: text.push_back('n'); break;
      case PieceKind::Bishop: text.push_back('b'); break;
      case PieceKind::Rook: text.push_back('r'); break;
      // Parsing stores only four promotion kinds, so for a parsed move this branch means queen.
      default: text.push_back('q'); break;
    }
  }
  return text;
}

}  // namespace morvex::chess
