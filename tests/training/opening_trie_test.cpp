/*
 * Checks the tree that merges opening lines sharing their first moves. Lists of moves become game
 * records, the trie is built from them, and its form is compared as text along with its leaf count
 * and the lines read back from it. Moves that differ only in check marks share a node, which keeps
 * the text seen first. Every node also remembers which input lines pass through it.
 */
#include "training/opening_trie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::training {
namespace {

using Lines = std::vector<std::vector<std::string>>;

std::vector<game::GameRecord> records(const Lines& lines) {
  std::vector<game::GameRecord> out;
  for (const auto& moves : lines) {
    game::GameRecord r;
    // The id is the record's place in the list, counted from 0, as it is read before the record is
    // added.
    r.id = out.size();
    r.moves = moves;
    out.push_back(r);
  }
  return out;
}

// The shape of a trie as text: each node "text[indices]" with its children
// in braces, so one comparison checks texts, order and line indices.
std::string shape(const TrieNode& node) {
  // The root has no move text, so the text of a whole trie begins with "[".
  std::string out = node.move_text + "[";
  for (std::size_t i = 0; i < node.line_indices.size(); ++i) {
    if (i > 0) out += ",";
    out += std::to_string(node.line_indices[i]);
  }
  out += "]";
  if (!node.children.empty()) {
    out += "{";
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (i > 0) out += " ";
      out += shape(node.children[i]);
    }
    out += "}";
  }
  return out;
}

// Only plus and hash signs go, even from the middle of the text. Other marks stay, so "e8=Q+!"
// becomes "e8=Q!".
TEST(StripCheckMarks, RemovesEveryPlusAndHashWherever) {
  struct Row {
    std::string in, out;
  } rows[] = {{"Nf3+", "Nf3"}, {"Qxf7#", "Qxf7"}, {"+e#4+", "e4"}, {"O-O", "O-O"}, {"", ""}, {"e8=Q+!", "e8=Q!"}};
  for (const Row& row : rows) EXPECT_EQ(strip_check_marks(row.in), row.out) << row.in;
}

TEST(OpeningTrie, BuildEdgeCases) {
  struct Row {
    const char* name;
    Lines lines;
    std::string shape;
    // Leaves are ends of distinct lines. A root without children counts 0, and a line that is the
    // beginning of a longer one adds none.
    std::uint64_t leaves;
    Lines all;
  } rows[] = {
      {"empty list", {}, "[]", 0, {}},
      {"line without moves", {{}}, "[0]", 0, {}},
      {"line without moves beside one with", {{}, {"e4"}}, "[0,1]{e4[1]}", 1, {{"e4"}}},
      {"check mark merged, first text kept", {{"e4", "e5", "Nf3+"}, {"e4", "e5", "Nf3"}},
       "[0,1]{e4[0,1]{e5[0,1]{Nf3+[0,1]}}}", 1, {{"e4", "e5", "Nf3+"}}},
      {"check mark merged the other way", {{"Nf3"}, {"Nf3+"}}, "[0,1]{Nf3[0,1]}", 1, {{"Nf3"}}},
      {"prefix line counts once", {{"e4", "e5"}, {"e4", "e5", "Nf3"}}, "[0,1]{e4[0,1]{e5[0,1]{Nf3[1]}}}", 1,
       {{"e4", "e5", "Nf3"}}},
      {"duplicates", {{"d4", "d5"}, {"d4", "d5"}}, "[0,1]{d4[0,1]{d5[0,1]}}", 1, {{"d4", "d5"}}},
      {"child order of first appearance", {{"e4", "e5"}, {"d4"}, {"e4", "c5"}},
       "[0,1,2]{e4[0,2]{e5[0] c5[2]} d4[1]}", 3, {{"e4", "e5"}, {"e4", "c5"}, {"d4"}}},
  };
  for (const Row& row : rows) {
    const OpeningTrie trie = OpeningTrie::build(records(row.lines));
    EXPECT_EQ(shape(trie.root), row.shape) << row.name;
    EXPECT_EQ(trie.root.leaf_count(), row.leaves) << row.name;
    // Lines come out branch by branch, not in input order: both e4 lines precede d4 in the last
    // row, although d4 was given second.
    EXPECT_EQ(trie.root.all_lines({}), row.all) << row.name;
    EXPECT_EQ(trie.lines.size(), row.lines.size()) << row.name;
  }
}

TEST(OpeningTrie, AllLinesBelowANodeCarryThePrefix) {
  const OpeningTrie trie = OpeningTrie::build(records({{"e4", "e5", "Nf3"}, {"e4", "c5", "Nf3"}}));
  const TrieNode* e4 = trie.node_at({0});
  ASSERT_NE(e4, nullptr);
  // The given prefix comes first, then the node's own move, then what lies below. The two Nf3
  // moves stay separate, because nodes are shared by path only.
  EXPECT_EQ(e4->all_lines({"start"}), (Lines{{"start", "e4", "e5", "Nf3"}, {"start", "e4", "c5", "Nf3"}}));
  EXPECT_EQ(e4->leaf_count(), 2u);
}

TEST(OpeningTrie, NodeAtFollowsChildIndices) {
  const OpeningTrie trie = OpeningTrie::build(records({{"e4", "e5"}, {"e4", "c5"}}));
  ASSERT_NE(trie.node_at({0, 1}), nullptr);
  EXPECT_EQ(trie.node_at({0, 1})->move_text, "c5");
  // An empty path means the root itself, and an index past the last child gives null.
  EXPECT_EQ(trie.node_at({}), &trie.root);
  EXPECT_EQ(trie.node_at({0, 2}), nullptr);
  EXPECT_EQ(trie.node_at({1}), nullptr);
}

TEST(OpeningTrie, LongLineNeedsNoDeepRecursion) {
  // 5,000 plies of knight shuffles: leaf count and enumeration walk it
  // without recursion.
  std::vector<std::string> moves;
  // The four moves Nf3, Nc6, Ng1, Nb8 repeat and bring the knights home each time. The trie goes
  // by moves, not positions, so the repeats do not merge and the tree is 5,000 nodes deep.
  for (int i = 0; i < 5000; ++i) moves.push_back(i % 4 < 2 ? (i % 2 ? "Nc6" : "Nf3") : (i % 2 ? "Nb8" : "Ng1"));
  const OpeningTrie trie = OpeningTrie::build(records({moves}));
  EXPECT_EQ(trie.root.leaf_count(), 1u);
  EXPECT_EQ(trie.root.all_lines({}).front().size(), 5000u);
}

}  // namespace
}  // namespace morvex::training
