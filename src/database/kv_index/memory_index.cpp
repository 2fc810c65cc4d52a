/*
 * Answers position and pawn-structure searches from two maps that adds and removals keep in step.
 * A position belongs in its pawn structure's set as long as its hit list has entries; searches go
 * through that set first and then read the lists. The maps are changed by separate calls, so a
 * search running beside a change can see one updated and the other not.
 */
#include "database/kv_index/memory_index.h"

#include <algorithm>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace morvex::database::kv {

// A position repeated at plies 4 and 8 of game 7 gets two hits, {7, 4} and {7, 8}, but one place
// in the set. Adding a game twice doubles its hits.
void MemoryIndex::add(std::uint64_t game_id, const GameHashList& hashes) {
  for (std::size_t ply = 0; ply < hashes.size(); ++ply) {
    const auto [position, pawns] = hashes[ply];
    pawns_.upsert(pawns, [&](auto& set) { set.insert(position); });
    positions_.upsert(position, [&](auto& list) {
      list.push_back(PositionHit{game_id, static_cast<std::uint16_t>(ply)});
    });
  }
}

IndexResult<void> MemoryIndex::add_game(std::uint64_t game_id, const GameHashList& hashes) {
  add(game_id, hashes);
  return {};
}

IndexResult<void> MemoryIndex::add_batch(const std::vector<GameHashes>& games) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, games.size()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) add(games[i].game_id, games[i].hashes);
  });
  return {};
}

// Each entry carries its own game and ply, so a game may be split across parts.
IndexResult<void> MemoryIndex::add_sorted_parts(std::vector<std::vector<IndexEntry>> parts) {
  tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t p) {
    for (const IndexEntry& e : parts[p]) {
      pawns_.upsert(e.pawn_structure_hash, [&](auto& set) { set.insert(e.position_hash); });
      positions_.upsert(e.position_hash, [&](auto& list) { list.push_back(PositionHit{e.game_id, e.ply}); });
    }
  });
  return {};
}

// Needs the same hashes the game was added with, since hits are found through them and not by game
// id.
IndexResult<void> MemoryIndex::remove_game(std::uint64_t game_id, const GameHashList& hashes) {
  for (std::size_t ply = 0; ply < hashes.size(); ++ply) {
    const auto [position, pawns] = hashes[ply];
    const PositionHit hit{game_id, static_cast<std::uint16_t>(ply)};
    bool emptied = false;
    positions_.update_existing(position, [&](auto& list) {
      const auto before = list.size();
      std::erase(list, hit);
      emptied = list.empty() && before != 0;
      return list.empty();
    });
    // Other hits remain, so the position must stay in the set or search_position_into would no
    // longer find them. In the example above, ply 4 stops here and ply 8 goes on.
    if (!emptied) continue;
    pawns_.update_existing(pawns, [&](auto& set) {
      set.erase(position);
      return set.empty();
    });
  }
  return {};
}

IndexResult<void> MemoryIndex::search_position_into(std::uint64_t position_hash, std::uint64_t pawn_structure_hash,
                                                    std::vector<PositionHit>& hits) {
  // Cleared before the early return, so a reused buffer never shows hits of an earlier search.
  hits.clear();
  bool known = false;
  pawns_.read(pawn_structure_hash, [&](const auto& set) { known = set.contains(position_hash); });
  if (!known) return {};
  positions_.read(position_hash, [&](const auto& list) { hits.assign(list.begin(), list.end()); });
  return {};
}

IndexResult<std::vector<PositionHit>> MemoryIndex::search_pawn_structure(std::uint64_t pawn_structure_hash) {
  // Members are copied out first, so no callback on one map reads the other.
  std::vector<std::uint64_t> members;
  pawns_.read(pawn_structure_hash, [&](const auto& set) { members.assign(set.begin(), set.end()); });
  std::vector<PositionHit> hits;
  for (const std::uint64_t position : members) {
    positions_.read(position, [&](const auto& list) { hits.insert(hits.end(), list.begin(), list.end()); });
  }
  return hits;
}

// Walks every position's list, so the cost grows with the index.
IndexResult<IndexStats> MemoryIndex::stats() {
  IndexStats s;
  s.pawn_structures = pawns_.size();
  positions_.for_each([&](const auto&, const auto& list) {
    ++s.positions;
    s.entries += list.size();
  });
  return s;
}

IndexResult<void> MemoryIndex::clear() {
  pawns_.clear();
  positions_.clear();
  return {};
}

}  // namespace morvex::database::kv
