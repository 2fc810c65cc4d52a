#pragma once
// The position index every key-value database owns: one backend, chosen once
// from the game count when the database is opened — in memory below the
// threshold, on disk (the folder "index" of the database) from it on — and
// every operation forwarded to it. The backend is never replaced while the
// database is open; the next open chooses again.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "database/kv_index/position_index.h"

namespace morvex::database::kv {

class HybridIndex final : public PositionIndex {
 public:
  static constexpr std::uint32_t kMaxThreshold = 100'000'000;
  static constexpr std::uint64_t kMinBatchFlushSize = 1'000;
  static constexpr std::uint64_t kMaxBatchFlushSize = 50'000;

  // Checks the configuration (threshold first), then makes the backend.
  // Errors: Corruption with the configuration texts; the on-disk index's own
  // open error, unchanged (there is no in-memory fallback).
  [[nodiscard]] static IndexResult<std::unique_ptr<HybridIndex>> create(std::uint64_t game_count,
                                                                       std::uint64_t batch_flush_size,
                                                                       std::uint32_t threshold,
                                                                       const std::filesystem::path& db_path);

  bool on_disk() const { return on_disk_; }

  IndexResult<std::vector<PositionHit>> search_position(std::uint64_t position_hash,
                                                        std::uint64_t pawn_structure_hash) override {
    return backend_->search_position(position_hash, pawn_structure_hash);
  }
  IndexResult<std::vector<PositionHit>> search_pawn_structure(std::uint64_t pawn_structure_hash) override {
    return backend_->search_pawn_structure(pawn_structure_hash);
  }
  IndexResult<void> add_game(std::uint64_t game_id, const GameHashList& hashes) override {
    return backend_->add_game(game_id, hashes);
  }
  IndexResult<void> remove_game(std::uint64_t game_id, const GameHashList& hashes) override {
    return backend_->remove_game(game_id, hashes);
  }
  IndexResult<void> add_batch(const std::vector<GameHashes>& games) override { return backend_->add_batch(games); }
  IndexResult<IndexStats> stats() override { return backend_->stats(); }
  IndexResult<void> clear() override { return backend_->clear(); }
  IndexResult<void> flush() override { return backend_->flush(); }
  IndexResult<void> finish_bulk_load() override { return backend_->finish_bulk_load(); }

 private:
  HybridIndex(std::unique_ptr<PositionIndex> backend, bool on_disk)
      : backend_(std::move(backend)), on_disk_(on_disk) {}

  // Safe to use from several threads at once: each backend guards its own
  // data, and the pointer never changes after construction.
  std::unique_ptr<PositionIndex> backend_;
  bool on_disk_;
};

}  // namespace morvex::database::kv
