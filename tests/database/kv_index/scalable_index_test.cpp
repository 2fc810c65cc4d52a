// The on-disk index: write buffer, compactions, tombstones, reopening.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <tbb/parallel_for.h>

#include "database/kv_index/compactor.h"
#include "database/kv_index/scalable_index.h"
#include "database/kv_index/write_buffer.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;
using morvex::testing::TempDir;
using Hits = std::vector<PositionHit>;

Hits sorted(Hits hits) {
  std::sort(hits.begin(), hits.end(), [](auto a, auto b) { return std::pair(a.game_id, a.ply) < std::pair(b.game_id, b.ply); });
  return hits;
}

std::vector<IndexEntry> read_run(const fs::path& path) {
  auto run = SortedRun::open(path);
  EXPECT_TRUE(run.has_value());
  std::vector<IndexEntry> out;
  auto bytes = run->map();
  for (std::uint64_t i = 0; i < run->entry_count(); ++i) out.push_back(entry_at(bytes->data() + kRunHeaderBytes + kEntryBytes * i));
  return out;
}

TEST(WriteBufferTest, FlushesAtTheLimitInSortOrder) {
  TempDir dir;
  WriteBuffer buffer(dir.path(), kEntryBytes * 10, 4, 1);
  buffer.add_batch({});
  EXPECT_FALSE(buffer.flush().value().has_value());  // nothing buffered: no run, no number used
  std::vector<IndexEntry> nine;
  for (std::uint64_t i = 0; i < 9; ++i) nine.push_back({100 + i, 0, i, 0});
  buffer.add_batch(nine);
  EXPECT_FALSE(buffer.flush_if_full().value().has_value());
  buffer.add_batch({{5, 0, 2, 4}, {1, 0, 9, 0}, {5, 0, 1, 8}});
  auto run = buffer.flush_if_full().value();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->filename(), "run_000001.dat");
  EXPECT_FALSE(fs::exists(dir / "runs" / "run_000001.tmp"));
  const auto entries = read_run(*run);
  ASSERT_EQ(entries.size(), 12u);
  EXPECT_EQ(entries[0], (IndexEntry{1, 0, 9, 0}));
  EXPECT_EQ(entries[1], (IndexEntry{5, 0, 1, 8}));
  EXPECT_EQ(entries[2], (IndexEntry{5, 0, 2, 4}));
  EXPECT_EQ(buffer.buffered_bytes(), 0u);
  // Occurrences of one position in one game follow their plies.
  buffer.add_batch({{7, 0, 1, 9}, {7, 0, 1, 0}, {7, 0, 1, 5}});
  auto second = buffer.flush().value();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->filename(), "run_000002.dat");
  EXPECT_EQ(read_run(*second), (std::vector<IndexEntry>{{7, 0, 1, 0}, {7, 0, 1, 5}, {7, 0, 1, 9}}));
}

TEST(WriteBufferTest, OfTwoConcurrentFlushesOnlyOneWrites) {
  TempDir dir;
  WriteBuffer buffer(dir.path(), UINT64_MAX, 1, 1);
  std::vector<IndexEntry> many;
  for (std::uint64_t i = 0; i < 400'000; ++i) many.push_back({i * 7919 % 100'003, 0, i, 0});
  buffer.add_batch(many);
  std::optional<fs::path> a, b;
  std::thread t1([&] { a = buffer.flush().value(); });
  std::thread t2([&] { b = buffer.flush().value(); });
  t1.join();
  t2.join();
  EXPECT_NE(a.has_value(), b.has_value());
  EXPECT_EQ(list_run_files(dir / "runs").size(), 1u);
  EXPECT_EQ(read_run(a ? *a : *b).size(), 400'000u);
}

TEST(WriteBufferTest, AFailedWriteKeepsTheEntries) {
  TempDir dir;
  WriteBuffer buffer(dir.path(), UINT64_MAX, 2, 1);
  buffer.add_batch({{1, 0, 1, 0}, {2, 0, 1, 1}});
  fs::remove_all(dir / "runs");
  morvex::testing::write_file(dir / "runs", "not a folder");
  auto failed = buffer.flush();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(buffer.buffered_bytes(), 2 * kEntryBytes);
  fs::remove(dir / "runs");
  fs::create_directories(dir / "runs");
  auto run = buffer.flush().value();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(read_run(*run).size(), 2u);
}

