#pragma once
// The repertoire as a tree of moves: lines that begin alike share their first
// nodes. Built once from a list of line records and not changed afterwards;
// the trie drill walks it and the preparedness analysis replays its paths.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_record.h"
#include "training/move_text.h"

namespace morvex::training {

// A path into the trie: child indices from the root (empty = the root).
using TriePath = std::vector<std::uint64_t>;

struct TrieNode {
  // The SAN that leads here, as written in the first line that reached the
  // node (check marks included); empty at the root.
  std::string move_text;
  // In order of first appearance; no two equal once check marks are removed.
  std::vector<TrieNode> children;
  // Indices into OpeningTrie::lines of every line through this node, ascending.
  std::vector<std::uint64_t> line_indices;

  // Distinct lines ending at or below this node: a leaf counts 1 unless its
  // text is empty (the bare root); duplicates and prefixes of longer lines
  // do not count on their own.
  std::uint64_t leaf_count() const;

  // Every move sequence from this node down to a leaf, depth first, first
  // children first, each preceded by `prefix`.
  std::vector<std::vector<std::string>> all_lines(const std::vector<std::string>& prefix) const;

  bool operator==(const TrieNode&) const = default;
};

struct OpeningTrie {
  TrieNode root;
  std::vector<game::GameRecord> lines;  // as given; a line's index is its position here

  // Merges the main lines of `lines` into one tree and keeps the list.
  static OpeningTrie build(std::vector<game::GameRecord> lines);

  // The node at `path`, or nullptr when an index does not exist.
  const TrieNode* node_at(const TriePath& path) const;
};

}  // namespace morvex::training
