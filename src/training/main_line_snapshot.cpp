/*
 * Walks from the root along first children and copies each position and move text, so the result
 * keeps no pointer into the game tree.
 */
#include "training/main_line_snapshot.h"

namespace morvex::training {

MainLineSnapshot snapshot_main_line(const game::GameState& game) {
  MainLineSnapshot line;
  line.source_game_id = game.source_game_id;
  line.source_database = game.source_database;
  const game::GameNode* node = &game.root;
  line.positions.push_back(node->position);
  while (!node->children.empty()) {
    node = &node->children.front();
    line.positions.push_back(node->position);
    line.sans.push_back(node->san);
  }
  return line;
}

}  // namespace morvex::training
