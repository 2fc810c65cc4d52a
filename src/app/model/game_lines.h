#pragma once

// The shape of a game tree as a set of opening lines.

#include <cstddef>

#include "game/game_node.h"
#include "game/game_state.h"

namespace morvex::app {

// The root-to-leaf lines of the tree (0 for a tree without moves).
std::size_t count_tree_lines(const game::GameNode& root);

// The repertoire side the tree's branching suggests: branches only at even
// depths (the root is depth 0; White to move there in a game from the start)
// mean alternatives for White's opponent, so Black; only at odd depths,
// White; both or neither, Both.
game::LineSide proposed_line_side(const game::GameNode& root);

}  // namespace morvex::app
