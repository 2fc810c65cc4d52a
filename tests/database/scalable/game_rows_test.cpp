// GameRow from engine values, loads by id and position-hit rows.
#include "database/scalable/game_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/scalable/file_writers.h"
#include "store_fixture.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using Kind = SqlValue::Kind;
using testing::TempDir;

// Pins down how engine values become a GameRow or a position hit, first on hand-built rows without
// a database, then on games written to a temporary store and read back through an engine. The
// decoding tests start from one full row and shorten it, lengthen it or swap a single value, so a
// failure points at one column. The load tests need the files and the deletion mark on disk before
// the engine is created, because it is built from that directory. Lookups report a missing game as
// success without a row, never as an error.
SqlValue text(const std::string& t) { return SqlValue::make_text(t); }
SqlValue ubig(std::uint64_t v) { return SqlValue::make_unsigned(Kind::UBigInt, v); }
SqlValue sint(Kind kind, std::int64_t v) { return SqlValue::make_signed(kind, v); }

// A full row of 16 values for game 1.
SqlRow full_row() {
  // Tests address these values by index: 0 is the id, 1 and 2 the players, 3 and 4 the Elos, 5 the
  // date, 10 the result, 11 the moves and 12 to 15 the optional columns. Changing the order here
  // shifts what the conversion cases replace.
  return {ubig(1),          text("W"),        text("B"),         SqlValue::make_unsigned(Kind::USmallInt, 2850),
          SqlValue::null(), text("2024.01.01"), text("Ev"),      text("Si"),
          text("1"),        text("C20"),      text("1-0"),       text("e4 e5"),
          text("[c]"),      text("[n]"),      text("[v]"),       text("{o}")};
}

TEST(GameRowFromValues, FullRowAndOptionalColumns) {
  auto game = game_row_from_values(full_row());
  ASSERT_TRUE(game) << game.error().display();
  EXPECT_EQ(game->game_id, 1u);
  EXPECT_EQ(game->white_elo, 2850);
  EXPECT_EQ(game->black_elo, std::nullopt);
  EXPECT_EQ(game->date, "2024.01.01");
  EXPECT_EQ(game->moves, "e4 e5");
  EXPECT_EQ(game->opening_tags, "{o}");

  const SqlRow full = full_row();
  // Twelve values end at the moves, the shortest row accepted; the four columns after them must
  // then come back unset.
  SqlRow short_row(full.begin(), full.begin() + 12);
  auto twelve = game_row_from_values(short_row);
  ASSERT_TRUE(twelve);
  EXPECT_FALSE(twelve->comments || twelve->nags || twelve->variations || twelve->opening_tags);

  // The optional columns are taken one by one from the left, so a thirteenth value fills comments
  // and leaves nags unset.
  SqlRow thirteen(full.begin(), full.begin() + 13);
  auto one_more = game_row_from_values(thirteen);
  ASSERT_TRUE(one_more);
  EXPECT_EQ(one_more->comments, "[c]");
  EXPECT_FALSE(one_more->nags);

  SqlRow longer = full_row();
  longer.push_back(SqlValue::floating(Kind::Double, 1.0));  // ignored
  EXPECT_TRUE(game_row_from_values(longer));
}

