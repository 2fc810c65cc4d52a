#include "chess/types.h"

namespace morvex::chess {

std::string square_name(Square sq) {
  // Out-of-range numbers cannot name a square; give a visible placeholder
  // rather than a letter past "h".
  if (sq >= 64) return "??";
  return {static_cast<char>('a' + square_file(sq)), static_cast<char>('1' + square_rank(sq))};
}

std::optional<Square> parse_square(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  const char file = text[0];
  const char rank = text[1];
  if (file < 'a' || file > 'h' || rank < '1' || rank > '8') return std::nullopt;
  return make_square(file - 'a', rank - '1');
}

}  // namespace morvex::chess
