// The program's copy of the header table answers a search exactly as the
// table's SQL does: the same games, in id order, and the same count, for
// every filter it takes, after adds and deletes too; filters it cannot match
// byte for byte go to SQL. A page of headers holds the table's rows.

#include "database/scalable/header_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/scalable/game_rows.h"
#include "database/scalable/scalable_database.h"
#include "database/scalable/search.h"
#include "database/scalable/store_builder.h"
#include "database/scalable/store_fixture.h"

namespace morvex::database {
namespace {

using testing::game_with;
using testing::rows_of;
using testing::TempDir;

// Headers chosen for the edges of each test: cases, accents, quotes and
// LIKE wildcards in names, NULL Elos, events, sites and rounds, unknown date
// parts, dates without day or of odd form.
std::vector<GameRow> varied_games() {
  const char* whites[] = {"Kasparov, Garry", "kasparov, g", "Karpov, Anatoly", "Carlsen, Magnus",
                          "Åkesson, Ralf",   "O'Kelly, Alberic", "Ding Liren",   "Anand, Viswanathan",
                          "Sub_Zero, A",     "100% Club"};
  const char* blacks[] = {"Carlsen, Magnus", "Short, Nigel", "Kasparov, Garry", "Ølund, Ole", "Topalov, Veselin"};
  const std::optional<std::string> events[] = {std::nullopt, "Olympiad", "Chess Olympiad 1990", "Wijk aan Zee",
                                               "OLYMPIAD Open", "Cup 100%"};
  const std::optional<std::string> dates[] = {std::nullopt, "1990.??.??", "2000.01.01", "2009.12.31", "2005.06.??",
                                              "????.??.??", "1999.12.31", "2010.01.01", "2005", "2000.??.15"};
  const std::optional<std::string> ecos[] = {std::nullopt, "B90", "B9", "C42", "B90"};
  const char* results[] = {"1-0", "0-1", "1/2-1/2", "*"};
  const std::optional<std::string> sites[] = {std::nullopt, "Moscow URS", "moscow urs", "Wijk aan Zee NED", ""};
  const std::optional<std::string> rounds[] = {std::nullopt, "1", "2.3", "?"};
  std::vector<GameRow> games;
  for (std::uint64_t id = 1; id <= 240; ++id) {
    GameRow g = game_with(id, whites[id % std::size(whites)], blacks[id % std::size(blacks)], "e4 e5",
                          results[id % std::size(results)]);
    if (id % 7 != 0) g.white_elo = static_cast<std::uint16_t>(2400 + (id * 37) % 450);
    if (id % 5 != 0) g.black_elo = static_cast<std::uint16_t>(2450 + (id * 53) % 400);
    g.event = events[id % std::size(events)];
    g.date = dates[id % std::size(dates)];
    g.eco = ecos[id % std::size(ecos)];
    g.site = sites[id % std::size(sites)];
    g.round = rounds[id % std::size(rounds)];
    games.push_back(std::move(g));
  }
  return games;
}

struct Case {
  const char* name;
  SearchFilter filter;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  auto add = [&](const char* name, auto set) {
    SearchFilter f;
    set(f);
    out.push_back({name, std::move(f)});
  };
  add("everything", [](SearchFilter&) {});
  add("white prefix", [](SearchFilter& f) { f.white = "Kas"; });
  add("white prefix, other case", [](SearchFilter& f) { f.white = "KASPAROV"; });
  add("white wildcard inside", [](SearchFilter& f) { f.white = "K%v"; });
  add("white substring", [](SearchFilter& f) { f.white = "%Carlsen"; });
  add("white empty", [](SearchFilter& f) { f.white = ""; });
  add("white exact name", [](SearchFilter& f) { f.white = "Ding Liren"; });
  add("white quote", [](SearchFilter& f) { f.white = "O'K"; });
  add("white percent sign", [](SearchFilter& f) { f.white = "100%"; });
  add("white no match", [](SearchFilter& f) { f.white = "Zz"; });
  add("black substring", [](SearchFilter& f) { f.black = "%sson, R"; });
  add("both players", [](SearchFilter& f) {
    f.white = "Kasparov";
    f.black = "%Carlsen";
  });
  add("min elo", [](SearchFilter& f) { f.min_elo = 2700; });
  add("max elo", [](SearchFilter& f) { f.max_elo = 2500; });
  add("elo band", [](SearchFilter& f) {
    f.min_elo = 2600;
    f.max_elo = 2700;
  });
  add("date from", [](SearchFilter& f) { f.date_from = "2000.01.01"; });
  add("date to", [](SearchFilter& f) { f.date_to = "2009.12.31"; });
  add("decade", [](SearchFilter& f) {
    f.date_from = "2000.01.01";
    f.date_to = "2009.12.31";
  });
  add("date mid-month", [](SearchFilter& f) { f.date_from = "2005.06.15"; });
  add("date year only", [](SearchFilter& f) { f.date_to = "2005"; });
  add("event substring", [](SearchFilter& f) { f.event = "%Olympiad"; });
  add("event prefix", [](SearchFilter& f) { f.event = "olympiad"; });
  add("event percent sign", [](SearchFilter& f) { f.event = "Cup 100%"; });
  add("eco", [](SearchFilter& f) { f.eco = "B90"; });
  add("eco no prefix match", [](SearchFilter& f) { f.eco = "B9"; });
  add("result", [](SearchFilter& f) { f.result = "1/2-1/2"; });
  add("ids", [](SearchFilter& f) { f.game_ids = {240, 3, 5, 999, 3}; });
  add("ids and eco", [](SearchFilter& f) {
    f.game_ids = {1, 4, 9, 14, 19, 24, 29, 34, 200, 239};
    f.eco = "B90";
  });
  add("player", [](SearchFilter& f) { f.player = "Kasparov"; });
  add("player, other case, either colour", [](SearchFilter& f) { f.player = "CARLSEN"; });
  add("player inside the name", [](SearchFilter& f) { f.player = "sson, r"; });
  add("player with comma and quote", [](SearchFilter& f) { f.player = "O'Kelly, A"; });
  add("player empty", [](SearchFilter& f) { f.player = ""; });
  add("player and date", [](SearchFilter& f) {
    f.player = "kasparov";
    f.date_from = "2000.01.01";
  });
  add("elo and eco", [](SearchFilter& f) {
    f.min_elo = 2700;
    f.eco = "B90";
  });
  add("everything at once", [](SearchFilter& f) {
    f.white = "%a";
    f.min_elo = 2500;
    f.date_from = "1990.01.01";
    f.event = "%";
    f.result = "1-0";
  });
  return out;
}

// The matches by the header table's SQL, in id order or in the order of
// `sort`.
std::vector<std::uint64_t> sql_matches(DuckDbEngine& engine, const SearchFilter& filter,
                                       const std::optional<SortSpec>& sort = std::nullopt) {
  auto rows = engine.query_rows("SELECT game_id FROM " + std::string(kHeaderTable) +
                                build_header_where_clause(filter, std::nullopt) + build_page_order_by(sort));
  EXPECT_TRUE(rows) << (rows ? "" : rows.error().display());
  std::vector<std::uint64_t> ids;
  if (rows) {
    for (const auto& row : *rows) ids.push_back(row[0].u);
  }
  return ids;
}

void expect_same_as_sql(ScalableDatabase& db) {
  DuckDbEngine& engine = db.engine();
  const HeaderIndex* index = engine.header_index();
  ASSERT_NE(index, nullptr);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(HeaderIndex::answers(c.filter));
    const std::vector<std::uint64_t> expected = sql_matches(engine, c.filter);
    HeaderIndex::Page all = index->search(c.filter, 0, 1'000);
    EXPECT_EQ(all.ids, expected);
    EXPECT_EQ(all.total_count, expected.size());
    // A middle page and a page past the end keep the count.
    HeaderIndex::Page middle = index->search(c.filter, 3, 4);
    std::vector<std::uint64_t> expected_middle;
    for (std::size_t i = 3; i < expected.size() && i < 7; ++i) expected_middle.push_back(expected[i]);
    EXPECT_EQ(middle.ids, expected_middle);
    EXPECT_EQ(middle.total_count, expected.size());
    HeaderIndex::Page past = index->search(c.filter, 10'000, 50);
    EXPECT_TRUE(past.ids.empty());
    EXPECT_EQ(past.total_count, expected.size());
  }
}

TEST(HeaderIndex, AnswersAsTheHeaderTableDoes) {
  TempDir dir;
  testing::write_main_pair(dir.path(), 0, varied_games());
  auto db = ScalableDatabase::open(dir.path());
  ASSERT_TRUE(db) << db.error().display();
  expect_same_as_sql(*db);

  // After a game is added and others deleted, still the table's answer.
  GameRow added = game_with(241, "Kasparov, Garry", "Carlsen, Magnus", "d4 d5", "0-1");
  added.white_elo = 2812;
  added.date = "2004.05.??";
  added.event = "Olympiad";
  added.eco = "B90";
  auto rows = rows_of(added);
  auto stored = db->add_game(added, rows);
  ASSERT_TRUE(stored) << stored.error().display();
  ASSERT_TRUE(db->delete_game(3));
  ASSERT_TRUE(db->delete_game(120));
  ASSERT_TRUE(db->engine().headers_current());
  expect_same_as_sql(*db);
}

TEST(HeaderIndex, SearchPagesMatchTheSqlPath) {
  // The store's search through the copy gives the rows the SQL path gives
  // (a sort sends the same filter to SQL; sorting by id there is the order
  // of the unsorted page).
  TempDir dir;
  testing::write_main_pair(dir.path(), 0, varied_games());
  auto db = ScalableDatabase::open(dir.path());
  ASSERT_TRUE(db) << db.error().display();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    auto fast = db->search(c.filter, std::nullopt, 2, 25);
    ASSERT_TRUE(fast) << fast.error().display();
    const std::vector<std::uint64_t> expected = sql_matches(db->engine(), c.filter);
    EXPECT_EQ(fast->total_count, expected.size());
    ASSERT_EQ(fast->rows.size(), std::min<std::size_t>(25, expected.size() > 2 ? expected.size() - 2 : 0));
    for (std::size_t i = 0; i < fast->rows.size(); ++i) {
      EXPECT_EQ(fast->rows[i].game_id, expected[i + 2]);
      EXPECT_FALSE(fast->rows[i].moves.empty());
    }
  }
}

// The orders the copy sorts in, both ways; the varied games have equal
// keys and missing dates, Elos and ECO codes.
std::vector<SortSpec> sorts() {
  std::vector<SortSpec> out;
  for (SortColumn column : {SortColumn::Date, SortColumn::WhiteElo, SortColumn::BlackElo, SortColumn::Eco,
                            SortColumn::Result, SortColumn::White, SortColumn::Black, SortColumn::Event}) {
    for (SortDirection direction : {SortDirection::Ascending, SortDirection::Descending}) {
      out.push_back({column, direction});
    }
  }
  return out;
}

TEST(HeaderIndex, SortedPagesInTheSqlOrder) {
  TempDir dir;
  testing::write_main_pair(dir.path(), 0, varied_games());
  auto db = ScalableDatabase::open(dir.path());
  ASSERT_TRUE(db) << db.error().display();
  DuckDbEngine& engine = db->engine();
  for (const SortSpec& sort : sorts()) {
    // Names and events sort as written, by their order read on demand.
    const HeaderIndex* index = engine.header_index_for(sort);
    ASSERT_NE(index, nullptr);
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.name) + ", sorted by " + std::string(sort_column_name(sort.column)) +
                   (sort.direction == SortDirection::Descending ? " descending" : " ascending"));
      ASSERT_TRUE(index->answers(c.filter, sort));
      const std::vector<std::uint64_t> expected = sql_matches(engine, c.filter, sort);
      HeaderIndex::Page all = index->search(c.filter, sort, 0, 1'000);
      EXPECT_EQ(all.ids, expected);
      EXPECT_EQ(all.total_count, expected.size());
      HeaderIndex::Page middle = index->search(c.filter, sort, 5, 7);
      const std::vector<std::uint64_t> expected_middle(
          expected.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, expected.size())),
          expected.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(12, expected.size())));
      EXPECT_EQ(middle.ids, expected_middle);
      EXPECT_EQ(middle.total_count, expected.size());
    }
  }
  // The store's search takes the same page through the copy.
  SearchFilter kasparov;
  kasparov.player = "kasparov";
  const SortSpec newest{SortColumn::Date, SortDirection::Descending};
  auto page = db->search(kasparov, newest, 10, 20);
  ASSERT_TRUE(page) << page.error().display();
  const std::vector<std::uint64_t> expected = sql_matches(engine, kasparov, newest);
  EXPECT_EQ(page->total_count, expected.size());
  ASSERT_EQ(page->rows.size(), 20u);
  for (std::size_t i = 0; i < page->rows.size(); ++i) EXPECT_EQ(page->rows[i].game_id, expected[i + 10]);
}

