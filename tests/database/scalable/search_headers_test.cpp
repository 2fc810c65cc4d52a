// The in-memory header table that searches filter and sort: it holds exactly
// the rows of the `games` view after open, added and deleted games, files
// written beside the store, compaction and a rebuilt engine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/scalable/file_writers.h"
#include "database/scalable/scalable_database.h"
#include "database/scalable/search.h"
#include "database/scalable/store_builder.h"
#include "database/scalable/store_fixture.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::game_with;
using testing::rows_of;
using testing::TempDir;

// Event and site follow from the id, so rows differ in more than the player: id 7 gets "Cup 1" and
// "Town 3".
GameRow headed(std::uint64_t id, std::string white, std::uint16_t white_elo, std::string date) {
  GameRow row = game_with(id, std::move(white), "Black " + std::to_string(id), "e4 e5 Nf3", "1-0");
  row.white_elo = white_elo;
  row.date = std::move(date);
  row.event = "Cup " + std::to_string(id % 3);
  row.site = "Town " + std::to_string(id % 4);
  return row;
}

// Returns void because gtest's ASSERT macros need it. A failed assertion leaves only this helper,
// so the calling test goes on to its own checks.
void add_ok(ScalableDatabase& db, const GameRow& row) {
  auto rows = rows_of(row);
  auto added = db.add_game(row, rows);
  ASSERT_TRUE(added) << added.error().display();
}

// Rows of one side that the other lacks, both ways (NULLs compare equal).
std::int64_t differences(ScalableDatabase& db) {
  // EXCEPT ALL keeps duplicates, so a row held twice on one side and once on the other counts as a
  // difference; plain EXCEPT would hide it. Only the columns in kHeaderColumns are compared.
  const std::string columns = kHeaderColumns;
  const std::string table = kHeaderTable;
  auto count = db.engine().query_count("SELECT COUNT(*) FROM ((SELECT " + columns + " FROM " + table +
                                       " EXCEPT ALL SELECT " + columns + " FROM games) UNION ALL (SELECT " + columns +
                                       " FROM games EXCEPT ALL SELECT " + columns + " FROM " + table + "))");
  EXPECT_TRUE(count) << (count ? "" : count.error().display());
  // A failed query gives -1, so a caller that expects 0 fails too and cannot take it for a match.
  return count ? *count : -1;
}

// Goes through the search of the database and keeps the order of the page, so callers check
// sorting as well as matching. A failed search gives an empty list and leaves the caller's total
// untouched.
std::vector<std::uint64_t> page_ids(ScalableDatabase& db, const SearchFilter& filter,
                                    const std::optional<SortSpec>& sort = std::nullopt, std::uint64_t* total = nullptr) {
  auto page = db.search(filter, sort, 0, 50);
  EXPECT_TRUE(page) << (page ? "" : page.error().display());
  std::vector<std::uint64_t> ids;
  if (!page) return ids;
  for (const GameRow& row : page->rows) ids.push_back(row.game_id);
  if (total) *total = page->total_count;
  return ids;
}

SearchFilter white_prefix(std::string prefix) {
  SearchFilter filter;
  filter.white = std::move(prefix);
  return filter;
}

// A store of games 1..6 in a main file (game 6 deleted) and game 7 in a delta file.
fs::path fixture_store(const TempDir& tmp) {
  std::vector<GameRow> main;
  for (std::uint64_t id = 1; id <= 6; ++id) {
    // Odd ids play as Kasparov and even ones as Karpov; ratings rise by 20 per id, from 2620 for
    // game 1 to 2720 for game 6.
    main.push_back(headed(id, id % 2 ? "Kasparov, Garry" : "Karpov, Anatoly", static_cast<std::uint16_t>(2600 + id * 20), "199" + std::to_string(id) + ".??.??"));
  }
  testing::write_main_pair(tmp.path(), 0, main);
  auto delta = DeltaWriter::create(tmp.path(), 0);
  EXPECT_TRUE(delta);
  EXPECT_TRUE(delta->write_game(headed(7, "Kasparov, Garry", 2851, "1999.01.20"), {}));
  EXPECT_TRUE(append_deletion_at(tmp.path(), 6, 100));
  return tmp.path();
}

