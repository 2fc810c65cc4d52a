#include "database/kv_index/scalable_index.h"

#include "database/kv_index/index_manifest.h"
#include "util/log.h"

#include <algorithm>

#include <tbb/info.h>

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTierFiles[] = {"tier1.idx", "tier1.offsets", "tier2.idx", "tier2.offsets"};

StorageError corruption(std::string text) { return StorageError::corruption(std::move(text)); }

std::vector<IndexEntry> entries_of(std::uint64_t game_id, const GameHashList& hashes, std::vector<IndexEntry> out = {}) {
  for (std::size_t ply = 0; ply < hashes.size(); ++ply) {
    out.push_back({hashes[ply].first, hashes[ply].second, game_id, static_cast<std::uint16_t>(ply)});
  }
  return out;
}

}  // namespace

ScalableIndex::ScalableIndex(fs::path dir, ScalableIndexConfig config) : dir_(std::move(dir)), config_(std::move(config)) {}

ScalableIndex::~ScalableIndex() { compactor_.reset(); }

IndexResult<std::unique_ptr<ScalableIndex>> ScalableIndex::open(const fs::path& dir, ScalableIndexConfig config) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(corruption("Failed to create index directory " + dir.string() + ": " + ec.message()));
  fs::create_directories(dir / "runs", ec);
  if (ec) {
    return std::unexpected(corruption("Failed to create runs directory " + (dir / "runs").string() + ": " + ec.message()));
  }
  std::unique_ptr<ScalableIndex> index(new ScalableIndex(dir, std::move(config)));
  auto tombstones = read_tombstones(dir);
  if (!tombstones) return std::unexpected(corruption("Failed to read tombstones file: " + tombstones.error().message()));
  index->tombstones_ = std::move(*tombstones);

  std::vector<fs::path> runs = list_run_files(dir / "runs");
  std::error_code ignored;
  bool discard = false;
  if (fs::exists(dir / kMarkerName, ec)) {
    // The marker vouches for each file by length and checksum: a file that
    // fails is never searched nor merged, and the database rebuilds the
    // index from its games.
    if (auto fault = check_index_files(dir)) {
      util::LogStream(util::LogLevel::Warning) << "[index] " << fault->file.string() << ": " << fault->what
                                               << "; the position index is rebuilt from the games\n";
      discard = true;
    } else {
      // A staging folder next to a valid marker is a compaction that stopped
      // before it touched the set: drop it.
      fs::remove_all(dir / "compacting", ignored);
      auto tiers = TierReader::open(dir, index->config_.use_offset_tables);
      if (tiers) index->tiers_ = std::move(*tiers);
    }
  } else {
    // No marker: an interrupted build or compaction. Nothing here can be
    // trusted; the database rebuilds an empty index.
    discard = !runs.empty() || fs::exists(dir / "tier2.idx", ec);
  }
  if (discard) {
    for (const fs::path& run : runs) fs::remove(run, ignored);
    fs::remove_all(dir / "compacting", ignored);
    for (const char* name : kTierFiles) fs::remove(dir / name, ignored);
    fs::remove(dir / "tombstones.bin", ignored);
    fs::remove(dir / kMarkerName, ignored);
    index->tombstones_.clear();
    runs.clear();
  }
  std::uint64_t highest = 0;
  for (const fs::path& path : runs) {
    highest = std::max(highest, run_number_of(path).value_or(0));
    auto run = SortedRun::open(path);
    if (!run) continue;  // a damaged run is left out, as searches would
    const std::uint64_t number = run->number();
    index->runs_.push_back({number, std::make_shared<SortedRun>(std::move(*run))});
  }
  const std::size_t shards = std::max<std::size_t>(1, static_cast<std::size_t>(tbb::info::default_concurrency()));
  index->buffer_ = std::make_unique<WriteBuffer>(dir, index->config_.max_buffer_bytes, shards, highest + 1);

  MergeHooks hooks;
  ScalableIndex* self = index.get();
  hooks.tombstones = [self] {
    std::shared_lock lock(self->tombstones_mutex_);
    return self->tombstones_;
  };
  hooks.swap = [self](const MergeOutcome& outcome) { return self->swap_after_merge(outcome); };
  hooks.marker_mutex = &index->marker_mutex_;
  hooks.swap_unfinished = &index->swap_unfinished_;
  hooks.checksums = &index->checksums_;
  hooks.step = index->config_.compaction_step;
  auto compactor = IndexCompactor::start(dir, std::move(hooks), index->config_.compaction_trigger);
  if (!compactor) return std::unexpected(corruption(compactor.error()));
  index->compactor_ = std::move(*compactor);
  return index;
}

