#pragma once
// The SAN of a game's main line, for tests that check what was played.

#include <string>
#include <vector>

#include "game/game_state.h"

namespace morvex::testing {

inline std::vector<std::string> main_line_sans(const game::GameState& game) {
  std::vector<std::string> sans;
  const game::GameNode* node = &game.root;
  while (!node->children.empty()) {
    node = &node->children.front();
    sans.push_back(node->san.value_or("?"));
  }
  return sans;
}

}  // namespace morvex::testing
