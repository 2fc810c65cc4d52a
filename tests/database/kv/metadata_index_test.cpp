/*
 * Checks which game ids a metadata index returns for a query, and that a game can be taken out and
 * put back under the same id. Games go in through add_game as an id plus metadata, a MetadataQuery
 * carries the optional criteria, and search returns ids that are compared as ordered vectors. The
 * fixture tests share four games set up afresh for each test, while the date test fills its own
 * index with dates alone. That test also puts every query to the static matches, so that the
 * indexed answer and the game-by-game answer must agree.
 */
#include <gtest/gtest.h>

#include "database/kv/metadata_index.h"
#include "kv_fixture.h"

namespace morvex::database::kv {
namespace {

using testing::date;

// The optional arguments let a game lack an event, ECO code, date or rating, which the range and
// event cases below depend on.
game::GameMetadata meta(std::string white, std::string black, std::optional<std::string> event,
                        std::optional<std::string> eco, std::optional<game::CalendarDate> day,
                        std::optional<std::uint16_t> white_elo, std::optional<std::uint16_t> black_elo,
                        game::GameResult result) {
  game::GameMetadata m;
  m.white = std::move(white);
  m.black = std::move(black);
  m.event = std::move(event);
  m.eco = std::move(eco);
  m.date = day;
  m.white_elo = white_elo;
  m.black_elo = black_elo;
  m.result = result;
  return m;
}

// GoogleTest builds a new fixture object for each test, so removing game 2 in one test cannot
// change what another finds.
class MetadataIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using R = game::GameResult;
    index.add_game(1, meta("Carlsen, Magnus", "Ding, Liren", "World Championship", "C88", date(2023, 4, 9), 2853, 2788,
                           R::Draw));
    index.add_game(2, meta("Nepomniachtchi, Ian", "Carlsen, Magnus", "Tata Steel", "B90", date(2021, 1, 20), 2784,
                           2862, R::BlackWins));
    // Game 3 has one name on both sides and no event, ECO code, date or black rating, so it must
    // stay out of searches on those four.
    index.add_game(3, meta("Ding, Liren", "Ding, Liren", std::nullopt, std::nullopt, std::nullopt, 2500, std::nullopt,
                           R::WhiteWins));
    // Game 4 shares its day with game 2 and its white rating with game 3, so single-value ranges
    // have two hits to return.
    index.add_game(4, meta("Émile", "Zoë", "Café Open", "A00", date(2021, 1, 20), 2500, 2400, R::WhiteWins));
  }
  MetadataIndex index;
};

TEST_F(MetadataIndexTest, QueriesMatchTheirCriteriaAndIntersect) {
  using R = game::GameResult;
  using Ids = std::vector<std::uint64_t>;
  struct Case {
    const char* name;
    MetadataQuery query;
    Ids expected;
  };
  // Starts from an empty query and lets the callback set fields, so criteria a case does not
  // mention stay unset.
  auto q = [](auto f) {
    MetadataQuery query;
    f(query);
    return query;
  };
  // An unset criterion differs from an empty text: a query with nothing set finds no game, while
  // player "" finds all four.
  const std::vector<Case> cases = {
      {"no criterion matches nothing", MetadataQuery{}, {}},
      {"lower-case prefix finds both colours", q([](auto& m) { m.player = "carlsen"; }), {1, 2}},
      {"empty player lists every game once", q([](auto& m) { m.player = ""; }), {1, 2, 3, 4}},
      {"same name on both sides is one id", q([](auto& m) { m.player = "DING"; }), {1, 3}},
      {"non-ASCII letters fold too", q([](auto& m) { m.player = "émile"; }), {4}},
      {"event substring, any case", q([](auto& m) { m.event = "steel"; }), {2}},
      {"accented event", q([](auto& m) { m.event = "CAFÉ"; }), {4}},
      {"eco exact", q([](auto& m) { m.eco = "B90"; }), {2}},
      {"eco differs only in case", q([](auto& m) { m.eco = "b90"; }), {}},
      {"result", q([](auto& m) { m.result = R::WhiteWins; }), {3, 4}},
      {"result with no game", q([](auto& m) { m.result = R::Unknown; }), {}},
      {"single-day range", q([](auto& m) { m.date_range = std::pair{date(2021, 1, 20), date(2021, 1, 20)}; }), {2, 4}},
      {"inclusive range", q([](auto& m) { m.date_range = std::pair{date(2021, 1, 20), date(2023, 4, 9)}; }), {1, 2, 4}},
      {"reversed range", q([](auto& m) { m.date_range = std::pair{date(2023, 4, 9), date(2021, 1, 20)}; }), {}},
      {"elo exactly", q([](auto& m) { m.white_elo_range = std::pair<std::uint16_t, std::uint16_t>{2500, 2500}; }), {3, 4}},
      {"elo reversed", q([](auto& m) { m.white_elo_range = std::pair<std::uint16_t, std::uint16_t>{2600, 2500}; }), {}},
      {"black elo ignores games without one",
       q([](auto& m) { m.black_elo_range = std::pair<std::uint16_t, std::uint16_t>{0, 65535}; }), {1, 2, 4}},
      {"intersection", q([](auto& m) {
         m.player = "carlsen";
         m.result = R::BlackWins;
       }),
       {2}},
      {"intersection with an empty criterion", q([](auto& m) {
         // The player alone gives {1, 2} and the code alone gives {4}, so nothing is left in
         // common.
         m.player = "carlsen";
         m.eco = "A00";
       }),
       {}},
      {"event criterion skips games without event", q([](auto& m) {
         // An empty event text still requires an event: {1, 2, 4} meets the player's {1, 3} in
         // game 1 alone.
         m.event = "";
         m.player = "ding";
       }),
       {1}},
  };
  for (const Case& c : cases) EXPECT_EQ(index.search(c.query), c.expected) << c.name;
}

