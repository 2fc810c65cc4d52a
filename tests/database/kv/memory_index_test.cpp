/*
 * Checks the in-memory position index with small made-up hashes, and the limits that the hybrid
 * index puts on its configuration. A game is a list of position and pawn hash pairs, and its place
 * in the list is the ply, so each search result can be worked out by hand. Tables of steps drive
 * adding, removing and clearing, and a larger random set compares a batch load with single adds.
 * Results are sorted before they are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "database/kv_index/hybrid_index.h"
#include "database/kv_index/memory_index.h"
#include "support/temp_dir.h"

namespace morvex::database::kv {
namespace {

using Hits = std::vector<PositionHit>;

// Orders by game, then ply, so that tests do not depend on the order in which an index returns its
// hits.
Hits sorted(Hits hits) {
  std::sort(hits.begin(), hits.end(), [](const PositionHit& a, const PositionHit& b) {
    return std::pair(a.game_id, a.ply) < std::pair(b.game_id, b.ply);
  });
  return hits;
}

// Position hashes 100.., pawn hashes 900..
const GameHashList kGameA = {{100, 900}, {101, 901}, {102, 901}};
// Shares only its first pair with kGameA, so removing one game tests what is left of a shared
// entry.
const GameHashList kGameB = {{100, 900}, {103, 902}};
// The first pair returns at ply 2, as when a game repeats a position.
const GameHashList kRepeating = {{100, 900}, {104, 903}, {100, 900}};

// Each case starts with an empty index, runs its steps in order and then checks both searches and
// the totals.
TEST(MemoryIndexTest, EdgeCases) {
  struct Step {
    enum Kind { Add, Remove, Clear } kind;
    std::uint64_t game;
    GameHashList hashes;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Hits at_100;              // search_position(100, 900)
    Hits pawns_901;           // search_pawn_structure(901)
    // Distinct pawn hashes, distinct positions and hits, in that order: kGameA has 2, 3 and 3, and
    // adding it twice raises only the hits, to 6.
    IndexStats stats;
  };
  // Removal needs hash and ply to match. In the case with another list, {100, 900} matches at ply
  // 0 and goes; {101, 901} is given at ply 2 but was indexed at ply 1, so it stays, leaving {1, 2,
  // 2}.
  const std::vector<Case> cases = {
      {"one game", {{Step::Add, 1, kGameA}}, {{1, 0}}, {{1, 1}, {1, 2}}, {2, 3, 3}},
      {"same game twice doubles hits, not keys",
       {{Step::Add, 1, kGameA}, {Step::Add, 1, kGameA}},
       {{1, 0}, {1, 0}},
       {{1, 1}, {1, 1}, {1, 2}, {1, 2}},
       {2, 3, 6}},
      {"removal leaves no trace",
       {{Step::Add, 1, kGameA}, {Step::Remove, 1, kGameA}},
       {},
       {},
       {0, 0, 0}},
      {"shared position survives the other game's removal",
       {{Step::Add, 1, kGameA}, {Step::Add, 2, kGameB}, {Step::Remove, 1, kGameA}},
       {{2, 0}},
       {},
       {2, 2, 2}},
      {"repeated position gives two pairs, removed ply by ply",
       {{Step::Add, 3, kRepeating}},
       {{3, 0}, {3, 2}},
       {},
       {2, 2, 3}},
      {"repeated position removed",
       {{Step::Add, 3, kRepeating}, {Step::Remove, 3, kRepeating}},
       {},
       {},
       {0, 0, 0}},
      {"removal with another list removes only matching pairs",
       {{Step::Add, 1, kGameA}, {Step::Remove, 1, {{100, 900}, {555, 901}, {101, 901}}}},
       {},
       {{1, 1}, {1, 2}},
       {1, 2, 2}},
      {"removing a game never added", {{Step::Remove, 9, kGameA}}, {}, {}, {0, 0, 0}},
      {"clear", {{Step::Add, 1, kGameA}, {Step::Add, 2, kGameB}, {Step::Clear, 0, {}}}, {}, {}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryIndex index;
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::Add: ASSERT_TRUE(index.add_game(s.game, s.hashes).has_value()); break;
        case Step::Remove: ASSERT_TRUE(index.remove_game(s.game, s.hashes).has_value()); break;
        case Step::Clear: ASSERT_TRUE(index.clear().has_value()); break;
      }
    }
    EXPECT_EQ(sorted(index.search_position(100, 900).value()), c.at_100);
    EXPECT_EQ(sorted(index.search_pawn_structure(901).value()), c.pawns_901);
    EXPECT_EQ(index.stats().value(), c.stats);
  }
}

// 901 occurs in the game, but with other positions, and 12345 does not occur at all; neither may
// return the hit that position 100 has under 900.
TEST(MemoryIndexTest, ThePawnHashFiltersPositionSearch) {
  MemoryIndex index;
  ASSERT_TRUE(index.add_game(1, kGameA).has_value());
  EXPECT_TRUE(index.search_position(100, 901).value().empty());
  EXPECT_TRUE(index.search_position(100, 12345).value().empty());
}

// Up to 60 plies for each of 2000 games are drawn from 5000 position and 300 pawn hashes, so many
// games share keys and a batch has to merge their hits without losing any.
TEST(MemoryIndexTest, ParallelBatchEqualsSequentialAdds) {
  std::mt19937_64 random(7);
  std::vector<GameHashes> games;
  for (std::uint64_t id = 1; id <= 2000; ++id) {
    GameHashList list;
    const int plies = 1 + static_cast<int>(random() % 60);
    for (int p = 0; p < plies; ++p) list.emplace_back(random() % 5000, random() % 300);
    games.push_back({id, list});
  }
  MemoryIndex sequential;
  for (const GameHashes& g : games) ASSERT_TRUE(sequential.add_game(g.game_id, g.hashes).has_value());
  MemoryIndex parallel;
  ASSERT_TRUE(parallel.add_batch(games).has_value());
  EXPECT_EQ(parallel.stats().value(), sequential.stats().value());
  // Covers every pawn hash that can be drawn, including one that no game happened to use.
  for (std::uint64_t pawns = 0; pawns < 300; ++pawns) {
    ASSERT_EQ(sorted(parallel.search_pawn_structure(pawns).value()),
              sorted(sequential.search_pawn_structure(pawns).value()));
  }
  for (const GameHashes& g : games) {
    for (const auto& [position, pawns] : g.hashes) {
      ASSERT_EQ(sorted(parallel.search_position(position, pawns).value()),
                sorted(sequential.search_position(position, pawns).value()));
    }
  }
}

// Both limits are inclusive: a threshold of 100,000,000 and flush sizes of 1,000 and 50,000 are
// accepted, while one step beyond is refused.
TEST(HybridIndexTest, ConfigurationLimitsAndBackendChoice) {
  morvex::testing::TempDir dir;
  struct Case {
    std::uint64_t games;
    std::uint64_t batch_flush_size;
    std::uint32_t threshold;
    std::string error;  // empty: succeeds in memory
  };
  const std::string bad_threshold = "Data corruption detected: Invalid index configuration: threshold 100000001 exceeds "
                                    "maximum of 100,000,000";
  const std::vector<Case> cases = {
      {0, 10'000, 100'000'000, ""},
      {0, 10'000, 100'000'001, bad_threshold},
      {0, 1'000, 50'000, ""},
      {0, 50'000, 50'000, ""},
      {0, 999, 50'000,
       "Data corruption detected: Invalid index configuration: batch_flush_size 999 is outside valid range "
       "1,000..=50,000"},
      {0, 50'001, 50'000,
       "Data corruption detected: Invalid index configuration: batch_flush_size 50001 is outside valid range "
       "1,000..=50,000"},
      {0, 1, 100'000'001, bad_threshold},  // both wrong: the threshold is reported
      {49'999, 10'000, 50'000, ""},        // one below the threshold: in memory
  };
  for (const Case& c : cases) {
    auto index = HybridIndex::create(c.games, c.batch_flush_size, c.threshold, dir.path());
    if (c.error.empty()) {
      ASSERT_TRUE(index.has_value()) << index.error().display();
      EXPECT_FALSE((*index)->on_disk());
      // The game count only helps to choose the backend: even with 49,999 games the new index is
      // empty.
      EXPECT_EQ((*index)->stats().value(), IndexStats{});
      // In memory both calls must still succeed, so callers need not ask which backend they have.
      EXPECT_TRUE((*index)->flush().has_value());
      EXPECT_TRUE((*index)->finish_bulk_load().has_value());
    } else {
      ASSERT_FALSE(index.has_value());
      EXPECT_EQ(index.error().display(), c.error);
    }
  }
}

}  // namespace
}  // namespace morvex::database::kv