TEST(HeaderIndex, PlayerNamesFoldedApartGoToSql) {
  // "İ" lower-cases to "i" but the case-insensitive expression does not
  // match "i" to it; "ſ" is the other way round. With such a name stored a
  // player search is SQL's.
  std::vector<GameRow> games = varied_games();
  games[10].white = "\xC4\xB0nan, Ali";
  games[11].black = "Ka\xC5\xBFparov, Garry";
  TempDir dir;
  testing::write_main_pair(dir.path(), 0, games);
  auto db = ScalableDatabase::open(dir.path());
  ASSERT_TRUE(db) << db.error().display();
  const HeaderIndex* index = db->engine().header_index();
  ASSERT_NE(index, nullptr);
  for (const char* player : {"inan", "kasparov"}) {
    SCOPED_TRACE(player);
    SearchFilter filter;
    filter.player = player;
    EXPECT_FALSE(index->answers(filter, std::nullopt));
    auto page = db->search(filter, std::nullopt, 0, 500);
    ASSERT_TRUE(page) << page.error().display();
    const std::vector<std::uint64_t> expected = sql_matches(db->engine(), filter);
    ASSERT_EQ(page->rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(page->rows[i].game_id, expected[i]);
  }
  // Filters without a player are still answered.
  SearchFilter eco;
  eco.eco = "B90";
  EXPECT_TRUE(index->answers(eco, SortSpec{SortColumn::Date, SortDirection::Descending}));
}

TEST(HeaderIndex, PatternsItCannotMatchExactlyGoToSql) {
  struct Refused {
    const char* name;
    SearchFilter filter;
  };
  SearchFilter underscore;
  underscore.white = "K_sparov";
  SearchFilter accent;
  accent.white = "Åkesson";
  SearchFilter backslash;
  backslash.event = "Cup\\";
  SearchFilter player;
  player.player = "Kasp.*";
  SearchFilter player_accent;
  player_accent.player = "\xC3\x85kesson";
  for (const auto& [name, filter] : {Refused{"underscore", underscore}, Refused{"accent", accent},
                                     Refused{"backslash", backslash}, Refused{"player pattern", player},
                                     Refused{"player with an accent", player_accent}}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(HeaderIndex::answers(filter));
  }
  // Such a search still finds its games, through SQL.
  TempDir dir;
  testing::write_main_pair(dir.path(), 0, varied_games());
  auto db = ScalableDatabase::open(dir.path());
  ASSERT_TRUE(db) << db.error().display();
  auto page = db->search(accent, std::nullopt, 0, 50);
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->total_count, sql_matches(db->engine(), accent).size());
  EXPECT_GT(page->total_count, 0u);
}