std::expected<void, IndexError> ScalableIndex::swap_after_merge(const MergeOutcome& outcome) {
  auto tiers = TierReader::open(dir_, config_.use_offset_tables);
  if (!tiers) return std::unexpected(tiers.error());
  std::unique_lock tomb_lock(tombstones_mutex_);
  std::unique_lock tier_lock(tiers_mutex_);
  std::unique_lock runs_lock(runs_mutex_);
  tiers_ = std::move(*tiers);
  std::erase_if(runs_, [&](const Run& run) {
    return std::find(outcome.merged_runs.begin(), outcome.merged_runs.end(), run.reader->path()) !=
           outcome.merged_runs.end();
  });
  // A tombstone the merge applied, and for which no unmerged older run is
  // left, has done its work: the new tiers hold none of the hidden entries.
  bool lifted = false;
  for (const auto& [game, since] : outcome.applied) {
    auto it = tombstones_.find(game);
    if (it == tombstones_.end() || it->second != since) continue;
    const bool older_run_left = std::any_of(runs_.begin(), runs_.end(), [&](const Run& r) { return r.number < since; });
    if (!older_run_left && since <= outcome.highest_merged_run + 1) {
      tombstones_.erase(it);
      lifted = true;
    }
  }
  if (lifted) {
    if (auto written = write_tombstones(dir_, tombstones_); !written) {
      util::LogStream(util::LogLevel::Warning) << "[index] Failed to write tombstones file: " << written.error() << '\n';
    }
  }
  return {};
}

template <class Keep>
void ScalableIndex::collect_hits(std::vector<PositionHit>& hits, std::uint64_t position_hash, bool whole_runs, Keep keep) {
  std::shared_lock runs_lock(runs_mutex_);
  for (const Run& run : runs_) {
    if (whole_runs) {
      auto bytes = run.reader->map();
      if (!bytes) continue;
      for (std::uint64_t i = 0; i < run.reader->entry_count(); ++i) {
        const IndexEntry e = entry_at(bytes->data() + kRunHeaderBytes + kEntryBytes * i);
        if (keep(e, run.number)) hits.push_back({e.game_id, e.ply});
      }
      continue;
    }
    auto found = run.reader->search(position_hash);
    if (!found) continue;
    for (const IndexEntry& e : *found) {
      if (keep(e, run.number)) hits.push_back({e.game_id, e.ply});
    }
  }
}

IndexResult<void> ScalableIndex::search_position_into(std::uint64_t position_hash, std::uint64_t pawn_structure_hash,
                                                      std::vector<PositionHit>& hits) {
  std::shared_lock tomb_lock(tombstones_mutex_);
  auto hidden_in_tier = [&](std::uint64_t game) { return !tombstones_.empty() && tombstones_.contains(game); };
  auto visible_in_run = [&](std::uint64_t game, std::uint64_t run) {
    if (tombstones_.empty()) return true;
    auto it = tombstones_.find(game);
    return it == tombstones_.end() || run >= it->second;
  };
  hits.clear();
  std::shared_lock tier_lock(tiers_mutex_);
  if (tiers_) {
    tiers_->search_position(position_hash, pawn_structure_hash, hits);
    if (!tombstones_.empty()) std::erase_if(hits, [&](const PositionHit& h) { return hidden_in_tier(h.game_id); });
  }
  collect_hits(hits, position_hash, false, [&](const IndexEntry& e, std::uint64_t run) {
    return e.pawn_structure_hash == pawn_structure_hash && visible_in_run(e.game_id, run);
  });
  // Buffered entries are newer than every tombstone (a removal drops the
  // game's buffered entries).
  buffer_->for_each([&](const IndexEntry& e) {
    if (e.position_hash == position_hash && e.pawn_structure_hash == pawn_structure_hash) hits.push_back({e.game_id, e.ply});
  });
  return {};
}

