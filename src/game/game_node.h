#pragma once
// One node of the game tree and the walks over a tree that need no GameState.
//
// A node stands for the position after a move and owns its children; child 0
// is the main continuation. A main line is a chain of nested nodes as long as
// the game, so copying, comparing and destroying a tree walk it with explicit
// stacks rather than recursion: a very long game cannot exhaust the stack.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chess/position.h"
#include "chess/types.h"

namespace morvex::game {

// The number is the stored value; the letter names the colour in arrow
// commands of comments.
enum class ShapeColor : std::uint8_t { Orange = 0, Blue = 1, Green = 2, Yellow = 3, Red = 4 };

// "O", "B", "G", "Y" or "R".
char shape_color_letter(ShapeColor color);
// The colour of an upper-case letter; nothing for anything else.
std::optional<ShapeColor> shape_color_from_letter(char letter);

// A board arrow; `from` always differs from `to`.
struct Shape {
  ShapeColor color = ShapeColor::Orange;
  chess::Square from = 0;
  chess::Square to = 0;
  bool operator==(const Shape&) const = default;
};

struct GameNode {
  std::vector<std::string> comments;   // after the node's move (at the root: before the first move)
  // Before the node's move, when the node opens a side line (child index 1
  // and up): "( {More active is} 9... e5 )". The main continuation keeps
  // none: what stands before its move is its parent's `comments`.
  std::vector<std::string> leading_comments;
  std::vector<std::uint8_t> nags;      // annotation glyph numbers of the node's move
  std::vector<GameNode> children;      // index 0 the main continuation, then alternatives in order added
  std::vector<Shape> shapes;           // arrows shown while the node is current
  std::optional<std::string> san;      // SAN of the move that led here; none at the root
  chess::Position position;            // the position after the move (the start position at the root)
  std::optional<chess::ChessMove> mv;  // the move that led here; none at the root

  GameNode() = default;
  GameNode(const GameNode& other);
  GameNode(GameNode&& other) noexcept = default;
  GameNode& operator=(const GameNode& other);
  GameNode& operator=(GameNode&& other) noexcept = default;
  ~GameNode();

  // The node's own values without its children.
  GameNode copy_without_children() const;

  // Same values at every node of both trees, children in the same order.
  bool operator==(const GameNode& other) const;
};

// Child indices from the root; empty designates the root.
using NodePath = std::vector<std::size_t>;

// After a side line has become `parent`'s main continuation (promoted, or
// moved up when the continuation before it was deleted): its leading
// comments join the parent's comments, which is where text before a main
// line move stands.
void settle_main_continuation(GameNode& parent);

// The node at `path` below `root`, or nullptr when an index does not exist.
const GameNode* node_at(const GameNode& root, const NodePath& path);
GameNode* node_at(GameNode& root, const NodePath& path);

// A copy of `path` with `index` appended.
NodePath child_path(const NodePath& path, std::size_t index);

// "[0, 3]"; "[]" for the root.
std::string format_node_path(const NodePath& path);

// Greatest number of side-line steps (moves to a child other than child 0)
// on any path from `root`: how deeply the tree's variations nest.
int tree_variation_depth(const GameNode& root);

// Every line from the root to a leaf in tree order (first child first), each
// as its moves' SAN texts; an empty line (a root without moves) is left out.
std::vector<std::vector<std::string>> collect_tree_lines(const GameNode& root);

struct BranchingParity {
  bool even = false;  // some node at an even depth has more than one child
  bool odd = false;   // some node at an odd depth has more than one child
  bool operator==(const BranchingParity&) const = default;
};

// Branching over the whole subtree of `node`, which stands at `depth` (the
// root has depth 0; White is to move at even depths of a standard game).
BranchingParity tree_branching_parity(const GameNode& node, std::size_t depth);

}  // namespace morvex::game
