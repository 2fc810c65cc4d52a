#pragma once
// The state of a trie drill: where it stands in the trie, the opponent
// alternatives still to play, and the line being replayed to reach one.
// OpeningStudyState (opening_study.h) runs it.

#include <cstdint>
#include <set>
#include <vector>

#include "training/opening_trie.h"

namespace morvex::training {

// An opponent choice with alternatives not played yet.
struct BranchFrame {
  TriePath path;                         // the node at which the opponent chose
  std::vector<std::uint64_t> remaining;  // its other children, ascending
  std::uint64_t ply = 0;                 // the drill's ply at that node
  bool operator==(const BranchFrame&) const = default;
};

struct TrieDrillState {
  OpeningTrie trie;
  TriePath path;                            // the current node; its length equals `ply`
  std::vector<BranchFrame> pending_branches;  // a stack, most recent at the back
  TriePath plan;                            // the line being replayed
  std::set<TriePath> scored_paths;          // nodes whose user move was already counted
  std::uint64_t ply = 0;                    // the user is to move when ply % 2 == user_side
  std::uint64_t tries = 0;
  std::uint64_t plan_length = 0;
  std::uint8_t user_side = 0;  // 0 White, 1 Black
  bool replaying_plan = false;

  const TrieNode& current_node() const;
  bool user_to_move() const { return ply % 2 == user_side; }
};

}  // namespace morvex::training