TEST(HeaderTable, LoadedAtOpenWithTheRowsOfTheView) {
  TempDir tmp;
  auto db = ScalableDatabase::open(fixture_store(tmp));
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_TRUE(db->engine().headers_current());
  EXPECT_EQ(db->engine().query_count(std::string("SELECT COUNT(*) FROM ") + kHeaderTable).value_or(-1), 6);
  EXPECT_EQ(differences(*db), 0);
  EXPECT_EQ(page_ids_source(db->engine(), std::nullopt), kHeaderTable);
  // Only the view holds the moves.
  EXPECT_EQ(page_ids_source(db->engine(), SortSpec{SortColumn::Moves, SortDirection::Ascending}), "games");
  // Without a sort the ids come in ascending order. Game 7 shows that the delta file is loaded
  // along with the main file.
  EXPECT_EQ(page_ids(*db, white_prefix("Kasp")), (std::vector<std::uint64_t>{1, 3, 5, 7}));
}

TEST(HeaderTable, FollowsAddedAndDeletedGamesRowByRow) {
  TempDir tmp;
  auto db = ScalableDatabase::open(fixture_store(tmp));
  ASSERT_TRUE(db) << db.error().display();
  add_ok(*db, headed(8, "Kasparov, Garry", 2812, "2000.05.05"));
  EXPECT_TRUE(db->engine().headers_current());  // one row added, no reload
  EXPECT_EQ(differences(*db), 0);
  EXPECT_EQ(page_ids(*db, white_prefix("Kasp")), (std::vector<std::uint64_t>{1, 3, 5, 7, 8}));
  // A page of headers shows the added game as stored, without its moves.
  auto whole = db->search(white_prefix("Kasp"), std::nullopt, 4, 1);
  // Offset 4 with limit 1 picks the fifth match of 1, 3, 5, 7, 8, which is the game just added.
  auto headers = db->search(white_prefix("Kasp"), std::nullopt, 4, 1, std::nullopt, RowContent::Headers);
  ASSERT_TRUE(whole && headers);
  ASSERT_EQ(headers->rows.size(), 1u);
  ASSERT_EQ(whole->rows.size(), 1u);
  EXPECT_FALSE(whole->rows[0].moves.empty());
  GameRow expected = whole->rows[0];
  expected.moves.clear();
  EXPECT_EQ(headers->rows[0], expected);

  ASSERT_TRUE(db->delete_game(3));
  ASSERT_TRUE(db->delete_game(8));
  ASSERT_TRUE(db->delete_game(8));  // a second tombstone changes nothing
  EXPECT_TRUE(db->engine().headers_current());
  EXPECT_EQ(differences(*db), 0);
  // The ratings are 2851 for game 7, 2700 for game 5 and 2620 for game 1. Game 8 with 2812 would
  // stand second if its deletion had not reached the table.
  std::uint64_t total = 0;
  EXPECT_EQ(page_ids(*db, white_prefix("Kasp"), SortSpec{SortColumn::WhiteElo, SortDirection::Descending}, &total),
            (std::vector<std::uint64_t>{7, 5, 1}));
  EXPECT_EQ(total, 3u);

  // A new game added after deletions in an empty store.
  TempDir empty;
  auto fresh = ScalableDatabase::create(empty.path());
  ASSERT_TRUE(fresh) << fresh.error().display();
  EXPECT_EQ(page_ids(*fresh, white_prefix("")), std::vector<std::uint64_t>{});
  add_ok(*fresh, headed(1, "Tal, Mikhail", 2700, "1960.??.??"));
  EXPECT_EQ(differences(*fresh), 0);
  EXPECT_EQ(page_ids(*fresh, white_prefix("tal")), (std::vector<std::uint64_t>{1}));
}

TEST(HeaderTable, FilesWrittenBesideTheStoreAreSearchedAfterTheRefresh) {
  TempDir tmp;
  auto db = ScalableDatabase::open(fixture_store(tmp));
  ASSERT_TRUE(db) << db.error().display();
  std::vector<GameRow> imported = {headed(100, "Kasparov, Garry", 2800, "2001.??.??"),
                                   headed(101, "Anand, Viswanathan", 2790, "2002.??.??")};
  testing::write_main_pair(tmp.path(), 1, imported);
  ASSERT_TRUE(append_deletion_at(tmp.path(), 1, 200));
  ASSERT_TRUE(db->refresh_after_import());
  // This has to be checked before the next search, because that search loads the table and makes
  // it current again.
  EXPECT_FALSE(db->engine().headers_current());
  // Game 1 is gone through the new deletion and game 100 comes from the second main file.
  EXPECT_EQ(page_ids(*db, white_prefix("Kasp")), (std::vector<std::uint64_t>{3, 5, 7, 100}));
  EXPECT_TRUE(db->engine().headers_current());  // loaded again by the search
  EXPECT_EQ(differences(*db), 0);
}

