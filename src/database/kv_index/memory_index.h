#pragma once
// The position index that keeps every occurrence in main memory: for
// databases below the hybrid threshold. Nothing is written to disk; it starts
// empty at every open and the database refills it from the stored games.
//
// Two sharded maps: pawn-structure hash -> set of position hashes with that
// structure, and position hash -> (game, ply) pairs in the order added. A
// position is found only together with its own pawn-structure hash. No
// operation fails.

#include <unordered_set>
#include <vector>

#include "database/kv_index/position_index.h"
#include "util/sharded_map.h"

namespace morvex::database::kv {

class MemoryIndex final : public PositionIndex {
 public:
  IndexResult<void> search_position_into(std::uint64_t position_hash, std::uint64_t pawn_structure_hash,
                                         std::vector<PositionHit>& hits) override;
  IndexResult<std::vector<PositionHit>> search_pawn_structure(std::uint64_t pawn_structure_hash) override;
  IndexResult<void> add_game(std::uint64_t game_id, const GameHashList& hashes) override;
  IndexResult<void> remove_game(std::uint64_t game_id, const GameHashList& hashes) override;
  // Spreads the games over the shared thread pool; within one game the plies
  // are added in order, the order of games inside one position's list is not
  // defined.
  IndexResult<void> add_batch(const std::vector<GameHashes>& games) override;
  // The parts side by side; the same holds.
  IndexResult<void> add_sorted_parts(std::vector<std::vector<IndexEntry>> parts) override;
  IndexResult<IndexStats> stats() override;
  IndexResult<void> clear() override;
  IndexResult<void> flush() override { return {}; }
  IndexResult<void> flush_if_full() override { return {}; }
  IndexResult<void> finish_bulk_load() override { return {}; }

 private:
  void add(std::uint64_t game_id, const GameHashList& hashes);

  util::ShardedMap<std::uint64_t, std::unordered_set<std::uint64_t>> pawns_;
  util::ShardedMap<std::uint64_t, std::vector<PositionHit>> positions_;
};

}  // namespace morvex::database::kv