// A partial date stands for every day of its month or year: a range holds it
// when it holds all of those days, as the columnar store's search does.
TEST(MetadataIndexDates, PartialDatesMatchRangesThatHoldAllTheirDays) {
  constexpr std::uint8_t kUnknown = game::kUnknownDatePart;
  MetadataIndex index;
  // Only the date is set, so no other field can influence the result.
  auto add = [&](std::uint64_t id, game::CalendarDate day) {
    game::GameMetadata m;
    m.date = day;
    index.add_game(id, m);
  };
  add(1, game::CalendarDate{1993, kUnknown, kUnknown});
  add(2, game::CalendarDate{1993, 5, kUnknown});
  add(3, date(1993, 5, 17));
  add(4, date(1993, 12, 31));
  add(5, date(1994, 1, 1));
  struct Case {
    game::CalendarDate from, to;
    std::vector<std::uint64_t> ids;
  };
  // From 2 May to 31 December, game 2 drops out because 1 May is outside, and game 1 because
  // January to April are too. Ending on 30 December loses games 1 and 4 but keeps game 2, since
  // all of May is inside.
  const Case cases[] = {
      {date(1993, 1, 1), date(1993, 12, 31), {1, 2, 3, 4}},
      {date(1993, 5, 1), date(1993, 5, 31), {2, 3}},
      {date(1993, 5, 2), date(1993, 12, 31), {3, 4}},
      {date(1993, 1, 1), date(1993, 12, 30), {2, 3}},
      {date(1992, 1, 1), date(1994, 1, 1), {1, 2, 3, 4, 5}},
      {date(1993, 12, 31), date(1994, 6, 1), {4, 5}},
  };
  for (const Case& c : cases) {
    MetadataQuery query;
    query.date_range = std::pair{c.from, c.to};
    EXPECT_EQ(index.search(query), c.ids) << game::format_calendar_date(c.from, '.') << " to "
                                          << game::format_calendar_date(c.to, '.');
    std::vector<std::uint64_t> one_by_one;
    // Ids run upwards so that the collected list has the order of the expected one. The dates here
    // must mirror those added above, or the two answers would be about different games.
    for (std::uint64_t id = 1; id <= 5; ++id) {
      game::GameMetadata m;
      m.date = id == 1 ? game::CalendarDate{1993, kUnknown, kUnknown}
               : id == 2 ? game::CalendarDate{1993, 5, kUnknown}
               : id == 3 ? date(1993, 5, 17)
               : id == 4 ? date(1993, 12, 31)
                         : date(1994, 1, 1);
      if (MetadataIndex::matches(query, m)) one_by_one.push_back(id);
    }
    EXPECT_EQ(one_by_one, c.ids);
  }
  // Sorted as the texts sort: an unknown part after the known ones.
  EXPECT_TRUE(game::date_before(date(1993, 12, 31), game::CalendarDate{1993, kUnknown, kUnknown}));
  EXPECT_TRUE(game::date_before(date(1993, 5, 31), game::CalendarDate{1993, 5, kUnknown}));
  EXPECT_TRUE(game::date_before(game::CalendarDate{1993, kUnknown, kUnknown}, date(1994, 1, 1)));
}

TEST_F(MetadataIndexTest, RemovingWithTheStoredMetadataForgetsTheGame) {
  // remove_game takes the metadata beside the id, so this repeats field by field what SetUp added
  // as game 2.
  game::GameMetadata old = meta("Nepomniachtchi, Ian", "Carlsen, Magnus", "Tata Steel", "B90", date(2021, 1, 20), 2784,
                                2862, game::GameResult::BlackWins);
  index.remove_game(2, old);
  // Only the event differs in the copy, so the searches below separate what must change from what
  // must stay.
  game::GameMetadata changed = old;
  changed.event = "Norway Chess";
  index.add_game(2, changed);
  MetadataQuery by_old;
  by_old.event = "tata";
  EXPECT_TRUE(index.search(by_old).empty());
  MetadataQuery by_new;
  by_new.event = "norway";
  EXPECT_EQ(index.search(by_new), (std::vector<std::uint64_t>{2}));
  MetadataQuery by_player;
  by_player.player = "carlsen";
  // Game 2 must be found again by its unchanged black player, and listed once despite having been
  // added twice.
  EXPECT_EQ(index.search(by_player), (std::vector<std::uint64_t>{1, 2}));
}

}  // namespace
}  // namespace morvex::database::kv
