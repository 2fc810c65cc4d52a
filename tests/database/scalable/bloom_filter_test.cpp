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

// The size is ten bits per expected game, rounded up to whole 64-bit words, with one word as the
// minimum and 2^30 bits as the cap. Six games need 60 bits and fit one word, seven need 70 and
// take two. The product must saturate: if it wrapped around, a huge count could give a tiny
// filter.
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
    // The number of positions per key stays at seven whatever the size, also where the cap leaves
    // fewer than ten bits per game.
    EXPECT_EQ(filter.num_hashes(), 7u);
  }
}

// The texts are given as moves, White, Black, date and result. Joining them without borders would
// make "ab" + "c" and "a" + "bc" the same key, and two different games would pass for duplicates.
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
  // A missing date and an empty one must give one key, or the same game would be taken for a new
  // one depending on how its date was stored.
  GameRow no_date = game;
  no_date.date.reset();
  GameRow empty_date = game;
  empty_date.date = "";
  EXPECT_EQ(game_key_hash(no_date), game_key_hash(empty_date));

  // Both halves vary: they build the seven bit positions.
  std::set<std::uint32_t> lows, highs;
  // The keys differ in a few digits only, which is where a weak hash would repeat itself in one
  // half. The inputs are fixed, so the exact count of 1000 gives the same answer on each run.
  for (int k = 0; k < 1000; ++k) {
    std::uint64_t h = game_key_hash(std::string("m").append(std::to_string(k)), "w", "b", "", "*");
    lows.insert(static_cast<std::uint32_t>(h));
    highs.insert(static_cast<std::uint32_t>(h >> 32));
  }
  EXPECT_EQ(lows.size(), 1000u);
  EXPECT_EQ(highs.size(), 1000u);
}

// The filter is filled to exactly the capacity it was created for, because the error rate grows
// with the number of entries and the design rate holds at that point.
TEST(BloomFilterRates, NoFalseNegativesAndTheDesignRateAtCapacity) {
  const std::uint64_t capacity = 100'000;
  auto filter = BloomFilter::create(capacity);
  for (std::uint64_t k = 0; k < capacity; ++k) {
    filter.insert(game_key_hash("e4 e5 Nf3 " + std::to_string(k), "White", "Black", "2024.01.01", "1-0"));
  }
  for (std::uint64_t k = 0; k < capacity; ++k) {
    // A game that was inserted must always be found, so the first miss ends the test. Wrong
    // answers are tolerated in the other direction only.
    ASSERT_TRUE(filter.contains(game_key_hash("e4 e5 Nf3 " + std::to_string(k), "White", "Black", "2024.01.01", "1-0")))
        << k;
  }
  std::uint64_t false_yes = 0;
  const std::uint64_t probes = 200'000;
  for (std::uint64_t k = 0; k < probes; ++k) {
    // The probes start with other moves than the inserted games, so none of them was entered and
    // each yes is a false one. At the design rate about 1,600 of the 200,000 are expected.
    if (filter.contains(game_key_hash("d4 d5 c4 " + std::to_string(k), "White", "Black", "2024.01.01", "1-0"))) ++false_yes;
  }
  const double rate = static_cast<double>(false_yes) / probes;
  // Ten bits per game and seven positions: about 0.8 percent.
  EXPECT_GT(rate, 0.004) << rate;
  // The rate is bounded on both sides: too high means poorly spread positions, while one near zero
  // would mean the filter is not sized or filled as designed.
  EXPECT_LT(rate, 0.015) << rate;
}

TEST(BloomFilterPopulate, SizesFromTheStoreAndHoldsItsGames) {
  TempDir dir;
  {
    // This engine lives in its own block, so it is gone before the writer below opens the same
    // folder. A store without games still gets the minimum capacity: 1,000,000 games at ten bits
    // each.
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
  // Deletes the game with id 2, which is games[1]. The deletion is recorded before the next engine
  // is created over the folder.
  ASSERT_TRUE(append_deletion_at(dir.path(), 2, 1));
  auto engine = DuckDbEngine::create(dir.path(), 256);
  ASSERT_TRUE(engine);
  auto filter = BloomFilter::populate(*engine);
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->num_bits(), 10'000'000u);  // capacity at least 1,000,000 games
  EXPECT_TRUE(filter->contains(game_key_hash(games[0])));
  EXPECT_TRUE(filter->contains(game_key_hash(games[2])));  // no date: keyed with the empty text
  // A filter may give a false yes, but with two games in ten million bits it is practically ruled
  // out, so a yes here would mean that the deleted game was entered.
  EXPECT_FALSE(filter->contains(game_key_hash(games[1])));  // deleted games are not entered

  // A view whose table has gone: every read of `games` fails.
  ASSERT_TRUE(engine->execute("CREATE TABLE vanishing AS SELECT 1 AS x"));
  ASSERT_TRUE(engine->execute("CREATE OR REPLACE VIEW games AS SELECT * FROM vanishing"));
  // The view outlives its table, so the engine itself still works and the error appears when
  // populate reads. It has to be passed on: a filter returned empty would report that no game is
  // known.
  ASSERT_TRUE(engine->execute("DROP TABLE vanishing"));
  auto failed = BloomFilter::populate(*engine);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::DuckDb);
}


