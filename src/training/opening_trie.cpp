/*
 * Merges lines that begin with the same moves into one tree and reads them back out of it. build
 * walks each record down from the root, reusing a child whose text matches apart from check marks
 * and adding one otherwise. The nodes store indices into lines, so the order of lines must not
 * change after build.
 */
#include "training/opening_trie.h"

#include <utility>

namespace morvex::training {

std::uint64_t TrieNode::leaf_count() const {
  // Explicit stack: a repertoire line can be long, and a tree walk should not
  // depend on the call stack's depth.
  std::uint64_t count = 0;
  std::vector<const TrieNode*> pending{this};
  while (!pending.empty()) {
    const TrieNode* node = pending.back();
    pending.pop_back();
    if (node->children.empty()) {
      // The root has no move text, so an empty trie counts 0. A line that is the beginning of a
      // longer one has no leaf of its own: "e4" and "e4 e5" give 1.
      if (!node->move_text.empty()) ++count;
      continue;
    }
    for (const TrieNode& child : node->children) pending.push_back(&child);
  }
  return count;
}

std::vector<std::vector<std::string>> TrieNode::all_lines(const std::vector<std::string>& prefix) const {
  std::vector<std::vector<std::string>> out;
  struct Frame {
    const TrieNode* node;
    std::size_t depth;  // entries of `path` that belong to the node's ancestors
  };
  std::vector<std::string> path = prefix;
  std::vector<Frame> pending{{this, prefix.size()}};
  while (!pending.empty()) {
    const Frame frame = pending.back();
    pending.pop_back();
    // One path serves all branches. After "e4 e5", the frame for "c5" has depth 1, so the path is
    // cut back to "e4" before "c5" is added.
    path.resize(frame.depth);
    if (!frame.node->move_text.empty()) path.push_back(frame.node->move_text);
    if (frame.node->children.empty()) {
      if (!path.empty()) out.push_back(path);
      continue;
    }
    // Pushed in reverse so the first child is taken first.
    for (auto it = frame.node->children.rbegin(); it != frame.node->children.rend(); ++it) {
      pending.push_back({&*it, path.size()});
    }
  }
  return out;
}

OpeningTrie OpeningTrie::build(std::vector<game::GameRecord> lines) {
  OpeningTrie trie;
  for (std::uint64_t index = 0; index < lines.size(); ++index) {
    trie.root.line_indices.push_back(index);
    TrieNode* node = &trie.root;
    for (const std::string& san : lines[index].moves) {
      const std::string key = strip_check_marks(san);
      TrieNode* next = nullptr;
      for (TrieNode& child : node->children) {
        if (strip_check_marks(child.move_text) == key) {
          next = &child;
          break;
        }
      }
      if (next == nullptr) {
        // The node keeps the spelling of the first line that reached it. Adding a child can move
        // its siblings in memory, so next is taken only afterwards.
        node->children.push_back(TrieNode{san, {}, {}});
        next = &node->children.back();
      }
      next->line_indices.push_back(index);
      node = next;
    }
  }
  trie.lines = std::move(lines);
  return trie;
}

// An empty path gives the root; an index beyond the children gives null.
const TrieNode* OpeningTrie::node_at(const TriePath& path) const {
  const TrieNode* node = &root;
  for (std::uint64_t index : path) {
    if (index >= node->children.size()) return nullptr;
    node = &node->children[index];
  }
  return node;
}

}  // namespace morvex::training
