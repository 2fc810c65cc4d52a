/*
 * Moves the game's current path and keeps the collapse map consistent with it. Position changes go
 * through the game state's own methods, while reveal_path opens side lines by erasing entries,
 * since an absent entry means expanded.
 */
#include "app/move_list/navigation.h"

#include <algorithm>
#include <vector>

#include "app/move_list/move_rows.h"

namespace morvex::app::move_list {

using game::GameNode;
using game::NodePath;

void reveal_path(CollapseMap& collapse, const NodePath& path) {
  std::erase_if(collapse, [&](const auto& entry) {
    const NodePath& key = entry.first;
    // The strict size test keeps the entry of `path` itself: for {0,1,0}, {0,1} is erased but
    // {0,1,0} stays. It also keeps std::equal within `path`.
    return key.size() < path.size() && std::equal(key.begin(), key.end(), path.begin());
  });
}

bool has_next(const game::GameState& game) {
  const GameNode* node = game::node_at(game.root, game.current_path);
  return node && !node->children.empty();
}

void step_back(game::GameState& game) {
  if (game.current_path.empty()) return;
  NodePath parent = game.current_path;
  parent.pop_back();
  game.set_current_path(parent);
}

void go_to_start(game::GameState& game) {
  if (!game.current_path.empty()) game.set_current_path({});
}

void go_to_line_end(game::GameState& game) {
  const GameNode* node = game::node_at(game.root, game.current_path);
  if (!node) return;
  NodePath path = game.current_path;
  while (!node->children.empty()) {
    node = &node->children[0];
    path.push_back(0);
  }
  game.set_current_path(path);
}

void apply_arrow_keys(game::GameState& game, bool left, bool right) {
  if (left) step_back(game);
  // has_next is asked after the left step, so with both keys it looks at the parent.
  if (right && has_next(game)) game.step_forward();
}

bool toggle_collapse(CollapseMap& collapse, game::GameState& game, const NodePath& variation) {
  bool& collapsed = collapse.try_emplace(variation, false).first->second;
  collapsed = !collapsed;
  const NodePath& current = game.current_path;
  if (collapsed && current.size() > variation.size() &&
      std::equal(variation.begin(), variation.end(), current.begin())) {
    game.set_current_path(variation);
    return true;
  }
  return false;
}

void collapse_all(CollapseMap& collapse, const game::GameState& game) {
  std::vector<NodePath> paths;
  collect_all_paths(game.root, {}, paths);
  for (NodePath& path : paths) collapse[std::move(path)] = true;
  // Runs last, as the loop above also collapsed the lines around the current move.
  reveal_path(collapse, game.current_path);
}

void select_move(CollapseMap& collapse, game::GameState& game, const NodePath& path) {
  game.set_current_path(path);
  // Uses the game's path, not `path`, because a rejected path leaves the current move where it
  // was.
  reveal_path(collapse, game.current_path);
}

}  // namespace morvex::app::move_list
