#pragma once
// Readable GoogleTest output for game trees: "e4 (e5 Nf3) (c5)" style.

#include <ostream>

#include "game/game_node.h"

namespace morvex::game {

void PrintTo(const GameNode& node, std::ostream* out);

}  // namespace morvex::game
