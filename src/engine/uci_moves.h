#pragma once
// Engine notation to the program's: principal variations to SAN and scores
// to the short text of the analysis grid and the evaluation bar.

#include <string>
#include <string_view>
#include <vector>

#include "chess/position.h"
#include "chess/uci_move.h"
#include "engine/uci_parser.h"

namespace morvex::engine {

// SAN of the coordinate moves played one after another from `position`
// (which is not changed). Stops silently at the first move that does not
// read or is not legal, so the result may be shorter than the input.
std::vector<std::string> uci_moves_to_san(const chess::Position& position, const std::vector<std::string>& moves);

// "M3" / "-M2" for mates; pawns with two decimals and a sign for centipawns
// ("+0.00", "+2.50", "-0.05"). Shown as reported: callers turn it to White's
// point of view first.
std::string format_score(const Score& score);

}  // namespace morvex::engine
