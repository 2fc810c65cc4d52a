/*
 * Copies, compares and destroys whole trees of nodes, finds nodes by index path, and measures or
 * lists a tree's variations. The whole-tree walks keep their outstanding work in a `pending`
 * vector and take the last entry first. Apart from the destructor, which moves the nodes
 * themselves into that vector, the entries are raw pointers into `children` vectors, so the source
 * tree must not change while a walk runs.
 */
#include "game/game_node.h"

#include <algorithm>
#include <utility>

namespace morvex::game {

char shape_color_letter(ShapeColor color) {
  switch (color) {
    case ShapeColor::Orange: return 'O';
    case ShapeColor::Blue: return 'B';
    case ShapeColor::Green: return 'G';
    case ShapeColor::Yellow: return 'Y';
    case ShapeColor::Red: return 'R';
  }
  // Reached only by a value outside the enumerators, such as a number cast to the enum; it falls
  // back to orange.
  return 'O';
}

std::optional<ShapeColor> shape_color_from_letter(char letter) {
  switch (letter) {
    case 'O': return ShapeColor::Orange;
    case 'B': return ShapeColor::Blue;
    case 'G': return ShapeColor::Green;
    case 'Y': return ShapeColor::Yellow;
    case 'R': return ShapeColor::Red;
    default: return std::nullopt;
  }
}

// A field added to the node has to be listed here, in the copy constructor's initialisers and in
// `operator==`. If it is missing here, copies lose it at every node below the root.
GameNode GameNode::copy_without_children() const {
  GameNode out;
  out.comments = comments;
  out.leading_comments = leading_comments;
  out.nags = nags;
  out.shapes = shapes;
  out.san = san;
  out.position = position;
  out.mv = mv;
  return out;
}

GameNode::GameNode(const GameNode& other)
    : comments(other.comments),
      leading_comments(other.leading_comments),
      nags(other.nags),
      shapes(other.shapes),
      san(other.san),
      position(other.position),
      mv(other.mv) {
  // Breadth of each level is copied before its nodes' own children, so the
  // addresses kept in `pending` stay valid: a children vector is never
  // touched again once its elements are queued.
  std::vector<std::pair<GameNode*, const GameNode*>> pending{{this, &other}};
  while (!pending.empty()) {
    auto [target, source] = pending.back();
    pending.pop_back();
    target->children.reserve(source->children.size());
    for (const auto& child : source->children) target->children.push_back(child.copy_without_children());
    for (std::size_t i = 0; i < source->children.size(); ++i) {
      pending.emplace_back(&target->children[i], &source->children[i]);
    }
  }
}

GameNode& GameNode::operator=(const GameNode& other) {
  // The temporary is a complete copy before anything of this node is released, so `other` may even
  // be a descendant of this node, and a failed allocation leaves the target unchanged. Assigning
  // the temporary selects the move overload, so this operator does not call itself.
  if (this != &other) *this = GameNode(other);
  return *this;
}

GameNode::~GameNode() {
  // Leaves and emptied nodes end here, which is what stops the destructor calls below from
  // nesting.
  if (children.empty()) return;
  // Detach every subtree before it is destroyed, so each destructor call
  // below finds no children and the call stack stays flat.
  std::vector<GameNode> pending = std::move(children);
  children.clear();
  while (!pending.empty()) {
    // The node is moved out to a local before the pop, because the pushes below may reallocate
    // `pending` and would invalidate a reference into it.
    GameNode node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node.children) pending.push_back(std::move(child));
    // Destroys the moved-from shells, whose own children went along with the move. `node` itself
    // is destroyed at the end of this pass and then takes the early return.
    node.children.clear();
  }
}

