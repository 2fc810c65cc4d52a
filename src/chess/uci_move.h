#pragma once
// Coordinate notation ("e2e4", "e7e8q") as engines speak it.

#include <optional>
#include <string>
#include <string_view>

#include "chess/types.h"

namespace morvex::chess {

// Same three fields as ChessMove; the two compare equal field by field.
using UciMove = ChessMove;

// Exactly 4 or 5 bytes, lower-case squares, optional promotion n/b/r/q.
std::optional<UciMove> parse_uci_move(std::string_view text);
std::string format_uci_move(const UciMove& move);

}  // namespace morvex::chess
