#pragma once
// The position index every key-value database owns: one backend, chosen once
// from the game count when the database is opened — in memory below the
// threshold, on disk (the folder "index" of the database) from it on — and
// every operation forwarded to it. The backend is never replaced while the
// database is open; the next open chooses again.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <shared_mutex>

#include "database/kv_index/position_index.h"

namespace morvex::database::kv {

class HybridIndex final : public PositionIndex {
 public:
  static constexpr std::uint32_t kMaxThreshold = 100'000'000;
  static constexpr std::uint64_t kMinBatchFlushSize = 1'000;
  static constexpr std::uint64_t kMaxBatchFlushSize = 50'000;
  static constexpr std::uint64_t kMaxBufferBytes = 67'108'864;
  static constexpr std::uint64_t kCompactionTrigger = 32;

  // Checks the configuration (threshold first), then makes the backend.
  // Errors: Corruption with the configuration texts; the on-disk index's own
  // open error, unchanged (there is no in-memory fallback).
  [[nodiscard]] static IndexResult<std::unique_ptr<HybridIndex>> create(std::uint64_t game_count,
                                                                       std::uint64_t batch_flush_size,
                                                                       std::uint32_t threshold,
                                                                       const std::filesystem::path& db_path,
                                                                       std::function<void(const char*)> compaction_step = {});

  bool on_disk() const { return on_disk_; }

  IndexResult<void> search_position_into(std::uint64_t position_hash, std::uint64_t pawn_structure_hash,
                                         std::vector<PositionHit>& hits) override {
    std::shared_lock lock(lock_);
    return backend_->search_position_into(position_hash, pawn_structure_hash, hits);
  }
  IndexResult<std::vector<PositionHit>> search_pawn_structure(std::uint64_t pawn_structure_hash) override {
    std::shared_lock lock(lock_);
    return backend_->search_pawn_structure(pawn_structure_hash);
  }
  IndexResult<void> add_game(std::uint64_t game_id, const GameHashList& hashes) override {
    std::shared_lock lock(lock_);
    return backend_->add_game(game_id, hashes);
  }
  IndexResult<void> remove_game(std::uint64_t game_id, const GameHashList& hashes) override {
    std::shared_lock lock(lock_);
    return backend_->remove_game(game_id, hashes);
  }
  IndexResult<void> add_batch(const std::vector<GameHashes>& games) override {
    std::shared_lock lock(lock_);
    return backend_->add_batch(games);
  }
  IndexResult<void> add_sorted_parts(std::vector<std::vector<IndexEntry>> parts) override {
    std::shared_lock lock(lock_);
    return backend_->add_sorted_parts(std::move(parts));
  }
  IndexResult<void> flush_if_full() override {
    std::shared_lock lock(lock_);
    return backend_->flush_if_full();
  }
  IndexResult<IndexStats> stats() override {
    std::shared_lock lock(lock_);
    return backend_->stats();
  }
  IndexResult<void> clear() override {
    std::shared_lock lock(lock_);
    return backend_->clear();
  }
  IndexResult<void> flush() override {
    std::shared_lock lock(lock_);
    return backend_->flush();
  }
  IndexResult<void> finish_bulk_load() override {
    std::shared_lock lock(lock_);
    return backend_->finish_bulk_load();
  }
  void begin_bulk_write() override {
    std::shared_lock lock(lock_);
    backend_->begin_bulk_write();
  }
  IndexResult<void> end_bulk_write() override {
    std::shared_lock lock(lock_);
    return backend_->end_bulk_write();
  }

  // Moves an in-memory index to disk, emptied: for an import that takes the
  // database past the threshold, which memory could not hold. The caller
  // adds the games already stored again.
  [[nodiscard]] IndexResult<void> move_to_disk(const std::filesystem::path& db_path);

 private:
  HybridIndex(std::unique_ptr<PositionIndex> backend, bool on_disk)
      : backend_(std::move(backend)), on_disk_(on_disk) {}

  // Every operation holds the lock shared; only move_to_disk takes it
  // exclusively. Each backend guards its own data.
  mutable std::shared_mutex lock_;
  std::unique_ptr<PositionIndex> backend_;
  bool on_disk_;
  std::function<void(const char*)> compaction_step_;
};

}  // namespace morvex::database::kv