bool GameNode::operator==(const GameNode& other) const {
  std::vector<std::pair<const GameNode*, const GameNode*>> pending{{this, &other}};
  while (!pending.empty()) {
    auto [a, b] = pending.back();
    pending.pop_back();
    if (a->comments != b->comments || a->leading_comments != b->leading_comments || a->nags != b->nags ||
        a->shapes != b->shapes || a->san != b->san ||
        a->mv != b->mv || !(a->position == b->position) || a->children.size() != b->children.size()) {
      return false;
    }
    // Indexing both sides with one count is valid only because unequal child counts have already
    // returned false.
    for (std::size_t i = 0; i < a->children.size(); ++i) pending.emplace_back(&a->children[i], &b->children[i]);
  }
  return true;
}

void settle_main_continuation(GameNode& parent) {
  if (parent.children.empty()) return;
  GameNode& main = parent.children.front();
  // The moved texts go after the parent's existing comments: {"a"} and leading {"b"} become {"a",
  // "b"}. Clearing the source afterwards makes a second call add nothing.
  parent.comments.insert(parent.comments.end(), std::make_move_iterator(main.leading_comments.begin()),
                         std::make_move_iterator(main.leading_comments.end()));
  main.leading_comments.clear();
}

const GameNode* node_at(const GameNode& root, const NodePath& path) {
  const GameNode* node = &root;
  for (std::size_t index : path) {
    if (index >= node->children.size()) return nullptr;
    // The result points into the tree itself, so it stays usable only while the `children` vectors
    // along the path are not reallocated or reordered.
    node = &node->children[index];
  }
  return node;
}

GameNode* node_at(GameNode& root, const NodePath& path) {
  // Casting const away is valid because `root` arrived as a non-const reference.
  return const_cast<GameNode*>(node_at(static_cast<const GameNode&>(root), path));
}

NodePath child_path(const NodePath& path, std::size_t index) {
  NodePath out = path;
  out.push_back(index);
  return out;
}

std::string format_node_path(const NodePath& path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(path[i]);
  }
  out += ']';
  return out;
}

int tree_variation_depth(const GameNode& root) {
  int deepest = 0;
  std::vector<std::pair<const GameNode*, int>> pending{{&root, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (std::size_t i = 0; i < node->children.size(); ++i) {
      // Child 0 continues its parent's line and keeps the depth; any other child opens a side line
      // one level deeper. The path [0, 1, 0, 2] therefore counts 2.
      pending.emplace_back(&node->children[i], depth + (i == 0 ? 0 : 1));
    }
  }
  return deepest;
}

std::vector<std::vector<std::string>> collect_tree_lines(const GameNode& root) {
  std::vector<std::vector<std::string>> lines;
  // Each entry: a node and the length of the SAN path above it. Children are
  // pushed last-first so that the first child is visited first.
  std::vector<std::string> path;
  std::vector<std::pair<const GameNode*, std::size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    // Cuts off what an earlier, finished line left behind. With e4 answered by e5 and c5, `path`
    // is {e4, e5} after the first leaf; c5 was queued with length 1, so the path shrinks to {e4}
    // and then becomes {e4, c5}.
    path.resize(depth);
    if (node->san) path.push_back(*node->san);
    if (node->children.empty()) {
      if (!path.empty()) lines.push_back(path);
      continue;
    }
    for (std::size_t i = node->children.size(); i-- > 0;) pending.emplace_back(&node->children[i], path.size());
  }
  return lines;
}

BranchingParity tree_branching_parity(const GameNode& node, std::size_t depth) {
  BranchingParity parity;
  std::vector<std::pair<const GameNode*, std::size_t>> pending{{&node, depth}};
  // Stops as soon as both flags are set, since no further node could change the result.
  while (!pending.empty() && !(parity.even && parity.odd)) {
    auto [current, d] = pending.back();
    pending.pop_back();
    // `d` counts from the caller's `depth`, not from zero: a starting node at depth 3 with two
    // children sets `odd`.
    if (current->children.size() > 1) (d % 2 == 0 ? parity.even : parity.odd) = true;
    for (const auto& child : current->children) pending.emplace_back(&child, d + 1);
  }
  return parity;
}

}  // namespace morvex::game
