// Game search: the WHERE and ORDER BY texts, and what they match over a
// small store.

#include "database/scalable/search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "database/scalable/scalable_database.h"
#include "database/scalable/store_builder.h"
#include "database/scalable/store_fixture.h"

namespace morvex::database {
namespace {

using testing::TempDir;

// One row of the table test: the two filters and the exact text they must give. The name is
// printed when a case fails.
struct WhereCase {
  const char* name;
  SearchFilter filter;
  std::optional<OpeningFilter> opening;
  std::string expected;
};

// Compares whole texts, so the order of the conditions, the spacing and the quoting are all fixed
// here. A change in the builder that keeps the meaning but alters the text fails this test.
TEST(SearchSql, WhereClauseTexts) {
  SearchFilter quote;
  quote.player = "O'Brien";
  SearchFilter ids_empty;
  SearchFilter ids;
  ids.game_ids = {3, 7, 9};
  // The result is set before the ECO code on purpose: the order of the conditions comes from the
  // builder and not from the order of assignment.
  SearchFilter eco_result;
  eco_result.result = "1-0";
  eco_result.eco = "B90";
  SearchFilter all;
  all.player = "Carl";
  all.white = "Ma";
  all.black = "Na_";
  all.min_elo = 2000;
  all.max_elo = 2900;
  all.date_from = "2000.01.01";
  all.date_to = "2020.12.31";
  all.event = "%Open";
  all.eco = "C";
  all.result = "*";
  all.game_ids = {1};
  // An empty string is not the same as an unset field. It gives ILIKE '%', which accepts any name
  // that is present but drops rows where the column is NULL.
  SearchFilter empty_text;
  empty_text.white = "";
  // A side of White or Black also accepts games marked 'Both', while the side Both accepts only
  // those.
  OpeningFilter both;
  both.side = RepertoireSide::Both;
  OpeningFilter named;
  named.opening = "Sicil'ian";
  named.variation = "Najdorf";
  named.side = RepertoireSide::White;
  OpeningFilter black_side;
  black_side.side = RepertoireSide::Black;

  const WhereCase cases[] = {
      {"nothing", {}, std::nullopt, ""},
      {"quote doubled in both literals", quote, std::nullopt,
       " WHERE (regexp_matches(white, '(?i)O''Brien') OR regexp_matches(black, '(?i)O''Brien'))"},
      {"empty id list", ids_empty, std::nullopt, ""},
      {"ids without spaces", ids, std::nullopt, " WHERE game_id IN (3,7,9)"},
      {"eco before result", eco_result, std::nullopt, " WHERE eco = 'B90' AND result = '1-0'"},
      {"every field in order", all, std::nullopt,
       " WHERE (regexp_matches(white, '(?i)Carl') OR regexp_matches(black, '(?i)Carl')) AND white ILIKE 'Ma%' AND "
       "black ILIKE 'Na_%' AND (white_elo >= 2000 OR black_elo >= 2000) AND (white_elo <= 2900 OR black_elo <= "
       "2900) AND (date IS NULL OR replace(replace(date, '?\?.?\?', '01.01'), '?\?', '01') >= '2000.01.01') AND "
       "(date IS NULL OR replace(replace(date, '?\?.?\?', '12.31'), '?\?', '31') <= '2020.12.31') AND event ILIKE "
       "'%Open%' AND eco = 'C' AND result = '*' AND game_id IN (1)"},
      {"empty text still filters", empty_text, std::nullopt, " WHERE white ILIKE '%'"},
      {"side Both alone", {}, both, " WHERE round = 'Both'"},
      {"empty opening filter", {}, OpeningFilter{}, ""},
      {"opening after base", eco_result, named,
       " WHERE eco = 'B90' AND result = '1-0' AND json_extract_string(opening_tags, '$.Opening') ILIKE "
       "'%Sicil''ian%' AND json_extract_string(opening_tags, '$.Variation') ILIKE '%Najdorf%' AND round IN "
       "('White', 'Both')"},
      {"side Black", {}, black_side, " WHERE round IN ('Black', 'Both')"},
  };
  for (const WhereCase& c : cases) {
    EXPECT_EQ(build_where_clause(c.filter, c.opening), c.expected) << c.name;
  }
}

// Only the sort by moves carries the id as a tie-breaker here; the other columns get it from
// build_page_order_by.
TEST(SearchSql, OrderByTexts) {
  EXPECT_EQ(build_order_by(std::nullopt), "");
  EXPECT_EQ(build_order_by(SortSpec{SortColumn::Moves, SortDirection::Descending}),
            "\n ORDER BY moves DESC, game_id ASC");
  EXPECT_EQ(build_order_by(SortSpec{SortColumn::White, SortDirection::Ascending}), "\n ORDER BY white ASC");
  const std::pair<SortColumn, const char*> names[] = {
      {SortColumn::Date, "date"},     {SortColumn::White, "white"},         {SortColumn::Black, "black"},
      {SortColumn::WhiteElo, "white_elo"}, {SortColumn::BlackElo, "black_elo"}, {SortColumn::Event, "event"},
      {SortColumn::Eco, "eco"},       {SortColumn::Result, "result"},       {SortColumn::Moves, "moves"},
  };
  for (auto [column, name] : names) EXPECT_EQ(sort_column_name(column), name);
  // sql_quote doubles the quotes inside the text but does not put quotes around it, so the caller
  // has to write the enclosing pair.
  EXPECT_EQ(sql_quote("it's 'x'"), "it''s ''x''");
}

// Takes most columns as optionals, where nullopt leaves the field unset, so that a game can lack
// ratings, date, event or opening. Every game gets a comment text, which gives the page test
// something that a search must leave out.
GameRow fixture_game(std::uint64_t id, std::string white, std::string black, std::optional<std::uint16_t> white_elo,
                     std::optional<std::uint16_t> black_elo, std::optional<std::string> date,
                     std::optional<std::string> event, std::optional<std::string> eco, std::string result,
                     std::optional<std::string> round, std::optional<std::string> opening_tags, std::string moves) {
  GameRow g = testing::game_with(id, std::move(white), std::move(black), std::move(moves), std::move(result));
  g.white_elo = white_elo;
  g.black_elo = black_elo;
  g.date = std::move(date);
  g.event = std::move(event);
  g.eco = std::move(eco);
  g.round = std::move(round);
  g.opening_tags = std::move(opening_tags);
  g.comments = R"([{"move_number":1,"text":"not in searches"}])";
  return g;
}

// One store of five games serves the whole suite. The expected ids in the tests below are worked
// out by hand from these rows, so changing a game here means going through those lists again.
class SearchStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new TempDir;
    // Game 4 has none of its optional fields and shows how each filter treats missing values. Game
    // 3 has a date with no known part, and game 2 lacks the rating of one side.
    std::vector<GameRow> games = {
        fixture_game(1, "Carlsen, Magnus", "Nakamura, Hikaru", 2850, 2780, "2020.05.01", "Online Blitz", "B90", "1-0",
                     "White", R"({"Opening":"Sicilian","Variation":"Najdorf"})", "e4 c5 Nf3 d6"),
        fixture_game(2, "Nakamura, Hikaru", "O'Brien, Tom", 2780, std::nullopt, "2019.??.??", "Open_2019", "C65",
                     "1/2-1/2", "Black", R"({"Opening":"Ruy Lopez"})", "e4 e5 Nf3 Nc6 Bb5"),
        fixture_game(3, "Smith, Ann", "Carlsen, Magnus", 2100, 2850, "????.??.??", "Club 50% Cup", "D53", "0-1",
                     "Both", std::nullopt, "d4 d5 c4 e6 Nc3 Nf6 Bg5"),
        fixture_game(4, "abc", "xyz", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "*",
                     std::nullopt, std::nullopt, "e4"),
        fixture_game(5, "Anand", "Kramnik", 2750, 2760, "2008.10.14", "World Championship", "D52", "1/2-1/2", "White",
                     R"({"Opening":"Queen's Gambit Declined","Variation":"Semi-Slav"})", "d4 d5 c4 c6"),
    };
    testing::write_main_pair(tmp_->path(), 0, games);
    auto db = ScalableDatabase::open(tmp_->path());
    ASSERT_TRUE(db) << db.error().display();
    db_ = new ScalableDatabase(std::move(*db));
  }
  // The database is deleted before the directory that holds its files.
  static void TearDownTestSuite() {
    delete db_;
    delete tmp_;
  }

