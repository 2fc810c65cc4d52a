// Game search pages read in two steps (ids and count first, then the rows of
// those ids) over a store of many row groups, delta files and deletions:
// every page equals the plain one-query page, ties included.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/scalable/file_writers.h"
#include "database/scalable/game_rows.h"
#include "database/scalable/search.h"
#include "store_fixture.h"

namespace morvex::database {
namespace {

using testing::TempDir;

// A page order names the id even when no sort is given, whereas build_order_by gives an empty text
// in that case.
TEST(SearchPageSql, TiesAreBrokenByTheGameId) {
  EXPECT_EQ(build_page_order_by(std::nullopt), "\n ORDER BY game_id ASC");
  EXPECT_EQ(build_page_order_by(SortSpec{SortColumn::Date, SortDirection::Ascending}),
            "\n ORDER BY date ASC, game_id ASC");
  EXPECT_EQ(build_page_order_by(SortSpec{SortColumn::WhiteElo, SortDirection::Descending}),
            "\n ORDER BY white_elo DESC, game_id ASC");
  // Moves already ends with the id.
  EXPECT_EQ(build_page_order_by(SortSpec{SortColumn::Moves, SortDirection::Descending}),
            "\n ORDER BY moves DESC, game_id ASC");
}

// Each field repeats with its own period, so values, gaps and ties fall together in many
// combinations. The result depends on the id alone, which lets any game be generated again. Id 35,
// for instance, has neither rating, since it divides by both 7 and 5.
GameRow generated_game(std::uint64_t id) {
  GameRow g;
  g.game_id = id;
  g.white = "Player " + std::to_string(id % 37);
  g.black = "Rival " + std::to_string(id % 11);
  if (id % 7 != 0) g.white_elo = static_cast<std::uint16_t>(2000 + id % 900);
  if (id % 5 != 0) g.black_elo = static_cast<std::uint16_t>(2100 + id % 750);
  if (id % 13 == 0) {
    g.date = "????.??.??";
  } else if (id % 17 != 0) {
    g.date = std::to_string(1990 + id % 30) + (id % 3 == 0 ? ".??.??" : ".0" + std::to_string(1 + id % 9) + ".15");
  }
  if (id % 4 != 0) g.event = (id % 6 == 0 ? "Olympiad " : "Open ") + std::to_string(id % 5);
  if (id % 3 != 0) g.site = "Town " + std::to_string(id % 23);
  g.eco = std::string(1, static_cast<char>('A' + id % 5)) + std::to_string(10 + id % 90);
  const char* results[] = {"1-0", "0-1", "1/2-1/2", "*"};
  g.result = results[id % 4];
  g.round = id % 3 == 0 ? "White" : "Black";
  if (id % 9 == 0) g.opening_tags = R"({"Opening":"Sicilian","Variation":"Najdorf )" + std::to_string(id % 4) + "\"}";
  // Long enough that DuckDB keeps the texts out of line; repeated so moves sort with ties.
  g.moves = "e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6 " + std::to_string(id % 300);
  return g;
}

// The store is costly to write, so the tests of the suite share one directory and one engine. A
// search may load the header table into that engine, so a test that needs it unloaded must create
// its own.
class SearchPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new TempDir;
    // Two main files of several row groups each, three added games, and
    // deletions in both files and among the added games.
    for (std::uint32_t file = 0; file < 2; ++file) {
      std::vector<GameRow> games;
      // File 0 holds ids 1 to 6,000 and file 1 holds 6,001 to 12,000. The ids do not overlap, and
      // the ull suffix keeps the products in 64 bits.
      for (std::uint64_t id = 1 + file * 6'000ull; id <= (file + 1) * 6'000ull; ++id) {
        games.push_back(generated_game(id));
      }
      auto writer = MainFileWriter::create(tmp_->path(), file);
      ASSERT_TRUE(writer);
      ASSERT_TRUE(writer->write_games_batch(games));
    }
    for (std::uint32_t k = 0; k < 3; ++k) {
      auto delta = DeltaWriter::create(tmp_->path(), k);
      ASSERT_TRUE(delta);
      ASSERT_TRUE(delta->write_game(generated_game(12'001 + k), {}));
    }
    // The ids include the first and last row of file 0, neighbours on both sides of 2,048 and
    // 4,096, the 4,097th row of file 1 and one added game. Ten of the 12,003 games are deleted,
    // which leaves 11,993.
    for (std::uint64_t id : {1ull, 37ull, 2'048ull, 2'049ull, 4'096ull, 4'097ull, 6'000ull, 10'097ull, 11'999ull, 12'002ull}) {
      ASSERT_TRUE(append_deletion_at(tmp_->path(), id, 1));
    }
    // The engine is created last, when the files and deletions it has to see are all on disk.
    auto engine = DuckDbEngine::create(tmp_->path(), 512);
    ASSERT_TRUE(engine) << engine.error().display();
    engine_ = new DuckDbEngine(std::move(*engine));
  }
  // The engine goes first because it works on files inside the temporary directory. If the setup
  // stopped early, the pointers are still null and delete does nothing.
  static void TearDownTestSuite() {
    delete engine_;
    delete tmp_;
  }

  // The page as one query over whole rows, in the same order.
  static std::vector<GameRow> one_query_page(const SearchFilter& filter, const std::optional<SortSpec>& sort,
                                             std::uint64_t offset, std::uint64_t limit,
                                             const std::optional<OpeningFilter>& opening) {
    // The filter and order texts come from the same builders that the tests above and in the
    // search text suite check, so a difference from search_games points at the reading in two
    // steps.
    std::string sql = std::string("SELECT ") + (opening ? kSearchColumnsWithOpening : kSearchColumns) +
                      " FROM games" + build_where_clause(filter, opening) + build_page_order_by(sort) + " LIMIT " +
                      std::to_string(limit) + " OFFSET " + std::to_string(offset);
    auto rows = engine_->query_rows(sql);
    EXPECT_TRUE(rows) << rows.error().display();
    std::vector<GameRow> games;
    if (!rows) return games;
    for (const SqlRow& row : *rows) {
      auto game = game_row_from_values(row);
      EXPECT_TRUE(game);
      if (game) games.push_back(std::move(*game));
    }
    return games;
  }

  static inline TempDir* tmp_ = nullptr;
  static inline DuckDbEngine* engine_ = nullptr;
};

TEST_F(SearchPages, EqualTheOneQueryPageForEveryFilterSortAndOffset) {
  // Fills a default filter through a callback, so each case below sets only the fields it is
  // about.
  auto filter = [](auto set) { SearchFilter f; set(f); return f; };
  struct Case {
    const char* name;
    SearchFilter filter;
    std::optional<OpeningFilter> opening;
  };
  OpeningFilter sicilian;
  sicilian.opening = "sicil";
  // In the player pattern the $ keeps "Rival 10" from matching "Rival 1". In the id list games 1
  // and 4,097 are deleted, so three rows are left: 2 and 4,098 from the first file and 12,003 from
  // a delta file.
  const Case cases[] = {
      {"everything", {}, std::nullopt},
      {"player pattern", filter([](SearchFilter& f) { f.player = "rival (1|7)$"; }), std::nullopt},
      {"date range", filter([](SearchFilter& f) { f.date_from = "2000.01.01"; f.date_to = "2009.12.31"; }),
       std::nullopt},
      {"elo and eco", filter([](SearchFilter& f) { f.min_elo = 2800; f.eco = "B90"; }), std::nullopt},
      {"event prefix", filter([](SearchFilter& f) { f.event = "%Olympiad"; }), std::nullopt},
      {"opening filter", {}, sicilian},
      {"id list with deleted ids", filter([](SearchFilter& f) { f.game_ids = {1, 2, 4'097, 4'098, 12'003}; }),
       std::nullopt},
  };
  const std::optional<SortSpec> sorts[] = {
      std::nullopt,
      SortSpec{SortColumn::Date, SortDirection::Ascending},
      SortSpec{SortColumn::WhiteElo, SortDirection::Descending},
      SortSpec{SortColumn::Moves, SortDirection::Ascending},
  };
  // With no filter 11,993 games match, so the last window holds just three rows and tests a page
  // cut short by the end.
  const std::pair<std::uint64_t, std::uint64_t> windows[] = {{0, 50}, {4'090, 120}, {11'990, 50}};
  for (const Case& c : cases) {
    // The total depends on neither sort nor window, so one count serves all the pages of a case.
    auto count = engine_->query_count("SELECT COUNT(*) FROM games" + build_where_clause(c.filter, c.opening));
    ASSERT_TRUE(count);
    for (const auto& sort : sorts) {
      for (const auto& [offset, limit] : windows) {
        std::vector<GameRow> expected = one_query_page(c.filter, sort, offset, limit, c.opening);
        // Rows of headers are the whole rows without their move texts.
        for (const RowContent content : {RowContent::Whole, RowContent::Headers}) {
          SCOPED_TRACE(std::string(c.name) + " sort " +
                       (sort ? std::string(sort_column_name(sort->column)) : "none") + " offset " +
                       std::to_string(offset) + " limit " + std::to_string(limit) +
                       (content == RowContent::Headers ? " headers" : " whole"));
          auto page = search_games(*engine_, c.filter, sort, offset, limit, c.opening, content);
          ASSERT_TRUE(page) << page.error().display();
          EXPECT_EQ(page->total_count, static_cast<std::uint64_t>(*count));
          ASSERT_EQ(page->rows.size(), expected.size());
          // Rows are compared position by position, so a page with the right games in the wrong
          // order fails as well.
          for (std::size_t k = 0; k < expected.size(); ++k) {
            GameRow want = expected[k];
            if (content == RowContent::Headers) want.moves.clear();
            EXPECT_EQ(page->rows[k], want) << k;
          }
        }
      }
    }
  }
}

TEST_F(SearchPages, HeaderRowsComeFromTheFilesBeforeTheHeaderTableIsLoaded) {
  // A fresh engine sorting by the moves never needs the header table: its
  // rows of headers are read from the files' header columns.
  auto fresh = DuckDbEngine::create(tmp_->path(), 512);
  ASSERT_TRUE(fresh) << fresh.error().display();
  SearchFilter filter;
  // The ids lie in both main files and a delta file. Moves sort as text by their last number:
  // 12,003 ends in 3, 2 in 2, 4,098 in 198 and 9,000 in 0, which is also their descending order.
  filter.game_ids = {2, 4'098, 12'003, 9'000, 37};
  const SortSpec by_moves{SortColumn::Moves, SortDirection::Descending};
  auto page = search_games(*fresh, filter, by_moves, 0, 50, std::nullopt, RowContent::Headers);
  ASSERT_TRUE(page) << page.error().display();
  // This is what proves the path: had the search loaded the header table, the engine would report
  // it as current.
  EXPECT_FALSE(fresh->headers_current());
  std::vector<GameRow> expected = one_query_page(filter, by_moves, 0, 50, std::nullopt);
  ASSERT_EQ(page->rows.size(), 4u);  // 37 is deleted
  ASSERT_EQ(page->rows.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_FALSE(expected[k].moves.empty());
    expected[k].moves.clear();
    EXPECT_EQ(page->rows[k], expected[k]) << k;
  }
}

TEST_F(SearchPages, PagesWithoutRowsStillCount) {
  SearchFilter filter;
  filter.event = "Olympiad";
  auto count = engine_->query_count("SELECT COUNT(*) FROM games" + build_where_clause(filter, std::nullopt));
  ASSERT_TRUE(count);
  ASSERT_GT(*count, 0);
  struct Case {
    std::uint64_t offset, limit;
  };
  // A limit of 0 asks for the count alone. An offset equal to the count is the first one past the
  // last match.
  for (const Case& c : {Case{0, 0}, Case{5, 0}, Case{static_cast<std::uint64_t>(*count), 50}, Case{1'000'000, 1}}) {
    auto page = search_games(*engine_, filter, SortSpec{SortColumn::Date, SortDirection::Descending}, c.offset, c.limit);
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_TRUE(page->rows.empty()) << c.offset << " " << c.limit;
    EXPECT_EQ(page->total_count, static_cast<std::uint64_t>(*count)) << c.offset << " " << c.limit;
  }
  SearchFilter none;
  none.event = "No such event";
  auto empty = search_games(*engine_, none, std::nullopt, 0, 50);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->total_count, 0u);
}

TEST_F(SearchPages, ConsecutivePagesCoverEveryMatchOnceDespiteTies) {
  // Results repeat every four games: without the id breaking ties, pages of
  // one sort could show a game twice and never show another.
  SearchFilter filter;
  filter.white = "Player 1";  // "Player 1", "Player 10" ... "Player 19"
  auto count = engine_->query_count("SELECT COUNT(*) FROM games" + build_where_clause(filter, std::nullopt));
  ASSERT_TRUE(count);
  ASSERT_GT(*count, 1000);
  std::vector<std::uint64_t> seen;
  // The loop ends at the first empty page, which comes once the offset reaches or passes the
  // number of matches.
  for (std::uint64_t offset = 0;; offset += 97) {
    auto page = search_games(*engine_, filter, SortSpec{SortColumn::Result, SortDirection::Ascending}, offset, 97);
    ASSERT_TRUE(page) << page.error().display();
    if (page->rows.empty()) break;
    for (const GameRow& row : page->rows) seen.push_back(row.game_id);
  }
  // Equal sizes alone could hide one game shown twice and another missed. After sorting, a
  // repeated id would stand next to itself, so finding no such pair completes the proof.
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(*count));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

}  // namespace
}  // namespace morvex::database
