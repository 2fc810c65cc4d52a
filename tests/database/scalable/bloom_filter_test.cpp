// The duplicate-game filter: sizes, key hashing and error rates.
#include "database/scalable/bloom_filter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "database/scalable/file_writers.h"
#include "store_fixture.h"

namespace morvex::database {
namespace {

using testing::TempDir;

TEST(BloomFilterSize, SizingTable) {
  struct Case {
    std::uint64_t expected_games;
    std::uint64_t bits;
  } cases[] = {
      {0, 64},
      {1, 64},
      {6, 64},
      {7, 128},  // 70 bits rounded up to whole words
      {1'000'000, 10'000'000},
      {10'000'000, 100'000'000},
      {107'374'182, 1'073'741'824},   // just reaches the cap (rounded up)
      {200'000'000, 1'073'741'824},
      {0xFFFFFFFFFFFFFFFFull, 1'073'741'824},  // saturating product
  };
  for (const auto& c : cases) {
    auto filter = BloomFilter::create(c.expected_games);
    EXPECT_EQ(filter.num_bits(), c.bits) << c.expected_games;
    EXPECT_EQ(filter.num_bits(), filter.word_count() * 64) << c.expected_games;
    EXPECT_EQ(filter.num_hashes(), 7u);
  }
}

TEST(BloomFilterHash, BordersBetweenTextsCount) {
  EXPECT_NE(game_key_hash("ab", "c", "", "", ""), game_key_hash("a", "bc", "", "", ""));
  EXPECT_NE(game_key_hash("", "", "", "", "x"), game_key_hash("", "", "", "x", ""));
  EXPECT_NE(game_key_hash("e4", "A", "B", "", "1-0"), game_key_hash("e4", "B", "A", "", "1-0"));
  EXPECT_EQ(game_key_hash("e4", "A", "B", "", "1-0"), game_key_hash("e4", "A", "B", "", "1-0"));

  GameRow game = testing::sample_game(1);
  GameRow other_event = game;
  other_event.event = "Another";
  other_event.white_elo = 1000;
  other_event.game_id = 99;
  EXPECT_EQ(game_key_hash(game), game_key_hash(other_event));  // only the five key texts count
  GameRow other_date = game;
  other_date.date = "1999.01.01";
  EXPECT_NE(game_key_hash(game), game_key_hash(other_date));
  GameRow no_date = game;
  no_date.date.reset();
  GameRow empty_date = game;
  empty_date.date = "";
  EXPECT_EQ(game_key_hash(no_date), game_key_hash(empty_date));

  // Both halves vary: they build the seven bit positions.
  std::set<std::uint32_t> lows, highs;
  for (int k = 0; k < 1000; ++k) {
    std::uint64_t h = game_key_hash(std::string("m").append(std::to_string(k)), "w", "b", "", "*");
    lows.insert(static_cast<std::uint32_t>(h));
    highs.insert(static_cast<std::uint32_t>(h >> 32));
  }
  EXPECT_EQ(lows.size(), 1000u);
  EXPECT_EQ(highs.size(), 1000u);
}

TEST(BloomFilterRates, NoFalseNegativesAndTheDesignRateAtCapacity) {
  const std::uint64_t capacity = 100'000;
  auto filter = BloomFilter::create(capacity);
  for (std::uint64_t k = 0; k < capacity; ++k) {
    filter.insert(game_key_hash("e4 e5 Nf3 " + std::to_string(k), "White", "Black", "2024.01.01", "1-0"));
  }
  for (std::uint64_t k = 0; k < capacity; ++k) {
    ASSERT_TRUE(filter.contains(game_key_hash("e4 e5 Nf3 " + std::to_string(k), "White", "Black", "2024.01.01", "1-0")))
        << k;
  }
  std::uint64_t false_yes = 0;
  const std::uint64_t probes = 200'000;
  for (std::uint64_t k = 0; k < probes; ++k) {
    if (filter.contains(game_key_hash("d4 d5 c4 " + std::to_string(k), "White", "Black", "2024.01.01", "1-0"))) ++false_yes;
  }
  const double rate = static_cast<double>(false_yes) / probes;
  // Ten bits per game and seven positions: about 0.8 percent.
  EXPECT_GT(rate, 0.004) << rate;
  EXPECT_LT(rate, 0.015) << rate;
}

TEST(BloomFilterPopulate, SizesFromTheStoreAndHoldsItsGames) {
  TempDir dir;
  {
    auto engine = DuckDbEngine::create(dir.path(), 256);
    ASSERT_TRUE(engine);
    auto empty = BloomFilter::populate(*engine);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->num_bits(), 10'000'000u);
  }
  auto main = MainFileWriter::create(dir.path(), 0);
  ASSERT_TRUE(main);
  std::vector<GameRow> games = {testing::sample_game(1), testing::sample_game(2), testing::bare_game(3)};
  ASSERT_TRUE(main->write_games_batch(games));
  ASSERT_TRUE(append_deletion_at(dir.path(), 2, 1));
  auto engine = DuckDbEngine::create(dir.path(), 256);
  ASSERT_TRUE(engine);
  auto filter = BloomFilter::populate(*engine);
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->num_bits(), 10'000'000u);  // capacity at least 1,000,000 games
  EXPECT_TRUE(filter->contains(game_key_hash(games[0])));
  EXPECT_TRUE(filter->contains(game_key_hash(games[2])));  // no date: keyed with the empty text
  EXPECT_FALSE(filter->contains(game_key_hash(games[1])));  // deleted games are not entered

  // A view whose table has gone: every read of `games` fails.
  ASSERT_TRUE(engine->execute("CREATE TABLE vanishing AS SELECT 1 AS x"));
  ASSERT_TRUE(engine->execute("CREATE OR REPLACE VIEW games AS SELECT * FROM vanishing"));
  ASSERT_TRUE(engine->execute("DROP TABLE vanishing"));
  auto failed = BloomFilter::populate(*engine);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::DuckDb);
}

}  // namespace
}  // namespace morvex::database