  // Returns the matches as a sorted list, so the cases can state their ids without regard to the
  // order of the page. The limit of 50 is far above the five games, so the total must equal the
  // number of rows returned.
  static std::vector<std::uint64_t> ids(const SearchFilter& filter, const std::optional<OpeningFilter>& opening = {}) {
    auto page = search_games(db_->engine(), filter, std::nullopt, 0, 50, opening);
    EXPECT_TRUE(page) << page.error().display();
    std::vector<std::uint64_t> out;
    if (!page) return out;
    for (const GameRow& row : page->rows) out.push_back(row.game_id);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(page->total_count, out.size());
    return out;
  }

  static inline TempDir* tmp_ = nullptr;
  static inline ScalableDatabase* db_ = nullptr;
};

using Ids = std::vector<std::uint64_t>;

// The player field is a regular expression searched for anywhere in either name, while white,
// black and event are ILIKE patterns with % added at the end. That is why "^naka" needs its anchor
// and "car" does not.
TEST_F(SearchStore, PlayerFiltersMatchEitherSideAndKeepTheirSyntax) {
  struct Case {
    const char* name;
    SearchFilter filter;
    Ids expected;
  };
  auto player = [](const char* p) { SearchFilter f; f.player = p; return f; };
  auto white = [](const char* p) { SearchFilter f; f.white = p; return f; };
  auto black = [](const char* p) { SearchFilter f; f.black = p; return f; };
  auto event = [](const char* p) { SearchFilter f; f.event = p; return f; };
  const Case cases[] = {
      {"regex on either side, any case", player("carlsen"), {1, 3}},
      {"anchored regex", player("^naka"), {1, 2}},
      {"alternation", player("anand|smith"), {3, 5}},
      {"single quote", player("O'Brien"), {2}},
      {"prefix, any case", white("car"), {1}},
      {"prefix with a leading wildcard", white("%sen"), {1}},
      {"underscore is a wildcard", white("a_c"), {4}},
      {"black prefix with a quote", black("o'b"), {2}},
      {"event prefix with wildcard", event("%blitz"), {1}},
      {"percent in the text is a wildcard", event("Club 50% C"), {3}},
      {"absent event never matches", event(""), {1, 2, 3, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.filter), c.expected) << c.name;
}

TEST_F(SearchStore, RatingsDatesAndExactFields) {
  struct Case {
    const char* name;
    SearchFilter filter;
    Ids expected;
  };
  auto make = [](auto set) { SearchFilter f; set(f); return f; };
  // The case with both limits at 2755 needs no player of that rating: game 5 has 2760 for the
  // minimum and 2750 for the maximum, and game 3 has 2850 and 2100. A wholly unknown date reads as
  // 0101.01.01 for the lower bound and as 3112.31.31 for the upper, so game 3 fails ordinary
  // bounds on both sides. A missing date passes both, which keeps game 4 in.
  const Case cases[] = {
      {"min on either side", make([](SearchFilter& f) { f.min_elo = 2800; }), {1, 3}},
      {"max on either side; no rating never qualifies", make([](SearchFilter& f) { f.max_elo = 2200; }), {3}},
      {"min and max each on either side", make([](SearchFilter& f) { f.min_elo = 2755; f.max_elo = 2755; }), {3, 5}},
      {"lower bound: unknown parts read as 01", make([](SearchFilter& f) { f.date_from = "2019.06.01"; }), {1, 4}},
      {"lower bound at the year's first day", make([](SearchFilter& f) { f.date_from = "2019.01.01"; }), {1, 2, 4}},
      {"upper bound: unknown parts read as 31", make([](SearchFilter& f) { f.date_to = "2019.06.30"; }), {4, 5}},
      {"upper bound at the year's last day", make([](SearchFilter& f) { f.date_to = "2019.12.31"; }), {2, 4, 5}},
      {"all-unknown date passes a bound before 0101", make([](SearchFilter& f) { f.date_from = "0100"; }), {1, 2, 3, 4, 5}},
      {"eco equals", make([](SearchFilter& f) { f.eco = "B90"; }), {1}},
      {"result equals", make([](SearchFilter& f) { f.result = "1/2-1/2"; }), {2, 5}},
      {"id list", make([](SearchFilter& f) { f.game_ids = {5, 1, 99}; }), {1, 5}},
      {"pattern matching no one", make([](SearchFilter& f) { f.player = "zzz"; }), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.filter), c.expected) << c.name;
}

TEST_F(SearchStore, OpeningFilterReadsTheJsonAndTheSide) {
  struct Case {
    const char* name;
    OpeningFilter opening;
    Ids expected;
  };
  auto make = [](auto set) { OpeningFilter f; set(f); return f; };
  // An empty opening name gives the pattern '%%', which still needs the JSON to hold an opening,
  // so games 3 and 4 drop out. Game 3 is marked 'Both' and therefore appears under each of the
  // three sides.
  const Case cases[] = {
      {"opening contains", make([](OpeningFilter& f) { f.opening = "sicil"; }), {1}},
      {"variation contains", make([](OpeningFilter& f) { f.variation = "slav"; }), {5}},
      {"quote inside the name", make([](OpeningFilter& f) { f.opening = "queen's"; }), {5}},
      {"any opening name", make([](OpeningFilter& f) { f.opening = ""; }), {1, 2, 5}},
      {"opening and side", make([](OpeningFilter& f) { f.opening = "gambit"; f.side = RepertoireSide::White; }), {5}},
      {"side White", make([](OpeningFilter& f) { f.side = RepertoireSide::White; }), {1, 3, 5}},
      {"side Black", make([](OpeningFilter& f) { f.side = RepertoireSide::Black; }), {2, 3}},
      {"side Both", make([](OpeningFilter& f) { f.side = RepertoireSide::Both; }), {3}},
      {"nothing set", OpeningFilter{}, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids({}, c.opening), c.expected) << c.name;
}

TEST_F(SearchStore, PagesColumnsAndOrder) {
  // Without an opening filter: twelve columns, no annotations, no opening.
  auto page = search_games(db_->engine(), {}, SortSpec{SortColumn::White, SortDirection::Ascending}, 1, 2);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total_count, 5u);
  EXPECT_EQ(page->offset, 1u);
  EXPECT_EQ(page->limit, 2u);
  ASSERT_EQ(page->rows.size(), 2u);
  // Text sorts by character code, so capitals come before small letters and "abc" stands last.
  // With offset 1 only "Anand" is skipped.
  EXPECT_EQ(page->rows[0].white, "Carlsen, Magnus");  // after "Anand"
  EXPECT_EQ(page->rows[1].white, "Nakamura, Hikaru");
  EXPECT_FALSE(page->rows[0].comments);
  EXPECT_FALSE(page->rows[0].opening_tags);

  // With one: opening_tags filled, annotations still left out.
  auto with_opening = search_games(db_->engine(), {}, SortSpec{SortColumn::Moves, SortDirection::Descending}, 0, 10,
                                   OpeningFilter{});
  ASSERT_TRUE(with_opening);
  // An opening filter with no field set adds no condition, so all five games remain. Passing it at
  // all is what brings the opening column into the rows.
  ASSERT_EQ(with_opening->rows.size(), 5u);
  EXPECT_EQ(with_opening->rows.front().moves, "e4 e5 Nf3 Nc6 Bb5");
  EXPECT_EQ(with_opening->rows.back().moves, "d4 d5 c4 c6");
  EXPECT_EQ(with_opening->rows.front().opening_tags, R"({"Opening":"Ruy Lopez"})");
  EXPECT_FALSE(with_opening->rows.front().comments);

  // Past the end: no rows, the count stays; nothing matching: count 0.
  auto past = search_games(db_->engine(), {}, std::nullopt, 10, 50);
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->rows.empty());
  EXPECT_EQ(past->total_count, 5u);
  SearchFilter none;
  none.result = "2-0";
  auto empty = search_games(db_->engine(), none, std::nullopt, 7, 3);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->total_count, 0u);
  // Offset and limit are handed back as they were asked for, even when nothing matched.
  EXPECT_EQ(empty->offset, 7u);
  EXPECT_EQ(empty->limit, 3u);

