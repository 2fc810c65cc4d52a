// Game tree nodes: deep copies, comparison and teardown of very long games,
// paths, and the tree walks used by training.
#include "game/game_node.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "game/game_node_printer.h"
#include "game/game_state.h"

namespace morvex::game {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// Sets only the SAN text. Move and position keep their defaults, so the trees below may use names
// such as "a" that are no chess moves.
GameNode san_node(const std::string& san) {
  GameNode node;
  node.san = san;
  return node;
}

// A tree given as nested lists: {"e4", {{"e5", ...}, {"c5", ...}}}.
struct TreeShape {
  // When this is empty, build leaves the node's san unset, which is how the tables write a root.
  std::string san;
  std::vector<TreeShape> children;
};

// Recursive, one call level per move, so it suits the small tables only; long_chain makes the deep
// trees.
GameNode build(const TreeShape& shape) {
  GameNode node = shape.san.empty() ? GameNode() : san_node(shape.san);
  for (const auto& child : shape.children) node.children.push_back(build(child));
  return node;
}

// A single line of `length` nodes below a root, built without recursion.
GameNode long_chain(std::size_t length) {
  GameNode root;
  GameNode* tip = &root;
  for (std::size_t i = 0; i < length; ++i) {
    tip->children.push_back(san_node(i % 2 ? "Nf6" : "Nf3"));
    // The pointer stays valid because the vector that holds the node gets no second element, and
    // so never reallocates while tip points into it.
    tip = &tip->children.back();
  }
  // Marks the deepest node, which gives the copy test something to change at the far end of the
  // chain.
  tip->comments.push_back("end");
  return root;
}

TEST(GameNodeDeepTrees, LongLinesCopyCompareAndDestroyWithoutRecursion) {
  // Far longer than any real game: recursive copies or destructors of a
  // chain this long would exhaust the thread's stack.
  constexpr std::size_t kLength = 300000;
  GameNode original = long_chain(kLength);
  // The copy is made, compared and later destroyed at full length, so all three operations have to
  // cope with 300000 levels.
  GameNode copy = original;
  EXPECT_EQ(copy, original);

  GameNode* tip = &copy;
  while (!tip->children.empty()) tip = &tip->children.front();
  // The two trees now differ in their last node alone, so a comparison that stops early would
  // still call them equal. back() relies on the "end" comment left by long_chain.
  tip->comments.back() = "changed";
  EXPECT_FALSE(copy == original);

  GameNode assigned;
  assigned = original;
  EXPECT_EQ(assigned, original);
  // Only the new owner is examined from here on; assigned has given up its contents.
  GameNode moved = std::move(assigned);
  EXPECT_EQ(moved, original);
}

TEST(GameNodeDeepTrees, CopiesAreIndependentAndKeepOrder) {
  // The root has e4 and d4; e4 is answered by e5 and by c5, and c5 is followed by Nf3.
  const GameNode original = build({"", {{"e4", {{"e5", {}}, {"c5", {{"Nf3", {}}}}}}, {"d4", {}}}});
  GameNode copy = original;
  EXPECT_EQ(copy, original);
  // Walks e4, c5, Nf3 and changes that leaf, three levels down, where a copy that shared its
  // children would show the change in the original.
  copy.children[0].children[1].children[0].comments.push_back("x");
  EXPECT_TRUE(original.children[0].children[1].children[0].comments.empty());
  EXPECT_FALSE(copy == original);
  GameNode swapped = original;
  // Same nodes in another order: the order of children counts in a comparison, because the first
  // child is the main line.
  std::swap(swapped.children[0], swapped.children[1]);
  EXPECT_FALSE(swapped == original);
}

// A path lists child indexes from the root down, so the empty path is the root itself. The failing
// rows cover an index one past the last child, {2}, and a step below a leaf, {1, 0}.
TEST(GameNodePaths, NodeAtAndFormatting) {
  const GameNode root = build({"", {{"e4", {{"e5", {}}, {"c5", {}}}}, {"d4", {}}}});
  struct Row {
    NodePath path;
    const char* san;  // nullptr: no such node
    const char* text;
  };
  const Row rows[] = {
      {{}, "", "[]"},         {{0}, "e4", "[0]"},      {{0, 1}, "c5", "[0, 1]"},
      {{1}, "d4", "[1]"},     {{2}, nullptr, "[2]"},   {{1, 0}, nullptr, "[1, 0]"},
      {{0, 1, 0}, nullptr, "[0, 1, 0]"},
  };
  for (const auto& row : rows) {
    const GameNode* node = node_at(root, row.path);
    if (row.san == nullptr) {
      EXPECT_EQ(node, nullptr) << row.text;
    } else {
      // Must stop the test here, since the next line reads through the pointer.
      ASSERT_NE(node, nullptr) << row.text;
      EXPECT_EQ(node->san.value_or(""), row.san);
    }
    EXPECT_EQ(format_node_path(row.path), row.text);
  }
}

// One line is returned per leaf, with the shared opening moves repeated in each: four leaves in
// the "branches" row give four lines. The root adds no entry of its own, so a lone root gives no
// line at all.
TEST(GameNodeWalks, CollectTreeLinesInTreeOrder) {
  struct Row {
    const char* name;
    TreeShape tree;
    Lines lines;
  };
  const Row rows[] = {
      {"root only", {"", {}}, {}},
      {"one line", {"", {{"e4", {{"e5", {}}}}}}, {{"e4", "e5"}}},
      {"branches",
       {"", {{"e4", {{"e5", {{"Nf3", {}}, {"Bc4", {}}}}, {"c5", {}}}}, {"d4", {}}}},
       {{"e4", "e5", "Nf3"}, {"e4", "e5", "Bc4"}, {"e4", "c5"}, {"d4"}}},
  };
  for (const auto& row : rows) EXPECT_EQ(collect_tree_lines(build(row.tree)), row.lines) << row.name;

  // A long line comes back whole.
  const auto lines = collect_tree_lines(long_chain(5000));
  // Guards the access to lines[0] below.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 5000u);
}

// A node with several children sets the first flag when its depth is even and the second when it
// is odd, with the given start depth added. In "deep branch" the root is 0, a is 1, b is 2 and c
// is 3, so the choice between d and e sets the second flag.
TEST(GameNodeWalks, BranchingParity) {
  struct Row {
    const char* name;
    TreeShape tree;
    std::size_t depth;
    BranchingParity parity;
  };
  const Row rows[] = {
      {"no branch", {"", {{"e4", {{"e5", {}}}}}}, 0, {false, false}},
      {"white alternatives", {"", {{"e4", {}}, {"d4", {}}}}, 0, {true, false}},
      {"black alternatives", {"", {{"e4", {{"e5", {}}, {"c5", {}}}}}}, 0, {false, true}},
      {"both", {"", {{"e4", {{"e5", {}}, {"c5", {}}}}, {"d4", {}}}}, 0, {true, true}},
      {"started at odd depth", {"", {{"e4", {}}, {"d4", {}}}}, 1, {false, true}},
      {"deep branch", {"", {{"a", {{"b", {{"c", {{"d", {}}, {"e", {}}}}}}}}}}, 0, {false, true}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(tree_branching_parity(build(row.tree), row.depth), row.parity) << row.name;
  }
}

// Counts the steps along a path that leave the first child, and takes the highest count in the
// tree. In the last row b, d and f are each a second child, so the path to f counts 3, while the
// path to a counts 0.
TEST(GameNodeWalks, VariationDepthCountsSideLineSteps) {
  struct Row {
    TreeShape tree;
    int depth;
  };
  const Row rows[] = {
      {{"", {}}, 0},
      {{"", {{"a", {{"b", {}}}}}}, 0},
      {{"", {{"a", {}}, {"b", {}}}}, 1},
      {{"", {{"a", {}}, {"b", {{"c", {}}, {"d", {{"e", {}}, {"f", {}}}}}}}}, 3},
  };
  for (const auto& row : rows) EXPECT_EQ(tree_variation_depth(build(row.tree)), row.depth);
}

// Each colour goes to its letter and back; lower case and unknown letters give no colour.
TEST(GameNodeShapes, ColourLetters) {
  const std::pair<ShapeColor, char> rows[] = {{ShapeColor::Orange, 'O'}, {ShapeColor::Blue, 'B'},
                                              {ShapeColor::Green, 'G'},  {ShapeColor::Yellow, 'Y'},
                                              {ShapeColor::Red, 'R'}};
  for (const auto& [color, letter] : rows) {
    EXPECT_EQ(shape_color_letter(color), letter);
    EXPECT_EQ(shape_color_from_letter(letter), color);
  }
  EXPECT_FALSE(shape_color_from_letter('g'));
  EXPECT_FALSE(shape_color_from_letter('X'));
}

}  // namespace
}  // namespace morvex::game