IndexResult<std::vector<PositionHit>> ScalableIndex::search_pawn_structure(std::uint64_t pawn_structure_hash) {
  std::shared_lock tomb_lock(tombstones_mutex_);
  std::vector<PositionHit> hits;
  std::shared_lock tier_lock(tiers_mutex_);
  if (tiers_) {
    hits = tiers_->search_pawn_structure(pawn_structure_hash);
    if (!tombstones_.empty()) std::erase_if(hits, [&](const PositionHit& h) { return tombstones_.contains(h.game_id); });
  }
  collect_hits(hits, 0, true, [&](const IndexEntry& e, std::uint64_t run) {
    if (e.pawn_structure_hash != pawn_structure_hash) return false;
    auto it = tombstones_.find(e.game_id);
    return it == tombstones_.end() || run >= it->second;
  });
  buffer_->for_each([&](const IndexEntry& e) {
    if (e.pawn_structure_hash == pawn_structure_hash) hits.push_back({e.game_id, e.ply});
  });
  return hits;
}

IndexResult<void> ScalableIndex::register_run(const fs::path& path, bool may_compact) {
  auto run = SortedRun::open(path);
  if (!run) return std::unexpected(run.error().to_storage());
  bool bulk = false;
  {
    std::lock_guard lock(unsynced_mutex_);
    bulk = bulk_write_;
    if (bulk_write_) unsynced_runs_.push_back(path);
  }
  {
    std::unique_lock lock(runs_mutex_);
    const std::uint64_t number = run->number();
    runs_.push_back({number, std::make_shared<SortedRun>(std::move(*run))});
  }
  // The runs and tiers on disk form a whole again. During a bulk write the
  // database counts on a rebuild until the write ends, which marks the set
  // then: hashing every run as it comes would only be thrown away.
  if (!bulk) {
    std::lock_guard lock(marker_mutex_);
    if (auto marked = mark_complete(); !marked) return marked;
  }
  if (may_compact) {
    // The list is taken and the request made under the lock a merge's swap
    // needs: a merge that ends in between would otherwise have deleted runs
    // still on the list, and the next merge would fail on their files.
    std::shared_lock lock(runs_mutex_);
    std::vector<fs::path> paths;
    for (const Run& r : runs_) paths.push_back(r.reader->path());
    compactor_->maybe_compact(std::move(paths));
  }
  return {};
}

IndexResult<void> ScalableIndex::mark_complete() {
  // After a merge that failed halfway through swapping its files in, the
  // set on disk is mixed and must not be vouched for.
  if (swap_unfinished_) return {};
  if (auto made = create_complete_marker(dir_, &checksums_); !made) return std::unexpected(made.error().to_storage());
  return {};
}

IndexResult<void> ScalableIndex::after_add() {
  auto run = buffer_->flush_if_full();
  if (!run) return std::unexpected(run.error().to_storage());
  if (*run) return register_run(**run, true);
  return {};
}

IndexResult<void> ScalableIndex::add_game(std::uint64_t game_id, const GameHashList& hashes) {
  buffer_->add_batch(entries_of(game_id, hashes));
  return after_add();
}

IndexResult<void> ScalableIndex::add_batch(const std::vector<GameHashes>& games) {
  std::size_t total = 0;
  for (const GameHashes& g : games) total += g.hashes.size();
  std::vector<IndexEntry> entries;
  entries.reserve(total);
  for (const GameHashes& g : games) entries = entries_of(g.game_id, g.hashes, std::move(entries));
  buffer_->add_batch(std::move(entries));
  return after_add();
}

IndexResult<void> ScalableIndex::add_sorted_parts(std::vector<std::vector<IndexEntry>> parts) {
  for (std::vector<IndexEntry>& part : parts) buffer_->add_sorted(std::move(part));
  return {};
}

