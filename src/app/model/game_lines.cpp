/*
 * Walks a game tree with an explicit stack to count its leaves and to see at which depths it
 * branches.
 */
#include "app/model/game_lines.h"

#include <utility>
#include <vector>

namespace morvex::app {

std::size_t count_tree_lines(const game::GameNode& root) {
  std::size_t lines = 0;
  // An explicit stack: game trees of long annotated games are deep.
  std::vector<const game::GameNode*> stack;
  // The root itself is not pushed, so a tree without moves gives 0 instead of counting the root as
  // a leaf.
  for (const auto& child : root.children) stack.push_back(&child);
  while (!stack.empty()) {
    const game::GameNode* node = stack.back();
    stack.pop_back();
    if (node->children.empty()) ++lines;
    for (const auto& child : node->children) stack.push_back(&child);
  }
  return lines;
}

game::LineSide proposed_line_side(const game::GameNode& root) {
  bool even = false, odd = false;
  std::vector<std::pair<const game::GameNode*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    // If 1.e4 is answered by both e5 and c5, the node after e4 has two children at depth 1, so odd
    // is set and White is proposed.
    if (node->children.size() > 1) (depth % 2 == 0 ? even : odd) = true;
    for (const auto& child : node->children) stack.emplace_back(&child, depth + 1);
  }
  if (even && !odd) return game::LineSide::Black;
  if (odd && !even) return game::LineSide::White;
  return game::LineSide::Both;
}

}  // namespace morvex::app