TEST(GameRowFromValues, ConversionTable) {
  // Each case puts one value into one column of a full row. Id, players and moves reject a wrong
  // type, while Elo, date, result and comments accept it; null is refused for the id but not for
  // White.
  struct Case {
    std::string name;
    std::size_t column;
    SqlValue value;
    std::string error;  // empty when accepted
  } cases[] = {
      {"id tinyint negative", 0, sint(Kind::TinyInt, -1), ""},
      {"id hugeint", 0, SqlValue::huge(77, 5), ""},
      {"id double", 0, SqlValue::floating(Kind::Double, 1.5), "Expected integer value, got Double(1.5)"},
      {"id null", 0, SqlValue::null(), "Expected integer value, got Null"},
      {"white null", 1, SqlValue::null(), ""},
      {"white integer", 1, sint(Kind::Int, 5), "Expected string value, got Int(5)"},
      {"black bool", 2, SqlValue::boolean(true), "Expected string value, got Boolean(true)"},
      {"elo text", 3, text("2800"), ""},
      {"elo hugeint", 3, SqlValue::huge(1, 0), ""},
      {"date integer", 5, sint(Kind::Int, 3), ""},
      {"result null", 10, SqlValue::null(), ""},
      {"moves double", 11, SqlValue::floating(Kind::Double, 2.0), "Expected string value, got Double(2)"},
      {"comments integer", 12, sint(Kind::Int, 1), ""},
  };
  for (const auto& c : cases) {
    // A fresh row per case keeps one replaced value from affecting the next.
    SqlRow row = full_row();
    row[c.column] = c.value;
    auto game = game_row_from_values(row);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(game) << c.name << ": " << game.error().display();
    } else {
      ASSERT_FALSE(game) << c.name;
      EXPECT_EQ(game.error().kind, StoreError::Kind::DuckDb) << c.name;
      EXPECT_EQ(game.error().text, c.error) << c.name;
    }
  }
  SqlRow row = full_row();
  row[0] = sint(Kind::TinyInt, -1);
  EXPECT_EQ(game_row_from_values(row)->game_id, 0xFFFFFFFFFFFFFFFFull);  // sign-extended bits
  // The first argument is the low half and the second the high half; the id keeps the low 64 bits,
  // so 5 is dropped and 77 remains.
  row[0] = SqlValue::huge(77, 5);
  EXPECT_EQ(game_row_from_values(row)->game_id, 77u);
  row = full_row();
  row[1] = SqlValue::null();
  EXPECT_EQ(game_row_from_values(row)->white, "");
  // An Elo keeps its low 16 bits: 70000 - 65536 = 4464, with no range error.
  row[3] = sint(Kind::Int, 70000);
  EXPECT_EQ(game_row_from_values(row)->white_elo, 70000 & 0xFFFF);
  // Text in an Elo column is not parsed: even "2800" reads as no Elo.
  row[3] = text("2800");
  EXPECT_EQ(game_row_from_values(row)->white_elo, std::nullopt);
  row[3] = sint(Kind::TinyInt, -1);
  EXPECT_EQ(game_row_from_values(row)->white_elo, 0xFFFF);
  row[5] = sint(Kind::Int, 3);
  EXPECT_EQ(game_row_from_values(row)->date, std::nullopt);

  const SqlRow full = full_row();
  SqlRow eleven(full.begin(), full.begin() + 11);
  auto short_error = game_row_from_values(eleven);
  ASSERT_FALSE(short_error);
  EXPECT_EQ(short_error.error().text, "Expected at least 12 columns in game row, got 11");
}

class GameLoads : public ::testing::Test {
 protected:
  // Leaves games 1 to 4 live, 4 being the bare one, and 5 deleted. A failed assertion here ends
  // the set-up, and the test body is then skipped.
  void SetUp() override {
    auto main = MainFileWriter::create(dir_.path(), 0);
    ASSERT_TRUE(main);
    std::vector<GameRow> games;
    for (std::uint64_t id = 1; id <= 5; ++id) games.push_back(id == 4 ? testing::bare_game(id) : testing::sample_game(id));
    ASSERT_TRUE(main->write_games_batch(games));
    ASSERT_TRUE(append_deletion_at(dir_.path(), 5, 1));
    auto engine = DuckDbEngine::create(dir_.path(), 256);
    ASSERT_TRUE(engine);
    engine_.emplace(std::move(*engine));
  }
  TempDir dir_;
  // Declared after dir_, so it is destroyed first and the engine is gone before its directory
  // object. It is optional because the engine can only be built once SetUp has written the files.
  std::optional<DuckDbEngine> engine_;
};

TEST_F(GameLoads, ById) {
  auto game = get_game_by_id(*engine_, 3);
  ASSERT_TRUE(game) << game.error().display();
  ASSERT_TRUE(game->has_value());
  EXPECT_EQ(**game, testing::sample_game(3));  // every field round-trips
  auto bare = get_game_by_id(*engine_, 4);
  // Two separate checks: the query worked, and it found a game.
  ASSERT_TRUE(bare && bare->has_value());
  EXPECT_EQ(**bare, testing::bare_game(4));
  for (std::uint64_t missing : {5ull, 99ull, 0xFFFFFFFFFFFFFFFFull}) {  // deleted, unknown, beyond BIGINT
    auto none = get_game_by_id(*engine_, missing);
    ASSERT_TRUE(none) << missing << ": " << none.error().display();
    EXPECT_FALSE(none->has_value()) << missing;
  }
}