TEST(HeaderTable, FollowsCompactionAndARebuiltEngine) {
  TempDir tmp;
  auto db = ScalableDatabase::create(tmp.path());
  ASSERT_TRUE(db) << db.error().display();
  for (std::uint64_t id = 1; id <= 50; ++id) {
    // Every fifth game is Shirov's and the rest are Short's, so "Shir" matches ten games and "Sh"
    // all fifty until game 10 is deleted.
    ASSERT_TRUE(db->add_game(headed(id, id % 5 ? "Short, Nigel" : "Shirov, Alexei", static_cast<std::uint16_t>(2500 + id), "1990.01.01"), {}));
  }
  ASSERT_TRUE(db->delete_game(10));
  EXPECT_EQ(page_ids(*db, white_prefix("Shir")), (std::vector<std::uint64_t>{5, 15, 20, 25, 30, 35, 40, 45, 50}));
  ASSERT_TRUE(db->compact_if_needed());
  EXPECT_EQ(db->delta_counter(), 0u);
  // The deletion of game 10 must outlive compaction, so the same nine ids are expected as before
  // it.
  EXPECT_EQ(page_ids(*db, white_prefix("Shir")), (std::vector<std::uint64_t>{5, 15, 20, 25, 30, 35, 40, 45, 50}));
  EXPECT_EQ(differences(*db), 0);

  ASSERT_TRUE(db->rebuild_engine(false));
  std::uint64_t total = 0;
  // Ratings are 2500 plus the id, so game 50 leads with 2550.
  EXPECT_EQ(page_ids(*db, white_prefix("Sh"), SortSpec{SortColumn::WhiteElo, SortDirection::Descending}, &total)
                .front(),
            50u);
  EXPECT_EQ(total, 49u);
  EXPECT_EQ(differences(*db), 0);
}

// The header table's filter texts use the lower-cased and date key columns;
// they must match exactly the games the view's texts match, accents and
// unknown date parts included.
TEST(HeaderTable, ItsFilterTextsMatchWhatTheViewTextsMatch) {
  TempDir tmp;
  std::vector<GameRow> games = {
      headed(1, "Ödön, Gábor", 2500, "1990.??.??"),  headed(2, "ÖDÖN, GÁBOR", 2510, "1990.05.??"),
      headed(3, "ödön, gábor", 2520, "????.??.??"),  headed(4, "Straße, Jürgen", 2530, "2000.12.31"),
      headed(5, "İnan, Ali", 2540, "2001.01.01"),    headed(6, "Kasparov, Garry", 2851, "1999.01.20"),
      headed(7, "kasparov, garry", 2600, "1999.??.??"), headed(8, "Δελτα, Α", 2400, "2005.06.07")};
  // The indexes count from 0: games 3 and 5 get the same event in opposite letter case, game 7
  // loses its date and game 8 its event.
  games[2].event = "OLYMPIAD Éte";
  games[4].event = "olympiad éTE";
  games[6].date.reset();
  games[7].event.reset();
  testing::write_main_pair(tmp.path(), 0, games);
  auto db = ScalableDatabase::open(tmp.path());
  ASSERT_TRUE(db) << db.error().display();
  ASSERT_TRUE(db->engine().headers_current());

  std::vector<SearchFilter> filters(10);
  filters[0].white = "ödön";
  filters[1].white = "ÖD";
  filters[2].white = "%GÁBOR";
  filters[3].black = "black 1";
  filters[4].white = "str_ße";
  filters[5].white = "i̇nan";
  filters[6].event = "%olympiad é";
  filters[7].date_from = "1990.05.01";
  filters[7].date_to = "1999.12.31";
  filters[8].date_to = "1990.01.01";
  filters[9].white = "δ";
  filters[9].event = "cup";
  for (const SearchFilter& filter : filters) {
    // Both statements go straight to the engine rather than through the search, so the table must
    // already be current, as asserted above. Ordering by id makes the two lists comparable element
    // by element.
    auto by_view = db->engine().query_rows(page_ids_sql(build_where_clause(filter, std::nullopt), std::nullopt, 0, 50));
    auto by_table = db->engine().query_rows(
        page_ids_sql(build_header_where_clause(filter, std::nullopt), std::nullopt, 0, 50, kHeaderTable));
    ASSERT_TRUE(by_view && by_table);
    std::vector<std::uint64_t> view_ids;
    std::vector<std::uint64_t> table_ids;
    for (const auto& row : *by_view) view_ids.push_back(row[0].u);
    for (const auto& row : *by_table) table_ids.push_back(row[0].u);
    EXPECT_EQ(table_ids, view_ids) << build_where_clause(filter, std::nullopt);
  }
  // Some of them match at all.
  EXPECT_EQ(page_ids(*db, filters[1]), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(page_ids(*db, filters[6]), (std::vector<std::uint64_t>{3, 5}));
}

}  // namespace
}  // namespace morvex::database