TEST(WriteBufferTest, BatchesFromPoolThreadsBecomeOneSortedRun) {
  TempDir dir;
  WriteBuffer buffer(dir.path(), UINT64_MAX, 4, 1);
  // Large batches (parts of their own) and small ones (appended to a part),
  // added from pool threads, so several shards hold several parts; every
  // third batch comes sorted (a part of its own that the flush only merges).
  auto batch_of = [](std::uint64_t game) {
    const std::uint64_t size = game % 5 == 0 ? 70'000 : 1 + game % 97;
    std::vector<IndexEntry> batch;
    for (std::uint64_t i = 0; i < size; ++i) batch.push_back({(game * 7919 + i * 104'729) % 50'021, i % 3, game, static_cast<std::uint16_t>(i)});
    return batch;
  };
  tbb::parallel_for(std::uint64_t{1}, std::uint64_t{41}, [&](std::uint64_t game) {
    std::vector<IndexEntry> batch = batch_of(game);
    if (game % 3 != 0) return buffer.add_batch(std::move(batch));
    std::sort(batch.begin(), batch.end(), entry_less);
    buffer.add_sorted(std::move(batch));
  });
  buffer.drop_game(10);  // a large batch
  buffer.drop_game(11);  // a small one
  buffer.drop_game(12);  // a sorted one
  std::vector<IndexEntry> expected;
  for (std::uint64_t game = 1; game <= 40; ++game) {
    if (game == 10 || game == 11 || game == 12) continue;
    for (const IndexEntry& e : batch_of(game)) expected.push_back(e);
  }
  EXPECT_EQ(buffer.buffered_bytes(), kEntryBytes * expected.size());
  std::size_t seen = 0;
  buffer.for_each([&](const IndexEntry&) { ++seen; });
  EXPECT_EQ(seen, expected.size());
  auto run = buffer.flush().value();
  ASSERT_TRUE(run.has_value());
  std::vector<IndexEntry> written = read_run(*run);
  EXPECT_TRUE(std::is_sorted(written.begin(), written.end(), entry_less));
  auto total = [](const IndexEntry& a, const IndexEntry& b) {
    return std::tie(a.position_hash, a.game_id, a.ply, a.pawn_structure_hash) <
           std::tie(b.position_hash, b.game_id, b.ply, b.pawn_structure_hash);
  };
  std::sort(written.begin(), written.end(), total);
  std::sort(expected.begin(), expected.end(), total);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(buffer.buffered_bytes(), 0u);
}

// Positions of the games below: 61 hashes spread over the whole 64-bit
// space, so that a merge cut by hash has entries in every part; pawn
// structures: 7 hashes spread alike, so tier 1 has pairs in every part too,
// and games below 30 (only in the first merge) give pairs of their own,
// which the second merge finds only in the tier-1 file in place.
std::uint64_t position_of(std::uint64_t game, std::uint16_t ply) {
  return ((game * 31 + ply * 17) % 61 + 1) * 0x9E3779B97F4A7C15ull;
}
std::uint64_t pawns_of(std::uint64_t position, std::uint64_t game) {
  return ((position + game % 2 + (game < 30 ? 3 : 0)) % 7 + 1) * 0x2545F4914F6CDD1Dull;
}

// Two merges over one index directory: three runs, then two more runs and
// the tiers of the first merge (without the file `drop_before_second`), with
// game 33 removed, each merge cut into `parts`. Returns the bytes of the four tier files; `spilled` counts the
// sorted tier-1 files seen in the staging folder while tier 2 was written,
// `filled_parts` the later ranges of tier 1 written apart, `cut_merges` the
// merges whose tier 2 was written in parts.
std::vector<std::string> merge_twice(const fs::path& dir, std::size_t pawn_pairs_in_memory, std::size_t& spilled,
                                     std::size_t parts = 1, const char* drop_before_second = nullptr,
                                     std::size_t* filled_parts = nullptr, std::size_t* cut_merges = nullptr,
                                     bool remove_33 = true, std::uint64_t cut_tier2_by = 0) {
  fs::create_directories(dir / "runs");
  auto entries_of_games = [](std::uint64_t first, std::uint64_t last) {
    std::vector<IndexEntry> entries;
    for (std::uint64_t game = first; game <= last; ++game) {
      for (std::uint16_t ply = 0; ply < 30; ++ply) {
        const std::uint64_t position = position_of(game, ply);
        entries.push_back({position, pawns_of(position, game), game, ply});
      }
    }
    std::sort(entries.begin(), entries.end(), entry_less);
    return entries;
  };
  MergeHooks hooks;
  hooks.pawn_pairs_in_memory = pawn_pairs_in_memory;
  hooks.merge_parts = parts;
  hooks.step = [&](const char* step) {
    if (cut_merges && std::string_view(step) == "tier2 counted") ++*cut_merges;
    const bool tier2 = std::string_view(step) == "tier2 written", tier1 = std::string_view(step) == "staged";
    if (!tier2 && !tier1) return;
    for (const auto& file : fs::directory_iterator(dir / "compacting")) {
      const std::string name = file.path().filename().string();
      if (tier2) spilled += name.starts_with("pawns_");
      // The later ranges' tier-1 bytes, before they are placed after the first.
      if (filled_parts && tier1 && name.starts_with("tier1_") && file.file_size() > 0) ++*filled_parts;
    }
  };
  for (std::uint64_t run = 1; run <= 3; ++run) {
    EXPECT_TRUE(write_run_file(dir / "runs" / run_file_name(run), entries_of_games(run * 10, run * 10 + 9)).has_value());
  }
  EXPECT_TRUE(merge_runs(dir, list_run_files(dir / "runs"), false, hooks).has_value());
  for (std::uint64_t run = 4; run <= 5; ++run) {
    EXPECT_TRUE(write_run_file(dir / "runs" / run_file_name(run), entries_of_games(run * 10 - 10, run * 10 - 5)).has_value());
  }
  if (remove_33) hooks.tombstones = [] { return Tombstones{{33, 6}}; };
  if (drop_before_second) fs::remove(dir / drop_before_second);
  if (cut_tier2_by > 0) fs::resize_file(dir / "tier2.idx", fs::file_size(dir / "tier2.idx") - cut_tier2_by);
  EXPECT_TRUE(merge_runs(dir, list_run_files(dir / "runs"), true, hooks).has_value());
  EXPECT_FALSE(fs::exists(dir / "compacting"));
  EXPECT_TRUE(list_run_files(dir / "runs").empty());
  std::vector<std::string> files;
  for (const char* name : {"tier1.idx", "tier1.offsets", "tier2.idx", "tier2.offsets"}) {
    files.push_back(morvex::testing::read_file(dir / name));
  }
  return files;
}

TEST(CompactorTest, TierOneSortedThroughFilesIsTheTierOneSortedInMemory) {
  TempDir dir;
  std::size_t spilled_in_memory = 0, spilled_small = 0;
  const auto in_memory = merge_twice(dir / "memory", MergeHooks::kDefaultPawnPairsInMemory, spilled_in_memory);
  const auto small = merge_twice(dir / "small", 5, spilled_small);
  EXPECT_EQ(spilled_in_memory, 0u);
  EXPECT_GT(spilled_small, 10u);
  EXPECT_EQ(small, in_memory);
  // Cut by position hash into parts merged side by side (the earlier tier
  // cut through its offset table, or merged whole without one): the same
  // bytes.
  std::size_t spilled_parts = 0, filled = 0, cut = 0;
  EXPECT_EQ(merge_twice(dir / "parts", MergeHooks::kDefaultPawnPairsInMemory, spilled_parts, 4, nullptr, &filled, &cut),
            in_memory);
  EXPECT_EQ(filled, 2u * 3);  // tier-1 ranges 1 to 3, in both merges
  EXPECT_EQ(cut, 2u);
  filled = cut = 0;
  EXPECT_EQ(merge_twice(dir / "parts_no_table", 12, spilled_parts, 5, "tier2.offsets", &filled, &cut), in_memory);
  // The second merge, without the tier-2 table, is one part.
  EXPECT_EQ(filled, 4u);
  EXPECT_EQ(cut, 1u);
  filled = cut = 0;
  EXPECT_EQ(merge_twice(dir / "parts_no_tier1_table", 12, spilled_parts, 5, "tier1.offsets", &filled, &cut), in_memory);
  EXPECT_EQ(filled, 4u);  // the second merge writes tier 1 whole
  EXPECT_EQ(cut, 2u);

  // Without a removal (the parts' sizes then come from the position hashes
  // alone), also with the earlier tier's last group cut short: the same
  // bytes as one part.
  for (const std::uint64_t cut_by : {0, 3}) {
    SCOPED_TRACE(cut_by);
    const fs::path whole = dir / ("keep_whole_" + std::to_string(cut_by)), cut_up = dir / ("keep_parts_" + std::to_string(cut_by));
    cut = 0;
    const auto one_part = merge_twice(whole, 12, spilled_parts, 1, nullptr, nullptr, nullptr, false, cut_by);
    EXPECT_EQ(merge_twice(cut_up, 12, spilled_parts, 4, nullptr, nullptr, &cut, false, cut_by), one_part);
    EXPECT_EQ(cut, 2u);
    EXPECT_NE(one_part, in_memory);  // game 33 is there
  }

  // Tier 1 lists every (pawn structure, position) pair once, ascending; the
  // pairs of the first merge stay, those of the removed game 33 too.
  std::set<std::pair<std::uint64_t, std::uint64_t>> expected_pairs;
  for (std::uint64_t game = 10; game <= 45; ++game) {
    for (std::uint16_t ply = 0; ply < 30; ++ply) {
      const std::uint64_t position = position_of(game, ply);
      expected_pairs.emplace(pawns_of(position, game), position);
    }
  }
  auto tiers = TierReader::open(dir / "small", true);
  ASSERT_TRUE(tiers.has_value());
  std::set<std::pair<std::uint64_t, std::uint64_t>> pairs;
  std::optional<std::uint64_t> previous_pawn;
  (*tiers)->for_each_pawn_group([&](std::uint64_t pawn, const std::vector<std::uint64_t>& positions) {
    EXPECT_TRUE(!previous_pawn || pawn > *previous_pawn);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(std::adjacent_find(positions.begin(), positions.end()), positions.end());
    for (const std::uint64_t p : positions) pairs.emplace(pawn, p);
    previous_pawn = pawn;
  });
  EXPECT_EQ(pairs, expected_pairs);
  // Tier 2: games 10..39 of the first merge, 30..35 and 40..45 of the
  // second, without game 33 (its entries in the old tier and in run 4).
  std::uint64_t entries = 0;
  (*tiers)->for_each_position([&](std::uint64_t, const std::vector<PositionHit>& hits) {
    for (const PositionHit& h : hits) {
      EXPECT_NE(h.game_id, 33u);
      ++entries;
    }
  });
  EXPECT_EQ(entries, 30u * (30 + 6 + 6 - 2));
}

TEST(CompactorTest, AsksForAMergeOnlyAboveTheTrigger) {
  TempDir dir;
  auto compactor = IndexCompactor::start(dir.path(), MergeHooks{}, 32);
  ASSERT_TRUE(compactor.has_value());
  std::vector<fs::path> runs;
  for (int i = 1; i <= 32; ++i) runs.push_back(dir / "runs" / run_file_name(static_cast<std::uint64_t>(i)));
  EXPECT_FALSE((*compactor)->maybe_compact(runs));
  runs.push_back(dir / "runs" / run_file_name(33));
  EXPECT_TRUE((*compactor)->maybe_compact(runs));  // the files do not exist: the merge fails, nothing changes
  (*compactor)->wait_idle();
  EXPECT_FALSE(fs::exists(dir / "tier2.idx"));
}

// A merge asked for with runs that a full merge has taken meanwhile (the
// end of an import) merges the runs still there instead of failing on the
// files that are gone.
TEST(CompactorTest, RunsTakenByAnEarlierMergeAreLeftOutOfALaterOne) {
  TempDir dir;
  fs::create_directories(dir / "runs");
  std::vector<fs::path> listed;
  for (std::uint64_t i = 1; i <= 3; ++i) {
    listed.push_back(dir / "runs" / run_file_name(i));
    ASSERT_TRUE(write_run_file(listed.back(), std::vector<IndexEntry>{{50, 1, i, 0}}).has_value());
  }
  ASSERT_TRUE(merge_runs(dir.path(), list_run_files(dir / "runs"), true, MergeHooks{}).has_value());
  for (std::uint64_t i = 4; i <= 5; ++i) {
    listed.push_back(dir / "runs" / run_file_name(i));
    ASSERT_TRUE(write_run_file(listed.back(), std::vector<IndexEntry>{{50, 1, i, 0}}).has_value());
  }
  auto compactor = IndexCompactor::start(dir.path(), MergeHooks{}, 2);
  ASSERT_TRUE(compactor.has_value());
  EXPECT_TRUE((*compactor)->maybe_compact(listed));
  (*compactor)->wait_idle();
  EXPECT_TRUE(list_run_files(dir / "runs").empty());
  auto tiers = TierReader::open(dir.path(), true);
  ASSERT_TRUE(tiers.has_value());
  Hits hits = (*tiers)->search_position(50, 1);
  EXPECT_EQ(sorted(hits), (Hits{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
}

TEST(CompactorTest, MergeGroupsPositionsAndPawnStructures) {
  TempDir dir;
  fs::create_directories(dir / "runs");
  // Position 50 in game 12 at plies 3 and 7 and in game 5 at ply 9, over
  // three runs; positions 60 and 70 share pawn structure 1; position 80 is
  // seen with two pawn structures.
  ASSERT_TRUE(write_run_file(dir / "runs" / run_file_name(1), std::vector<IndexEntry>{{50, 1, 12, 3}, {80, 2, 1, 0}}).has_value());
  ASSERT_TRUE(write_run_file(dir / "runs" / run_file_name(2), std::vector<IndexEntry>{{50, 1, 5, 9}, {60, 1, 2, 0}}).has_value());
  ASSERT_TRUE(write_run_file(dir / "runs" / run_file_name(3), std::vector<IndexEntry>{{50, 1, 12, 7}, {70, 1, 3, 0}, {80, 3, 4, 0}}).has_value());
  ASSERT_TRUE(merge_runs(dir.path(), list_run_files(dir / "runs"), true, MergeHooks{}).has_value());
  EXPECT_TRUE(list_run_files(dir / "runs").empty());
  EXPECT_TRUE(fs::exists(dir / ".complete"));
  EXPECT_FALSE(fs::exists(dir / "compacting"));
  auto tiers = TierReader::open(dir.path(), true);
  ASSERT_TRUE(tiers.has_value());
  const Hits hits = (*tiers)->search_position(50, 1);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0], (PositionHit{5, 9}));
  EXPECT_EQ(sorted(Hits(hits.begin() + 1, hits.end())), (Hits{{12, 3}, {12, 7}}));
  std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> groups;
  (*tiers)->for_each_pawn_group([&](std::uint64_t pawn, const std::vector<std::uint64_t>& positions) {
    groups.emplace_back(pawn, positions);
  });
  EXPECT_EQ(groups, (std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>>{
                        {1, {50, 60, 70}}, {2, {80}}, {3, {80}}}));
}

TEST(CompactorTest, EmptyOrMissingInputs) {
  TempDir dir;
  fs::create_directories(dir / "runs");
  // All runs empty: no tier file, no run deleted, the marker for a full merge.
  ASSERT_TRUE(write_run_file(dir / "runs" / run_file_name(1), std::vector<IndexEntry>{}).has_value());
  ASSERT_TRUE(merge_runs(dir.path(), list_run_files(dir / "runs"), true, MergeHooks{}).has_value());
  EXPECT_FALSE(fs::exists(dir / "tier2.idx"));
  EXPECT_EQ(list_run_files(dir / "runs").size(), 1u);
  EXPECT_TRUE(fs::exists(dir / ".complete"));
  // A run that is gone fails the merge and changes nothing.
  auto failed = merge_runs(dir.path(), {dir / "runs" / run_file_name(9)}, false, MergeHooks{});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(list_run_files(dir / "runs").size(), 1u);
  // Every entry removed: empty tier files and offset tables of 16 bytes.
  ASSERT_TRUE(write_run_file(dir / "runs" / run_file_name(2), std::vector<IndexEntry>{{5, 1, 4, 0}}).has_value());
  MergeHooks hooks;
  hooks.tombstones = [] { return Tombstones{{4, kHideEverywhere}}; };
  ASSERT_TRUE(merge_runs(dir.path(), list_run_files(dir / "runs"), false, hooks).has_value());
  EXPECT_EQ(fs::file_size(dir / "tier2.idx"), 0u);
  EXPECT_EQ(fs::file_size(dir / "tier1.idx"), 0u);
  EXPECT_EQ(fs::file_size(dir / "tier2.offsets"), 16u);
  EXPECT_TRUE(list_run_files(dir / "runs").empty());
}

ScalableIndexConfig small_config(std::uint64_t buffer_entries = 1'000'000) {
  ScalableIndexConfig c;
  c.max_buffer_bytes = kEntryBytes * buffer_entries;
  return c;
}

TEST(ScalableIndexTest, NewIndexIsEmptyAndBufferedGamesAreFound) {
  TempDir dir;
  auto index = ScalableIndex::open(dir / "index", small_config());
  ASSERT_TRUE(index.has_value()) << index.error().display();
  EXPECT_TRUE(fs::is_directory(dir / "index" / "runs"));
  EXPECT_EQ((*index)->stats().value(), IndexStats{});
  GameHashList hashes;
  for (std::uint64_t ply = 0; ply < 41; ++ply) hashes.emplace_back(1000 + ply, 7);
  ASSERT_TRUE((*index)->add_game(3, hashes).has_value());
  EXPECT_EQ((*index)->search_position(1040, 7).value(), (Hits{{3, 40}}));  // from the buffer
  EXPECT_TRUE((*index)->search_position(1040, 8).value().empty());
  EXPECT_TRUE((*index)->flush().has_value());
  EXPECT_TRUE((*index)->flush().has_value());  // nothing buffered: no second run
  EXPECT_EQ((*index)->run_paths().size(), 1u);
  EXPECT_EQ((*index)->search_position(1040, 7).value(), (Hits{{3, 40}}));
  EXPECT_EQ((*index)->search_pawn_structure(7).value().size(), 41u);
  EXPECT_EQ((*index)->stats().value(), (IndexStats{0, 0, 41}));
}

TEST(ScalableIndexTest, CompactionsKeepEarlierTiersAndSwapAtOnce) {
  TempDir dir;
  ScalableIndexConfig config = small_config(3);
  config.compaction_trigger = 2;
  auto index = ScalableIndex::open(dir / "index", config);
  ASSERT_TRUE(index.has_value());
  // Each game of three positions fills the buffer: one run per game.
  for (std::uint64_t game = 1; game <= 9; ++game) {
    ASSERT_TRUE((*index)->add_game(game, {{1, 1}, {100 + game, 2}, {200, 3}}).has_value());
  }
  (*index)->wait_for_compactions();
  ASSERT_TRUE((*index)->finish_bulk_load().has_value());
  EXPECT_TRUE((*index)->has_tiers());
  EXPECT_TRUE((*index)->run_paths().empty());
  EXPECT_EQ((*index)->search_position(1, 1).value().size(), 9u);
  EXPECT_EQ((*index)->search_position(200, 3).value().size(), 9u);
  EXPECT_EQ((*index)->search_position(105, 2).value(), (Hits{{5, 1}}));
  EXPECT_EQ((*index)->stats().value(), (IndexStats{3, 11, 11}));
  // More games and another full merge: the first ones stay.
  ASSERT_TRUE((*index)->add_game(10, {{1, 1}}).has_value());
  ASSERT_TRUE((*index)->finish_bulk_load().has_value());
  EXPECT_EQ((*index)->search_position(1, 1).value().size(), 10u);
  EXPECT_EQ((*index)->search_position(105, 2).value(), (Hits{{5, 1}}));
}

TEST(ScalableIndexTest, RemovedGamesStayHiddenAndReAddedGamesShowTheirNewEntries) {
  TempDir dir;
  {
    auto index = ScalableIndex::open(dir / "index", small_config());
    ASSERT_TRUE(index.has_value());
    ASSERT_TRUE((*index)->add_game(7, {{10, 1}, {11, 1}}).has_value());
    ASSERT_TRUE((*index)->add_game(8, {{10, 1}}).has_value());
    ASSERT_TRUE((*index)->finish_bulk_load().has_value());
    ASSERT_TRUE((*index)->add_game(9, {{10, 1}}).has_value());
    ASSERT_TRUE((*index)->flush().has_value());
    ASSERT_TRUE((*index)->remove_game(7, {}).has_value());
    ASSERT_TRUE((*index)->remove_game(9, {}).has_value());
    EXPECT_EQ(sorted((*index)->search_position(10, 1).value()), (Hits{{8, 0}}));
    EXPECT_TRUE(read_tombstones(dir / "index").value().contains(7));
    // Into a buffer still holding an earlier search's hits: this search's
    // hits only, the removed games hidden.
    Hits buffer = {{99, 3}, {7, 1}};
    ASSERT_TRUE((*index)->search_position_into(10, 1, buffer).has_value());
    EXPECT_EQ(sorted(buffer), (Hits{{8, 0}}));
    ASSERT_TRUE((*index)->search_position_into(11, 1, buffer).has_value());
    EXPECT_TRUE(buffer.empty());
    // Game 8 updated: removed, then added with another line.
    ASSERT_TRUE((*index)->remove_game(8, {}).has_value());
    ASSERT_TRUE((*index)->add_game(8, {{10, 1}, {12, 1}}).has_value());
    EXPECT_EQ(sorted((*index)->search_position(10, 1).value()), (Hits{{8, 0}}));
    ASSERT_TRUE((*index)->flush().has_value());
    EXPECT_EQ(sorted((*index)->search_position(10, 1).value()), (Hits{{8, 0}}));
    EXPECT_EQ((*index)->search_position(12, 1).value(), (Hits{{8, 1}}));
  }
  auto reopened = ScalableIndex::open(dir / "index", small_config());
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(sorted((*reopened)->search_position(10, 1).value()), (Hits{{8, 0}}));
  EXPECT_TRUE((*reopened)->search_position(11, 1).value().empty());
  // A full merge drops the hidden entries and lifts the tombstones of the
  // games it dealt with; game 8 is still found.
  ASSERT_TRUE((*reopened)->finish_bulk_load().has_value());
  EXPECT_EQ(sorted((*reopened)->search_position(10, 1).value()), (Hits{{8, 0}}));
  EXPECT_EQ((*reopened)->search_position(12, 1).value(), (Hits{{8, 1}}));
  EXPECT_FALSE(fs::exists(dir / "index" / "tombstones.bin"));
  // Tier 2 now holds positions 10 and 12; tier 1 still lists 11, which finds
  // nothing.
  EXPECT_EQ((*reopened)->stats().value(), (IndexStats{1, 2, 2}));
}

TEST(ScalableIndexTest, ReopeningKeepsACompleteIndexAndNeverOverwritesARun) {
  TempDir dir;
  fs::path first_run;
  {
    auto index = ScalableIndex::open(dir / "index", small_config());
    ASSERT_TRUE(index.has_value());
    ASSERT_TRUE((*index)->add_game(1, {{10, 1}}).has_value());
    ASSERT_TRUE((*index)->flush().has_value());
    first_run = (*index)->run_paths().at(0);
  }
  auto index = ScalableIndex::open(dir / "index", small_config());
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ((*index)->search_position(10, 1).value(), (Hits{{1, 0}}));
  ASSERT_TRUE((*index)->add_game(2, {{20, 1}}).has_value());
  ASSERT_TRUE((*index)->flush().has_value());
  EXPECT_EQ((*index)->run_paths().size(), 2u);
  EXPECT_EQ(read_run(first_run), (std::vector<IndexEntry>{{10, 1, 1, 0}}));
  EXPECT_EQ((*index)->run_paths().back().filename(), "run_000002.dat");
}

TEST(ScalableIndexTest, RunsWithoutTheMarkerAreDiscarded) {
  TempDir dir;
  {
    auto index = ScalableIndex::open(dir / "index", small_config());
    ASSERT_TRUE(index.has_value());
    ASSERT_TRUE((*index)->add_game(1, {{10, 1}}).has_value());
    ASSERT_TRUE((*index)->flush().has_value());
    ASSERT_TRUE((*index)->remove_game(1, {}).has_value());
  }
  fs::remove(dir / "index" / ".complete");
  fs::create_directories(dir / "index" / "compacting");
  auto index = ScalableIndex::open(dir / "index", small_config());
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ((*index)->stats().value(), IndexStats{});
  EXPECT_TRUE(list_run_files(dir / "index" / "runs").empty());
  EXPECT_FALSE(fs::exists(dir / "index" / "tombstones.bin"));
  EXPECT_FALSE(fs::exists(dir / "index" / "compacting"));
}

// An index whose merges fail while swapping: the second of the four files
// cannot be moved in.
ScalableIndexConfig failing_swap_config(const fs::path& index_dir) {
  ScalableIndexConfig config = small_config();
  config.compaction_step = [index_dir](const char* step) {
    if (std::string_view(step) == "tier2.idx") fs::remove(index_dir / "compacting" / "tier1.idx");
  };
  return config;
}

TEST(ScalableIndexTest, AMergeThatFailsWhileSwappingNeverLeavesTheIndexMarkedComplete) {
  TempDir dir;
  const fs::path index_dir = dir / "index";
  {
    auto index = ScalableIndex::open(index_dir, failing_swap_config(index_dir));
    ASSERT_TRUE(index.has_value());
    for (std::uint64_t game = 1; game <= 3; ++game) {
      ASSERT_TRUE((*index)->add_game(game, {{10, 1}, {20 + game, 1}}).has_value());
      ASSERT_TRUE((*index)->flush().has_value());
    }
    auto merged = (*index)->finish_bulk_load();
    ASSERT_FALSE(merged.has_value());
    EXPECT_FALSE(fs::exists(index_dir / ".complete"));
    // The session goes on with what it had: every game found once.
    EXPECT_EQ(sorted((*index)->search_position(10, 1).value()), (Hits{{1, 0}, {2, 0}, {3, 0}}));
    // A later run does not mark the mixed files complete, and a later merge
    // refuses to merge them.
    ASSERT_TRUE((*index)->add_game(4, {{10, 1}}).has_value());
    ASSERT_TRUE((*index)->flush().has_value());
    EXPECT_FALSE(fs::exists(index_dir / ".complete"));
    auto again = (*index)->finish_bulk_load();
    ASSERT_FALSE(again.has_value());
    EXPECT_NE(again.error().display().find("rebuilt at the next open"), std::string::npos) << again.error().display();
    EXPECT_FALSE(fs::exists(index_dir / ".complete"));
    EXPECT_EQ(sorted((*index)->search_position(10, 1).value()), (Hits{{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  }
  // Without the marker the next open discards the files (the database then
  // rebuilds its index from the stored games).
  auto reopened = ScalableIndex::open(index_dir, small_config());
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ((*reopened)->stats().value(), IndexStats{});
}

TEST(ScalableIndexTest, AnIndexEmptiedAfterAFailedSwapIsMarkedCompleteAgain) {
  TempDir dir;
  const fs::path index_dir = dir / "index";
  auto index = ScalableIndex::open(index_dir, failing_swap_config(index_dir));
  ASSERT_TRUE(index.has_value());
  ASSERT_TRUE((*index)->add_game(1, {{10, 1}}).has_value());
  ASSERT_TRUE((*index)->flush().has_value());
  ASSERT_FALSE((*index)->finish_bulk_load().has_value());
  // Emptied, as a rebuild starts: nothing mixed is left, so the rebuild's
  // runs mark the index complete.
  ASSERT_TRUE((*index)->clear().has_value());
  ASSERT_TRUE((*index)->add_game(5, {{10, 1}}).has_value());
  ASSERT_TRUE((*index)->flush().has_value());
  EXPECT_TRUE(fs::exists(index_dir / ".complete"));
  EXPECT_EQ((*index)->search_position(10, 1).value(), (Hits{{5, 0}}));
}

TEST(ScalableIndexTest, ClearRemovesEveryFile) {
  TempDir dir;
  auto index = ScalableIndex::open(dir / "index", small_config());
  ASSERT_TRUE(index.has_value());
  ASSERT_TRUE((*index)->add_game(1, {{10, 1}}).has_value());
  ASSERT_TRUE((*index)->finish_bulk_load().has_value());
  ASSERT_TRUE((*index)->add_game(2, {{10, 1}}).has_value());
  ASSERT_TRUE((*index)->flush().has_value());
  morvex::testing::write_file(dir / "index" / "runs" / "run_000099.tmp", "x");
  ASSERT_TRUE((*index)->clear().has_value());
  EXPECT_EQ((*index)->stats().value(), IndexStats{});
  EXPECT_TRUE(fs::is_empty(dir / "index" / "runs"));
  EXPECT_FALSE(fs::exists(dir / "index" / "tier2.idx"));
  EXPECT_TRUE((*index)->search_position(10, 1).value().empty());
}

}  // namespace
}  // namespace morvex::database::kv