  // An invalid pattern fails the count and reports it.
  SearchFilter bad;
  // The opening parenthesis is never closed, so the text is not a valid regular expression.
  bad.player = "(";
  auto failed = search_games(db_->engine(), bad, std::nullopt, 0, 50);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::DuckDb);
  // The pattern may be rejected while the statement is prepared or only when it runs, so both
  // messages are accepted.
  EXPECT_TRUE(failed.error().text.starts_with("Count query failed: ") ||
              failed.error().text.starts_with("Failed to prepare count query: "))
      << failed.error().text;
}

TEST_F(SearchStore, FilterTextCannotChangeTheStatement) {
  // Texts that would end the literal early if quotes were not doubled.
  const char* hostile[] = {"x') OR 1=1 --", "'; DROP VIEW games; --", "\\'", "''"};
  // Each text is tried in a pattern and in an equality, the two ways a literal is used. With its
  // quotes doubled, the first one stays a single literal, 'x'') OR 1=1 --%', and is compared with
  // the names like any other text, so no game matches.
  for (const char* text : hostile) {
    SearchFilter f;
    f.white = text;
    EXPECT_EQ(ids(f), Ids{}) << text;
    SearchFilter g;
    g.eco = text;
    EXPECT_EQ(ids(g), Ids{}) << text;
  }
  EXPECT_EQ(ids({}).size(), 5u);  // the view is still there
}

}  // namespace
}  // namespace morvex::database