TEST_F(GameLoads, ByIdsInChunks) {
  auto none = get_games_by_ids(*engine_, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Holds a repeated id (1), a deleted one (5) and an unknown one (42); the last two yield no row
  // and no error.
  const std::uint64_t ids[] = {3, 1, 5, 42, 2, 4, 1};
  struct Case {
    std::size_t chunk;
    std::vector<std::uint64_t> expected;  // sorted ids of the result
  } cases[] = {
      {0, {1, 2, 3, 4}},          // one chunk of 1000: the repeated 1 gives one row
      {2, {1, 1, 2, 3, 4}},       // 1 in two chunks gives two rows
      {1, {1, 1, 2, 3, 4}},
  };
  // With chunk 2 the ids split into {3, 1}, {5, 42}, {2, 4} and {1}, so duplicates merge only
  // within a chunk.
  for (const auto& c : cases) {
    auto games = get_games_by_ids(*engine_, ids, c.chunk);
    ASSERT_TRUE(games) << games.error().display();
    std::vector<std::uint64_t> got;
    for (const auto& g : *games) got.push_back(g.game_id);
    // Sorted before comparing, so the test does not depend on the order in which rows are
    // returned.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected) << c.chunk;
  }
}

TEST(GameLoadsLargeIds, IdsAboveTheSignedRangeAreFound) {
  TempDir dir;
  // This is 2^63 + 5, which would turn negative as a signed 64-bit number; both the single and the
  // batch lookup must still match it.
  const std::uint64_t big = 0x8000000000000005ull;
  auto delta = DeltaWriter::create(dir.path(), 0);
  ASSERT_TRUE(delta);
  ASSERT_TRUE(delta->write_game(testing::sample_game(big), testing::sample_positions(big, 1)));
  auto engine = DuckDbEngine::create(dir.path(), 256);
  ASSERT_TRUE(engine);
  auto game = get_game_by_id(*engine, big);
  ASSERT_TRUE(game && game->has_value());
  EXPECT_EQ((*game)->game_id, big);
  const std::uint64_t ids[] = {big};
  auto games = get_games_by_ids(*engine, ids);
  ASSERT_TRUE(games);
  ASSERT_EQ(games->size(), 1u);
}

TEST(PositionHitRows, DecodeTable) {
  // The expected numbers are unused when an error is given. The game id takes a HugeInt by its low
  // half, but the move number refuses one; other integers are cut to 16 bits, so 70000 becomes
  // 4464 and -1 becomes 0xFFFF.
  struct Case {
    SqlRow row;
    std::uint64_t game_id;
    std::uint16_t move_number;
    std::string error;
  } cases[] = {
      {{ubig(7), SqlValue::make_unsigned(Kind::USmallInt, 12)}, 7, 12, ""},
      {{sint(Kind::BigInt, 9), sint(Kind::Int, 70000)}, 9, 4464, ""},
      {{sint(Kind::Int, -1), sint(Kind::TinyInt, -1)}, 0xFFFFFFFFFFFFFFFFull, 0xFFFF, ""},
      {{SqlValue::huge(3, 1), SqlValue::make_unsigned(Kind::UTinyInt, 200)}, 3, 200, ""},
      {{ubig(1)}, 0, 0, "Expected 2 columns in position row, got 1"},
      {{text("x"), ubig(1)}, 0, 0, "Expected integer value, got Text(\"x\")"},
      {{ubig(1), SqlValue::huge(1, 0)}, 0, 0, "Expected small integer value, got HugeInt(high 0, low 1)"},
      {{ubig(1), SqlValue::null()}, 0, 0, "Expected small integer value, got Null"},
  };
  for (const auto& c : cases) {
    auto hit = decode_position_hit_row(c.row);
    if (c.error.empty()) {
      ASSERT_TRUE(hit) << hit.error().text;
      EXPECT_EQ(hit->game_id, c.game_id);
      EXPECT_EQ(hit->move_number, c.move_number);
    } else {
      ASSERT_FALSE(hit);
      EXPECT_EQ(hit.error().text, c.error);
    }
  }
}

}  // namespace
}  // namespace morvex::database
