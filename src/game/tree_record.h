#pragma once
// Arrow commands inside comment texts, used when the game tree is flattened
// into a GameRecord and rebuilt from one (GameState::to_record / load_record).
//
// A comment "[%cal Ge2e4,Rd2d4]" carries one arrow per comma-separated item:
// colour letter (O, B, G, Y, R), from square, to square. "[%csl ...]" square
// highlights are dropped on reading and never written.

#include <string>

#include "game/game_node.h"

namespace morvex::game {

// "[%cal Ge2e4]" for a green arrow from e2 to e4.
std::string arrow_command_text(const Shape& shape);

// Turns every "[%cal " command in the comments of `node` and of every node
// below it into arrows and removes those commands and every "[%csl " command
// from the texts. A changed text is trimmed and dropped when empty; an
// unchanged one stays exactly as it was.
void parse_comment_shapes(GameNode& node);

}  // namespace morvex::game