// The rows of a page of headers as the header table's SQL reads them.
std::vector<GameRow> sql_header_rows(DuckDbEngine& engine, const SearchFilter& filter,
                                     const std::optional<SortSpec>& sort, std::uint64_t offset, std::uint64_t limit) {
  auto rows = engine.query_rows(std::string("SELECT ") + kSearchHeaderColumns + " FROM " + kHeaderTable +
                                build_header_where_clause(filter, std::nullopt) + build_page_order_by(sort) +
                                " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset));
  EXPECT_TRUE(rows) << (rows ? "" : rows.error().display());
  std::vector<GameRow> games;
  for (const SqlRow& row : rows.value_or(std::vector<SqlRow>{})) {
    auto game = game_row_from_values(row);
    EXPECT_TRUE(game) << (game ? "" : game.error().display());
    if (game) games.push_back(std::move(*game));
  }
  return games;
}

// Filters the copy leaves to SQL (a "_" standing for one character, an
// accent, a player expression); their pages still show the copy's rows.
std::vector<Case> refused_cases() {
  std::vector<Case> out(3);
  out[0] = {"white underscore", {}};
  out[0].filter.white = "Sub_";
  out[1] = {"white accent", {}};
  out[1].filter.white = "Åkesson";
  out[2] = {"player expression", {}};
  out[2].filter.player = "kas.*v";
  return out;
}

void expect_header_page_as_sql(ScalableDatabase& db, const Case& c, const std::optional<SortSpec>& sort,
                               std::uint64_t offset, std::uint64_t limit) {
  SCOPED_TRACE(std::string(c.name) +
               (sort ? ", sorted by " + std::string(sort_column_name(sort->column)) +
                           (sort->direction == SortDirection::Descending ? " descending" : " ascending")
                     : std::string()) +
               ", offset " + std::to_string(offset) + ", limit " + std::to_string(limit));
  auto page = db.search(c.filter, sort, offset, limit, std::nullopt, RowContent::Headers);
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->rows, sql_header_rows(db.engine(), c.filter, sort, offset, limit));
  EXPECT_EQ(page->total_count, sql_matches(db.engine(), c.filter).size());
}