IndexResult<void> ScalableIndex::remove_game(std::uint64_t game_id, const GameHashList&) {
  {
    std::unique_lock lock(tombstones_mutex_);
    tombstones_[game_id] = buffer_->drop_game(game_id);
    if (auto written = write_tombstones(dir_, tombstones_); !written) {
      return std::unexpected(corruption("Failed to write tombstones file: " + written.error()));
    }
  }
  // The marker vouches for the tombstones as they are now. Taken after the
  // tombstone lock is let go: a merge's swap takes the two the other way.
  std::lock_guard marker_lock(marker_mutex_);
  return mark_complete();
}

IndexResult<IndexStats> ScalableIndex::stats() {
  IndexStats s;
  {
    std::shared_lock lock(tiers_mutex_);
    if (tiers_) {
      s.pawn_structures = tiers_->tier1_groups();
      s.positions = tiers_->tier2_groups();
    }
  }
  s.entries = s.positions;
  std::shared_lock lock(runs_mutex_);
  for (const Run& run : runs_) s.entries += run.reader->entry_count();
  return s;
}

IndexResult<void> ScalableIndex::clear() {
  compactor_->wait_idle();
  {
    std::unique_lock lock(tiers_mutex_);
    tiers_.reset();
  }
  {
    std::unique_lock lock(runs_mutex_);
    runs_.clear();
  }
  {
    std::unique_lock lock(tombstones_mutex_);
    tombstones_.clear();
  }
  std::error_code ignored;
  for (const char* name : kTierFiles) fs::remove(dir_ / name, ignored);
  fs::remove(dir_ / "tombstones.bin", ignored);
  fs::remove(dir_ / ".complete", ignored);
  std::error_code ec;
  for (fs::directory_iterator it(dir_ / "runs", ec), end; !ec && it != end; it.increment(ec)) fs::remove(it->path(), ignored);
  fs::remove_all(dir_ / "compacting", ignored);
  buffer_->clear();
  {
    // With every file gone nothing on disk is mixed: runs may mark the index
    // complete again (a rebuild after a failed merge needs that).
    std::lock_guard lock(marker_mutex_);
    bool gone = list_run_files(dir_ / "runs").empty();
    for (const char* name : kTierFiles) gone = gone && !fs::exists(dir_ / name, ec);
    if (gone) swap_unfinished_ = false;
  }
  return {};
}

IndexResult<void> ScalableIndex::flush() {
  auto run = buffer_->flush();
  if (!run) return std::unexpected(run.error().to_storage());
  if (*run) return register_run(**run, true);
  return {};
}

IndexResult<void> ScalableIndex::finish_bulk_load() {
  auto run = buffer_->flush();
  if (!run) return std::unexpected(run.error().to_storage());
  if (*run) {
    if (auto registered = register_run(**run, false); !registered) return registered;
  }
  if (auto merged = compactor_->compact_all_and_wait(); !merged) return std::unexpected(merged.error().to_storage());
  return {};
}

void ScalableIndex::begin_bulk_write() {
  std::lock_guard lock(unsynced_mutex_);
  bulk_write_ = true;
  buffer_->set_sync_runs(false);
}

IndexResult<void> ScalableIndex::end_bulk_write() {
  std::vector<fs::path> runs;
  {
    std::lock_guard lock(unsynced_mutex_);
    bulk_write_ = false;
    buffer_->set_sync_runs(true);
    runs.swap(unsynced_runs_);
  }
  // Runs a merge took are gone; those left must be on the device before
  // the database stops counting on a rebuild.
  std::erase_if(runs, [](const fs::path& run) {
    std::error_code ec;
    return !fs::exists(run, ec);
  });
  if (auto synced = sync_files(runs); !synced) return std::unexpected(synced.error().to_storage());
  // The runs the bulk write left were not marked as they came (a merge
  // marks the set it leaves).
  if (runs.empty()) return {};
  std::lock_guard lock(marker_mutex_);
  return mark_complete();
}

std::vector<fs::path> ScalableIndex::run_paths() const {
  std::shared_lock lock(runs_mutex_);
  std::vector<fs::path> paths;
  for (const Run& r : runs_) paths.push_back(r.reader->path());
  return paths;
}

bool ScalableIndex::has_tiers() const {
  std::shared_lock lock(tiers_mutex_);
  return tiers_ != nullptr;
}

void ScalableIndex::wait_for_compactions() { compactor_->wait_idle(); }

}  // namespace morvex::database::kv