// The key is computed in two places, by the SQL function during a scan and by game_key_hash for a
// single game. If they differed by one bit, games entered by the scan would not be found again.
TEST(BloomFilterPopulate, KeysHashedInsideTheScanEqualTheProgramsOwn) {
  TempDir dir;
  auto engine = DuckDbEngine::create(dir.path(), 256);
  ASSERT_TRUE(engine);
  // The function has to be registered on this engine before the query below can name it.
  ASSERT_TRUE(register_game_key_function(*engine));
  ASSERT_TRUE(register_game_key_function(*engine));  // a second call finds it registered
  struct Case {
    std::string moves, white, black, date, result;
    std::string opening_tags;  // empty: none
    std::optional<std::string> start_fen;
  };
  const std::string fen = "4k3/8/8/8/8/8/8/4K2R b K - 0 1";
  const Case cases[] = {
      {"", "", "", "", "", "", std::nullopt},
      {"e4", "A", "B", "", "*", "", std::nullopt},  // texts short enough for DuckDB to keep inline
      {"e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O Be7", "Carlsen, Magnus", "Nepomniachtchi, Ian", "2021.??.??", "1-0", "",
       std::nullopt},
      {"ab", "c", "", "", "", "", std::nullopt},
      {"a", "bc", "", "", "", "", std::nullopt},
      {"d4", "Nimzowitsch, Aron", "\xc3\x9cnzicker, Wolfgang", "1930.04.01", "1/2-1/2", "", std::nullopt},
      {std::string(5000, 'x'), "W", "B", "2000.01.01", "0-1", "", std::nullopt},
      // Opening names alone do not key a game; a set-up start does.
      {"e4", "A", "B", "", "*", R"({"Opening":"Sicilian"})", std::nullopt},
      {"Kd8", "A", "B", "", "*", R"({"FEN":")" + fen + R"(","SetUp":"1"})", fen},
  };
  for (const Case& c : cases) {
    // The order is that of the SQL function's arguments. It takes the whole tag text and finds the
    // set-up start itself, whereas game_key_hash below is handed the start already extracted.
    const SqlParam params[] = {c.moves, c.white, c.black, c.date, c.result, c.opening_tags};
    auto rows = engine->query_rows(std::string("SELECT ") + kGameKeyFunction + "(?, ?, ?, ?, ?, ?)", params);
    ASSERT_TRUE(rows) << rows.error().display();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(key_start_fen(c.opening_tags), c.start_fen) << c.opening_tags;
    // The view borrows the text held by the case, which outlives this pass of the loop.
    const std::optional<std::string_view> start =
        c.start_fen ? std::optional<std::string_view>(*c.start_fen) : std::nullopt;
    EXPECT_EQ((*rows)[0][0].u, game_key_hash(c.moves, c.white, c.black, c.date, c.result, start)) << c.white;
  }
}

TEST(BloomFilterKey, SameMovesFromAnotherStartAreAnotherGame) {
  GameRow game = testing::bare_game(1);
  game.moves = "Kd8";
  const std::uint64_t from_standard = game_key_hash(game);
  game.opening_tags = R"({"FEN":"4k3/8/8/8/8/8/8/4K2R b K - 0 1","SetUp":"1"})";
  const std::uint64_t from_set_up = game_key_hash(game);
  EXPECT_NE(from_standard, from_set_up);
  // The king already stands on d8 here, so Kd8 could not be played. That does not matter: the key
  // is built from the texts and no move is replayed.
  game.opening_tags = R"({"FEN":"3k4/8/8/8/8/8/8/4K2R b K - 0 1","SetUp":"1"})";
  EXPECT_NE(game_key_hash(game), from_set_up);
  // Opening names do not change the key.
  game.opening_tags = R"({"Opening":"Sicilian"})";
  EXPECT_EQ(game_key_hash(game), from_standard);
}

// The games mix empty and filled moves with missing and present dates, so the scan meets both
// kinds of value throughout. Some games without moves share their key, which is harmless because
// only membership is checked.
TEST(BloomFilterPopulate, HoldsEveryGameOfManyRowGroupsAndDeltaFiles) {
  TempDir dir;
  auto main = MainFileWriter::create(dir.path(), 0);
  ASSERT_TRUE(main);
  std::vector<GameRow> games;
  for (std::uint64_t id = 1; id <= 25'000; ++id) {
    GameRow game = testing::bare_game(id);
    game.white = "White " + std::to_string(id % 97);
    game.moves = id % 3 == 0 ? "" : "e4 e5 Nf3 " + std::to_string(id);
    if (id % 5 == 0) game.date = "19" + std::to_string(10 + id % 90) + ".??.??";
    games.push_back(std::move(game));
  }
  ASSERT_TRUE(main->write_games_batch(games));
  // This game goes into a separate delta file. Neither writer is closed before the filter is
  // filled, so their writes must be readable at once.
  auto delta = DeltaWriter::create(dir.path(), 0);
  ASSERT_TRUE(delta);
  GameRow added = testing::sample_game(30'000);
  ASSERT_TRUE(delta->write_game(added, {}));
  auto engine = DuckDbEngine::create(dir.path(), 256);
  ASSERT_TRUE(engine);
  // A second pass shows that populate leaves nothing behind in the engine that would make the next
  // call fail or miss games.
  for (int pass = 0; pass < 2; ++pass) {  // the same engine fills a filter again
    auto filter = BloomFilter::populate(*engine);
    ASSERT_TRUE(filter) << filter.error().display();
    std::size_t missing = 0;
    // Misses are counted and not asserted one by one, so a failure reports one number instead of
    // thousands of lines.
    for (const GameRow& game : games) missing += filter->contains(game_key_hash(game)) ? 0 : 1;
    EXPECT_EQ(missing, 0u);
    EXPECT_TRUE(filter->contains(game_key_hash(added)));
    std::size_t false_hits = 0;  // room for a million games: a stray hit is rare
    for (int k = 0; k < 1000; ++k) false_hits += filter->contains(game_key_hash("d4", std::to_string(k), "", "", "*"));
    EXPECT_LT(false_hits, 10u);
  }
}

}  // namespace
}  // namespace morvex::database