// Every filter on the first page, a middle one, one past the end and one
// of no rows; with `every_order`, a middle page of a few filters in each
// order too.
void expect_header_pages_as_sql(ScalableDatabase& db, bool every_order) {
  std::vector<Case> all = cases();
  for (Case& refused : refused_cases()) all.push_back(std::move(refused));
  for (const Case& c : all) {
    for (auto [offset, limit] : {std::pair<std::uint64_t, std::uint64_t>{0, 50}, {7, 5}, {1'000, 50}, {0, 0}}) {
      expect_header_page_as_sql(db, c, std::nullopt, offset, limit);
    }
  }
  if (!every_order) return;
  for (const SortSpec& sort : sorts()) {
    for (const Case& c : all) {
      const std::string_view name = c.name;
      if (name == "everything" || name == "white substring" || name == "decade" || name == "player" ||
          name == "white underscore") {
        expect_header_page_as_sql(db, c, sort, 7, 5);
      }
    }
  }
}

TEST(HeaderIndex, HeaderPagesHoldTheTableRows) {
  // The game browser's pages: every header as the table's row has it, for
  // every filter, order and page, with games added and deleted since the
  // copy was loaded (new names, events and sites, and ones it held).
  TempDir dir;
  testing::write_main_pair(dir.path(), 0, varied_games());
  auto db = ScalableDatabase::open(dir.path());
  ASSERT_TRUE(db) << db.error().display();
  expect_header_pages_as_sql(*db, true);
  ASSERT_NE(db->engine().header_index(), nullptr);

  GameRow fresh = game_with(241, "Nakamura, Hikaru", "Kasparov, Garry", "d4 d5", "1/2-1/2");
  fresh.site = "Saint Louis USA";
  fresh.round = "4";
  fresh.event = "Cup 100%";
  fresh.date = "2010.??.??";
  fresh.eco = "D30";
  fresh.black_elo = 2812;
  GameRow known = game_with(242, "Carlsen, Magnus", "O'Kelly, Alberic", "e4 c5", "0-1");
  known.site = "Moscow URS";
  known.event = "Olympiad";
  for (const GameRow& game : {fresh, known}) {
    auto rows = rows_of(game);
    auto stored = db->add_game(game, rows);
    ASSERT_TRUE(stored) << stored.error().display();
  }
  ASSERT_TRUE(db->delete_game(9));
  ASSERT_TRUE(db->engine().headers_current());
  ASSERT_NE(db->engine().header_index(), nullptr);
  expect_header_pages_as_sql(*db, false);
}

TEST(HeaderIndex, ManyDistinctTextsKeepTheirRows) {
  // More distinct names and sites than the copy's first table of texts
  // holds, so that it grows while loading: each game keeps its own headers.
  std::vector<GameRow> games;
  for (std::uint64_t id = 1; id <= 3'000; ++id) {
    GameRow g = game_with(id, "Player " + std::to_string(id), "Rival " + std::to_string(id % 700), "e4", "1-0");
    g.site = "Site " + std::to_string(id % 1'500);
    if (id % 3 == 0) g.event = "Event " + std::to_string(id);
    games.push_back(std::move(g));
  }
  TempDir dir;
  testing::write_main_pair(dir.path(), 0, games);
  auto db = ScalableDatabase::open(dir.path());
  ASSERT_TRUE(db) << db.error().display();
  SearchFilter player;
  player.white = "Player 2999";
  auto page = db->search(player, std::nullopt, 0, 50, std::nullopt, RowContent::Headers);
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->rows, sql_header_rows(db->engine(), player, std::nullopt, 0, 50));
  EXPECT_EQ(page->total_count, 1u);
  const HeaderIndex* index = db->engine().header_index();
  ASSERT_NE(index, nullptr);
  const std::vector<GameRow> every = sql_header_rows(db->engine(), {}, std::nullopt, 0, 10'000);
  ASSERT_EQ(every.size(), games.size());
  for (const GameRow& row : every) EXPECT_EQ(index->headers(row.game_id), row) << row.game_id;
  EXPECT_EQ(index->headers(3'001), std::nullopt);
}

}  // namespace
}  // namespace morvex::database
