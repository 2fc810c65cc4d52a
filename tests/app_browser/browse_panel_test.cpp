// The browser's searches and the replies it takes: the first search, stale
// and matching results, failures, position hits with their follow-up,
// statistics and further hits, designation changes and a stopped worker.

#include "app/browser/browse_panel.h"

#include <gtest/gtest.h>

#include "app_browser/browse_fixture.h"

namespace morvex::app {
namespace {

using namespace testing;
using database::SortColumn;
using database::SortDirection;
using database::StoreError;

// The query id is the counter's value before it is raised: with 7 at the start, the search carries
// 7 and the counter reads 8. Tests that give a panel its page beforehand do so because a panel
// without one searches by itself on its first frame, as checked here for each designation.
TEST(BrowseSearch, FirstFrameSearchesThePlainFilterSortedByDateDescending) {
  struct Case {
    std::uint8_t designation;
    bool opening_part;
    // Only the Openings table shows (and counts) the moves of its lines.
    database::RowContent content;
  };
  // The designation decides two parts of the command together. Openings sends an opening part and
  // asks for whole rows, while General and Puzzle leave the part out and ask for headers. A table
  // added to the browser needs its own line here.
  for (const Case c : {Case{kDesignationGeneral, false, database::RowContent::Headers},
                       Case{kDesignationPuzzle, false, database::RowContent::Headers},
                       Case{kDesignationOpenings, true, database::RowContent::Whole}}) {
    FakeTab tab;
    tab.designation = c.designation;
    BrowsePanel panel = BrowsePanel::new_panel();
    std::uint64_t counter = 7;
    tab.frame(panel, counter);
    const auto searches = tab.sent_of<Cmd::Search>();
    ASSERT_EQ(searches.size(), 1u);
    const Cmd::Search& s = searches[0];
    EXPECT_EQ(s.query_id, 7u);
    EXPECT_EQ(counter, 8u);
    EXPECT_EQ(s.offset, 0u);
    EXPECT_EQ(s.limit, 50u);
    ASSERT_TRUE(s.sort.has_value());
    EXPECT_EQ(s.sort->column, SortColumn::Date);
    EXPECT_EQ(s.sort->direction, SortDirection::Descending);
    EXPECT_FALSE(s.filter.player || s.filter.eco || s.filter.result || s.filter.date_from || s.filter.date_to);
    EXPECT_TRUE(s.filter.game_ids.empty());
    EXPECT_EQ(s.opening.has_value(), c.opening_part);
    EXPECT_EQ(s.content, c.content);
    if (s.opening) {
      // Side All restricts nothing; empty names stay absent.
      EXPECT_FALSE(s.opening->side.has_value());
      EXPECT_FALSE(s.opening->opening || s.opening->variation);
    }
    EXPECT_TRUE(panel.searching);
    EXPECT_EQ(panel.pending_query_id, 7u);
    EXPECT_EQ(panel.cached_designation, c.designation);
    // In flight: the next frame sends nothing more.
    tab.frame(panel, counter);
    // The count covers commands of every kind, so the second frame must not send a statistics or
    // detail request either. The unanswered search 7 is what holds a new one back, although the
    // panel still has no page.
    EXPECT_EQ(tab.sent.size(), 1u);
  }
}

// The test calls start_search directly instead of drawing a frame, so no check for a running
// search stands in the way. The later passes start while the earlier search is still unanswered,
// and each must send its command all the same.
TEST(BrowseSearch, FilterTextsAndSideGoIntoTheSearchAsTyped) {
  FakeTab tab;
  tab.designation = kDesignationOpenings;
  BrowsePanel panel;
  panel.cached_designation = kDesignationOpenings;
  panel.eco_filter = " B20";
  panel.opening_name_filter = "Sicilian";
  // A search leaves the page index alone, so each of the four passes starts at 3 * 50 = 150.
  panel.page_index = 3;
  std::uint64_t counter = 1;
  const std::pair<std::uint8_t, std::optional<database::RepertoireSide>> sides[] = {
      {0, std::nullopt},
      {1, database::RepertoireSide::White},
      {2, database::RepertoireSide::Black},
      {3, database::RepertoireSide::Both}};
  // The side filter is a number from the form, and this table fixes its meaning: 0 gives no side
  // at all, while 3 gives the explicit side Both. The two are different requests and must not be
  // merged.
  for (const auto& [side, expected] : sides) {
    panel.side_filter = side;
    BrowseTabLink link = tab.link();
    panel.start_search(link, counter);
    // The commands pile up in the tab over the passes, so the newest one is the one to look at.
    const Cmd::Search s = tab.sent_of<Cmd::Search>().back();
    EXPECT_EQ(s.filter.eco, " B20");  // not trimmed
    ASSERT_TRUE(s.opening.has_value());
    EXPECT_EQ(s.opening->opening, "Sicilian");
    EXPECT_FALSE(s.opening->variation.has_value());
    EXPECT_EQ(s.opening->side, expected) << int(side);
    EXPECT_EQ(s.offset, 150u);
  }
}

// These hits come without the position's hash, so the search can only name their games one by one.
// The list carries all 121 entries and not just those of the page shown: the store does the
// paging, with offset 2 * 50 = 100 and limit 50.
TEST(BrowseSearch, StartSearchRestrictsToHitsAndClearsTheSelection) {
  FakeTab tab;
  BrowsePanel panel;
  panel.position_hits = hits_of(1000, 120);
  panel.position_hits.push_back({1000, 9});  // a game reaching the position twice
  panel.page_index = 2;
  panel.selected_ids = {1, 2};
  panel.selection_anchor = 1;
  panel.selection_cursor = 2;
  panel.drag_selecting = true;
  panel.selected_game_id = 5;
  std::uint64_t counter = 40;
  BrowseTabLink link = tab.link();
  panel.start_search(link, counter);
  const Cmd::Search s = tab.sent_of<Cmd::Search>().at(0);
  EXPECT_EQ(s.offset, 100u);
  EXPECT_EQ(s.limit, 50u);
  ASSERT_EQ(s.filter.game_ids.size(), 121u);
  EXPECT_EQ(s.filter.game_ids.front(), 1000u);
  EXPECT_EQ(s.filter.game_ids.back(), 1000u);  // duplicates kept, hit order
  EXPECT_TRUE(panel.selected_ids.empty());
  EXPECT_FALSE(panel.selection_anchor || panel.selection_cursor || panel.drag_selecting);
  // The marked lines and the game open in the detail are separate state. A new search drops the
  // marks together with anchor, cursor and drag, since those refer to rows of the page being
  // replaced.
  EXPECT_EQ(panel.selected_game_id, 5u);  // the detail's game stays
}

// Events are taken in the order of the queue, and one accepted result changes how the later ones
// are judged. Search 10 is compared with the pending 12. After 12 has been accepted nothing is
// pending, so 11 is stale as well, and its diagnostic line says None where the first says
// Some(12).
TEST(BrowseEvents, StaleResultsStayQueuedInOrderAndTheMatchingOneReplacesThePage) {
  FakeTab tab;
  BrowsePanel panel;
  panel.page = page_of({1, 2});
  panel.pending_query_id = 12;
  panel.searching = true;
  panel.error_message = "old";
  tab.events.push_back(search_ok(10, page_of({3})));
  tab.events.push_back(Ev{Ev::GameAdded{{}, 4, 99}});
  tab.events.push_back(search_ok(12, page_of({7, 8, 9}, 120)));
  tab.events.push_back(Ev{Ev::PositionStatsResult{std::vector<database::MoveStat>{}, 3}});
  tab.events.push_back(search_ok(11, page_of({4})));
  std::uint64_t counter = 20;
  tab.frame(panel, counter);
  // Of five events one is consumed. The panel may take only its own replies out of the queue,
  // wherever they stand, and must keep the rest in order for whoever reads the queue next.
  ASSERT_EQ(tab.events.size(), 4u);
  EXPECT_EQ(tab.events[0].get_if<Ev::SearchResult>()->query_id, 10u);
  EXPECT_TRUE(tab.events[1].is<Ev::GameAdded>());
  EXPECT_TRUE(tab.events[2].is<Ev::PositionStatsResult>());
  EXPECT_EQ(tab.events[3].get_if<Ev::SearchResult>()->query_id, 11u);
  ASSERT_TRUE(panel.page.has_value());
  EXPECT_EQ(panel.page->total_count, 120u);
  EXPECT_EQ(panel.page->rows.size(), 3u);
  EXPECT_FALSE(panel.searching);
  EXPECT_FALSE(panel.pending_query_id.has_value());
  // An accepted page also removes the message of an earlier failure; otherwise "old" would stay
  // above fresh rows.
  EXPECT_FALSE(panel.error_message.has_value());
  const std::string diag = tab.take_diag();
  EXPECT_NE(diag.find("[browse] SearchResult IGNORED (stale): query_id=10, pending=Some(12)\n"), std::string::npos);
  EXPECT_NE(diag.find("[browse] SearchResult accepted: query_id=12, games=3\n"), std::string::npos);
  EXPECT_NE(diag.find("[browse] SearchResult IGNORED (stale): query_id=11, pending=None\n"), std::string::npos);
  EXPECT_NE(diag.find("[browse] PositionStatsResult IGNORED (stale): query_id=3, pending=None\n"), std::string::npos);
  // A page is on screen after the accepted result, so the frame has no reason to start a search of
  // its own.
  EXPECT_TRUE(tab.sent.empty());
}

// A missing page normally makes a frame search. After a failure the page is still missing, so
// without a memory of the failure every frame would send the same failing search again. The five
// idle frames check that the count stays at one.
TEST(BrowseEvents, FailedSearchKeepsThePageShowsTheErrorAndDoesNotRepeatByItself) {
  FakeTab tab;
  BrowsePanel panel;
  std::uint64_t counter = 1;
  tab.frame(panel, counter);  // the first search, id 1
  tab.events.push_back(Ev{Ev::SearchResult{std::unexpected(StoreError::duckdb("Invalid Input Error: bad regex")), 1}});
  tab.frame(panel, counter);
  EXPECT_EQ(panel.error_message, "Search failed: " + StoreError::duckdb("Invalid Input Error: bad regex").display());
  EXPECT_FALSE(panel.searching);
  EXPECT_NE(tab.take_diag().find("[browse] SearchResult error: query_id=1, err="), std::string::npos);
  for (int i = 0; i < 5; ++i) tab.frame(panel, counter);
  EXPECT_EQ(tab.sent.size(), 1u) << "a failing store is not asked again without the user";

  // With a page on screen the failure keeps it; the user's search goes out.
  panel.page = page_of({1, 2, 3});
  BrowseTabLink link = tab.link();
  panel.start_search(link, counter);
  EXPECT_EQ(tab.sent.size(), 2u);
  // The reply takes its id from the panel, because start_search drew it from the counter. A fixed
  // number here would turn stale as soon as an earlier step used one id more.
  tab.events.push_back(Ev{Ev::SearchResult{std::unexpected(StoreError::cancelled()), *panel.pending_query_id}});
  tab.frame(panel, counter);
  ASSERT_TRUE(panel.page.has_value());
  EXPECT_EQ(panel.page->rows.size(), 3u);
  // A find from the end limited to position 0 is a test for the prefix, which leaves the store's
  // own wording of the cancellation open.
  EXPECT_EQ(panel.error_message->rfind("Search failed: ", 0), 0u);
}

// A reply has three outcomes, not two: a row, a successful answer without a row, and a failure.
// The last two have different messages, and each of the three ends the wait for request 30.
TEST(BrowseEvents, DetailReplyByRequestId) {
  struct Case {
    const char* name;
    std::expected<std::optional<database::GameRow>, StoreError> result;
    bool detail;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"game", std::optional<database::GameRow>(game_row(5)), true, std::nullopt},
      {"no game", std::optional<database::GameRow>(), false, "Game not found."},
      {"failure", std::unexpected(StoreError::game_not_found(5)),
       false, "Failed to load game: " + StoreError::game_not_found(5).display()},
  };
  for (const Case& c : cases) {
    FakeTab tab;
    BrowsePanel panel;
    // With a page in place the frame does not start the first search, so the test sees the effects
    // of the detail replies alone.
    panel.page = page_of({5});
    panel.pending_detail_request = 30;
    tab.events.push_back(Ev{Ev::GameLoaded{std::optional<database::GameRow>(game_row(4)), 29}});  // replaced click
    tab.events.push_back(Ev{Ev::GameLoaded{c.result, 30}});
    std::uint64_t counter = 31;
    tab.frame(panel, counter);
    EXPECT_EQ(panel.detail_game.has_value(), c.detail) << c.name;
    EXPECT_EQ(panel.error_message, c.error) << c.name;
    EXPECT_FALSE(panel.pending_detail_request.has_value()) << c.name;
    // The reply to request 29 is neither shown nor removed. Had it been taken, the "no game" and
    // "failure" cases would wrongly show game 4.
    ASSERT_EQ(tab.events.size(), 1u) << c.name;
    EXPECT_EQ(tab.events[0].get_if<Ev::GameLoaded>()->request_id, 29u) << c.name;
  }
}

// New hits start two requests in a fixed order: the follow-up search for the rows takes id 100
// from the counter and the statistics request takes 101. The later replies in this test use these
// ids, so a change of the order breaks them.
TEST(BrowsePosition, NewHitsSendOneFollowUpAndOneStatisticsRequest) {
  FakeTab tab;
  tab.last_position_hash = 0xABCDEFu;
  BrowsePanel panel;
  panel.page = page_of({1, 2, 3});
  panel.page_index = 4;
  panel.selected_ids = {2};
  // Statistics of the position before. They must go as soon as the hits change, as they would
  // otherwise be shown next to games they do not describe.
  panel.move_stats = std::vector<MoveStatRow>{{"e4", 3, 0, 0, 0}};
  // Game 9 reaches the position at two plies and thus appears twice. The follow-up repeats it in
  // hit order as 9, 3, 9 without removing the duplicate.
  tab.events.push_back(position_ok(77, {{9, 4}, {3, 6}, {9, 10}}));
  std::uint64_t counter = 100;
  tab.frame(panel, counter);
  EXPECT_TRUE(panel.position_mode);
  EXPECT_FALSE(panel.move_stats.has_value());
  const auto searches = tab.sent_of<Cmd::Search>();
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].query_id, 100u);
  EXPECT_EQ(searches[0].offset, 0u);
  // The follow-up asks for 200 rows, unlike the 50 of an ordinary page search, and goes back from
  // page 4 to the first page.
  EXPECT_EQ(searches[0].limit, 200u);
  EXPECT_EQ(searches[0].filter.game_ids, (std::vector<std::uint64_t>{9, 3, 9}));
  EXPECT_EQ(searches[0].content, database::RowContent::Headers);
  EXPECT_EQ(panel.page_index, 0u);
  EXPECT_EQ(panel.selected_ids, (std::set<std::uint64_t>{2}));  // the follow-up keeps the selection
  const auto stats = tab.sent_of<Cmd::SearchPositionForStats>();
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].query_id, 101u);
  // The hash comes from the tab's last position, since the result itself brought none. The
  // diagnostic line prints it in decimal: 0xABCDEF is 11259375.
  EXPECT_EQ(stats[0].position_hash, 0xABCDEFu);
  EXPECT_EQ(panel.pending_stats_query, 101u);
  const std::string diag = tab.take_diag();
  EXPECT_NE(diag.find("[browse] PositionResult: query_id=77, new_count=3, existing_count=0, is_load_more=false\n"),
            std::string::npos);
  EXPECT_NE(diag.find("[browse] Position follow-up: searching metadata for game_ids=[9, 3, 9]\n"), std::string::npos);
  EXPECT_NE(diag.find("[browse] Dispatching SearchPositionForStats: query_id=101, hash=11259375\n"),
            std::string::npos);

  // The same hits again change nothing and send nothing.
  tab.sent.clear();
  // The query id is new but the hits are equal, so the comparison must rest on the hits. At this
  // moment the follow-up 100 and the statistics 101 are still unanswered, and the repeated result
  // must not replace their ids, or the replies below would be taken for stale ones.
  tab.events.push_back(position_ok(78, {{9, 4}, {3, 6}, {9, 10}}));
  tab.frame(panel, counter);
  EXPECT_TRUE(tab.sent.empty());

  // The statistics arrive; the follow-up finds the games.
  tab.events.push_back(Ev{Ev::PositionStatsResult{std::vector<database::MoveStat>{{"Nf3", 2, 1, 1, 0}}, 101}});
  tab.events.push_back(search_ok(100, page_of({9, 3})));
  tab.frame(panel, counter);
  ASSERT_TRUE(panel.move_stats.has_value());
  // The total is the sum of the counts of all moves, here the single Nf3 with 2.
  EXPECT_EQ(panel.move_stats_total, 2u);
  EXPECT_EQ(panel.page->rows.size(), 2u);
  EXPECT_TRUE(tab.events.empty());

  // An empty result empties the hits; the page stays.
  tab.events.push_back(position_ok(79, {}));
  // With no hits there is nothing to look up, so neither a follow-up nor a statistics request goes
  // out, yet the old statistics are still dropped.
  tab.frame(panel, counter);
  EXPECT_TRUE(panel.position_hits.empty());
  EXPECT_FALSE(panel.move_stats.has_value());
  EXPECT_TRUE(panel.page.has_value());
  EXPECT_TRUE(tab.sent.empty());
}

// When the statistics request leaves together with the position search, the panel has to know both
// ids: the first argument of stats_sent_with is the position search, the second its statistics. It
// then waits for that pair instead of sending a request of its own when the hits come in.
TEST(BrowsePosition, StatisticsSentWithThePositionSearchAreWaitedForNotAskedAgain) {
  FakeTab tab;
  tab.last_position_hash = 0xABCDEFu;
  BrowsePanel panel;
  panel.cached_designation = kDesignationGeneral;
  panel.page = page_of({1, 2, 3});
  std::uint64_t counter = 100;
  // The board moved twice: the first position's hits arrive after the
  // second search went out with its statistics.
  panel.stats_sent_with(60, 61);
  EXPECT_EQ(panel.pending_stats_query, 61u);
  // Result 55 belongs to neither id. Its hits are new and get their follow-up, but a statistics
  // request now would replace the awaited id 61, so none is sent and the wait for 60 goes on.
  tab.events.push_back(position_ok(55, hits_of(10, 3)));
  tab.frame(panel, counter);
  EXPECT_EQ(tab.sent_of<Cmd::Search>().size(), 1u);
  EXPECT_TRUE(tab.sent_of<Cmd::SearchPositionForStats>().empty());
  EXPECT_EQ(panel.stats_sent_with_position, 60u);

  // Its own hits, then its statistics: the follow-up only, no second request.
  tab.sent.clear();
  tab.events.push_back(position_ok(60, hits_of(20, 4)));
  // Hits and statistics arrive within one frame. The new hits drop whatever statistics were shown,
  // and the frame must still end with the ones from reply 61.
  tab.events.push_back(Ev{Ev::PositionStatsResult{std::vector<database::MoveStat>{{"Nf3", 4, 2, 1, 1}}, 61}});
  tab.frame(panel, counter);
  const auto searches = tab.sent_of<Cmd::Search>();
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].filter.game_ids, (std::vector<std::uint64_t>{20, 21, 22, 23}));
  EXPECT_TRUE(tab.sent_of<Cmd::SearchPositionForStats>().empty());
  EXPECT_FALSE(panel.stats_sent_with_position.has_value());
  ASSERT_TRUE(panel.move_stats.has_value());
  EXPECT_EQ(panel.move_stats_total, 4u);
  // Of the 4 games White won 2, 1 was drawn and Black won 1, which gives 50, 25 and 25 percent.
  EXPECT_EQ((*panel.move_stats)[0], (MoveStatRow{"Nf3", 4, 50, 25, 25}));
  EXPECT_TRUE(tab.events.empty());

  // Later hits without statistics on their way ask for them as before.
  tab.sent.clear();
  // Result 60 has used up the wait, so these hits are treated like those of any position search:
  // one follow-up and one statistics request.
  tab.events.push_back(position_ok(70, hits_of(30, 2)));
  tab.frame(panel, counter);
  const auto stats = tab.sent_of<Cmd::SearchPositionForStats>();
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].position_hash, 0xABCDEFu);
  EXPECT_EQ(panel.pending_stats_query, stats[0].query_id);

  // A failed position search also ends the wait for its statistics.
  BrowsePanel failing;
  failing.cached_designation = kDesignationGeneral;
  failing.page = page_of({1});
  failing.stats_sent_with(80, 81);
  tab.sent.clear();
  tab.events.push_back(Ev{Ev::PositionResult{std::unexpected(StoreError::duckdb("gone")), 80}});
  // A second panel with its own state reads the same tab. If the wait for search 80 outlived its
  // failure, the panel would hold back the statistics request for later hits.
  tab.frame(failing, counter);
  EXPECT_FALSE(failing.stats_sent_with_position.has_value());
  EXPECT_EQ(failing.error_message, "Position search failed: " + StoreError::duckdb("gone").display());
}

// The search for the hits' games succeeds but finds no row, as when a filter leaves none of them.
// Within the same frame the panel leaves position mode, drops the hits and sends a search without
// game ids. If the hits stayed, that search would be restricted to them again and find nothing
// once more.
TEST(BrowsePosition, FollowUpMatchingNoneFallsBackToTheWholeDatabase) {
  FakeTab tab;
  BrowsePanel panel;
  panel.cached_designation = kDesignationGeneral;
  panel.position_hits = hits_of(5, 2);
  panel.position_mode = true;
  panel.pending_query_id = 3;
  panel.searching = true;
  tab.events.push_back(search_ok(3, page_of({})));
  std::uint64_t counter = 4;
  tab.frame(panel, counter);
  EXPECT_TRUE(panel.position_hits.empty());
  EXPECT_FALSE(panel.position_mode);
  // No page was on screen: the general search lists the database again.
  const auto searches = tab.sent_of<Cmd::Search>();
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_TRUE(searches[0].filter.game_ids.empty());
}

// Hits come in batches of at most 1000. A full batch means there may be more, and its size is the
// offset of the next one. The batch of 300 is not full, so after it 1300 hits are held and no more
// are expected.
TEST(BrowsePosition, FurtherHitsAtPageNineAreAppendedToTheSamePosition) {
  FakeTab tab;
  tab.last_position_hash = 42;
  BrowsePanel panel;
  panel.cached_designation = kDesignationGeneral;
  panel.page = page_of({1}, 1000);
  tab.events.push_back(position_ok(5, hits_of(1, 1000)));
  std::uint64_t counter = 10;
  tab.frame(panel, counter);
  EXPECT_TRUE(panel.more_hits_available);
  tab.sent.clear();
  // These pages end at row 50, 250 and 450, all below the threshold of 500, so none of them
  // fetches further hits.
  for (std::uint64_t page : {0u, 4u, 8u}) {
    panel.page_index = page;
    tab.frame(panel, counter);
  }
  EXPECT_TRUE(tab.sent_of<Cmd::SearchPosition>().empty());
  panel.page_index = 9;  // 9 * 50 + 50 = 500 >= 1000 - 500
  tab.frame(panel, counter);
  // The page still lies past the threshold in the second frame. Only the mark that a request is in
  // flight keeps it from being sent again.
  tab.frame(panel, counter);
  const auto more = tab.sent_of<Cmd::SearchPosition>();
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].offset, 1000u);
  EXPECT_EQ(more[0].limit, 1000u);
  EXPECT_EQ(more[0].position_hash, 42u);
  EXPECT_TRUE(panel.load_more_in_flight);

  tab.events.push_back(position_ok(more[0].query_id, hits_of(5000, 300)));
  tab.frame(panel, counter);
  EXPECT_EQ(panel.position_hits.size(), 1300u);
  EXPECT_FALSE(panel.more_hits_available);
  EXPECT_FALSE(panel.load_more_in_flight);
  EXPECT_NE(tab.take_diag().find("new_count=300, existing_count=1000, is_load_more=true"), std::string::npos);
}

// With the position known, the searches of its games ask the store for
// the position: every game at it is counted, sorted and paged, the last
// page included, and no further hits are fetched to page through them.
TEST(BrowsePosition, SearchesOfAKnownPositionReachItsLastGame) {
  // The hash in the result makes the difference from the test before: the search then names the
  // position and leaves the list of games empty, so it is not bound to the 1000 hits held here.
  FakeTab tab;
  tab.last_position_hash = 42;
  BrowsePanel panel;
  panel.cached_designation = kDesignationGeneral;
  panel.page = page_of({1});
  tab.events.push_back(position_at(5, 42, hits_of(1, 1000), 349'391));
  std::uint64_t counter = 10;
  tab.frame(panel, counter);
  EXPECT_EQ(panel.hits_position, 42u);
  EXPECT_EQ(panel.position_hits_total, 349'391u);
  const auto follow_up = tab.sent_of<Cmd::Search>();
  ASSERT_EQ(follow_up.size(), 1u);
  EXPECT_EQ(follow_up[0].filter.position_hash, 42u);
  EXPECT_TRUE(follow_up[0].filter.game_ids.empty());
  EXPECT_EQ(follow_up[0].limit, 200u);
  // Hits count occurrences and the page counts games: 349,391 against 349,389, because a game can
  // reach the position more than once. The pager must use the number of games. The last page has
  // index 6,987, starts at row 349,350 and holds 39 games.
  tab.events.push_back(search_ok(follow_up[0].query_id, page_of({9, 3}, 349'389)));
  tab.frame(panel, counter);
  tab.sent.clear();

  struct Step {
    const char* name;
    void (BrowsePanel::*go)(BrowseTabLink&, std::uint64_t&);
    std::uint64_t page_index;
  };
  const Step steps[] = {
      {"last", &BrowsePanel::last_page, 6'987},
      {"previous", &BrowsePanel::previous_page, 6'986},
      {"first", &BrowsePanel::first_page, 0},
      {"next", &BrowsePanel::next_page, 1},
  };
  // The steps build on each other, as each one starts from the page the last one left: 6,987, then
  // 6,986, then 0, then 1. The pager does not move while a search runs, so each search is answered
  // before the next step.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    BrowseTabLink link = tab.link();
    (panel.*step.go)(link, counter);
    const auto searches = tab.sent_of<Cmd::Search>();
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].offset, step.page_index * kBrowsePageSize);
    EXPECT_EQ(searches[0].limit, kBrowsePageSize);
    EXPECT_EQ(searches[0].filter.position_hash, 42u);
    EXPECT_EQ(panel.page_index, step.page_index);
    tab.events.push_back(search_ok(searches[0].query_id, page_of({7}, 349'389)));
    tab.frame(panel, counter);
    // Page 6,987 lies far beyond the threshold at which a panel that knows only its hits would
    // fetch another batch.
    EXPECT_TRUE(tab.sent_of<Cmd::SearchPosition>().empty());  // no further hits needed
    tab.sent.clear();
  }
  // On the last page the last-page control does nothing.
  panel.page_index = 6'987;
  BrowseTabLink link = tab.link();
  panel.last_page(link, counter);
  EXPECT_TRUE(tab.sent.empty());

  // A sort sends the position too, from the first page.
  panel.click_sort_title(SortColumn::White, link, counter);
  const auto sorted = tab.sent_of<Cmd::Search>();
  ASSERT_EQ(sorted.size(), 1u);
  EXPECT_EQ(sorted[0].filter.position_hash, 42u);
  // The new order makes the old page number meaningless, so the search goes from page 6,987 back
  // to offset 0.
  EXPECT_EQ(sorted[0].offset, 0u);
}

// Two ways take position results out of the queue: a frame on screen, and apply_position_results
// for a tab in the background. Both must tell a batch of further hits from a new position, so the
// same events run through each of them.
TEST(BrowsePosition, FurtherHitsOfAnOldPositionNeverJoinTheNewOnes) {
  for (const bool on_screen : {true, false}) {
    FakeTab tab;
    tab.last_position_hash = 42;
    BrowsePanel panel;
    panel.cached_designation = kDesignationGeneral;
    panel.page = page_of({1});
    panel.position_hits = hits_of(1, 1000);
    panel.more_hits_available = true;
    panel.page_index = 10;
    std::uint64_t counter = 10;
    // Page 10 ends at row 550, past the threshold of 500 for 1000 hits, so this frame sends the
    // request for further hits whose reply comes too late below.
    tab.frame(panel, counter);
    const std::uint64_t load_more_id = tab.sent_of<Cmd::SearchPosition>().at(0).query_id;
    // The board moved: the new position's hits arrive before the old
    // position's further hits.
    tab.events.push_back(position_ok(60, hits_of(7000, 4)));
    tab.events.push_back(position_ok(load_more_id, hits_of(2000, 1000)));
    if (on_screen) {
      tab.frame(panel, counter);
    } else {
      panel.apply_position_results(tab.events);
    }
    // If the late batch were appended there would be 1004 hits of two different positions. The
    // panel remembers the id of the abandoned request to recognise the reply, and forgets it once
    // the reply has come, so the list does not grow.
    EXPECT_EQ(panel.position_hits, hits_of(7000, 4)) << on_screen;
    EXPECT_FALSE(panel.more_hits_available) << on_screen;
    EXPECT_FALSE(panel.load_more_in_flight) << on_screen;
    EXPECT_TRUE(panel.abandoned_load_more.empty()) << on_screen;
  }
}

// In the background the panel gets only the queue, with no link to send through and no counter for
// ids. It therefore takes the hits and marks follow-up and statistics as still to be requested.
// Search results and the panic stay in the queue for a later reader.
TEST(BrowsePosition, BackgroundResultsOnlyTouchPositionState) {
  BrowsePanel panel;
  panel.page = page_of({1, 2});
  std::deque<database::WorkerEvent> queue;
  queue.push_back(search_ok(3, page_of({8})));
  queue.push_back(position_ok(4, hits_of(1, 2)));
  queue.push_back(Ev{Ev::PositionResult{std::unexpected(StoreError::cancelled()), 5}});
  queue.push_back(Ev{Ev::WorkerPanic{"boom"}});
  panel.apply_position_results(queue);
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_TRUE(queue[0].is<Ev::SearchResult>());
  EXPECT_TRUE(queue[1].is<Ev::WorkerPanic>());
  EXPECT_EQ(panel.position_hits, hits_of(1, 2));
  EXPECT_TRUE(panel.follow_up_pending);
  EXPECT_TRUE(panel.stats_request_pending);
  EXPECT_FALSE(panel.error_message.has_value());  // a failure off screen is dropped
  EXPECT_EQ(panel.page->rows.size(), 2u);
}

TEST(BrowsePosition, FailedPositionSearchOnScreenShowsItsErrorAndKeepsTheHits) {
  FakeTab tab;
  BrowsePanel panel;
  panel.cached_designation = kDesignationGeneral;
  panel.page = page_of({1});
  panel.position_hits = hits_of(1, 3);
  tab.events.push_back(Ev{Ev::PositionResult{std::unexpected(StoreError::cancelled()), 9}});
  std::uint64_t counter = 1;
  tab.frame(panel, counter);
  EXPECT_EQ(panel.error_message, "Position search failed: " + StoreError::cancelled().display());
  EXPECT_EQ(panel.position_hits.size(), 3u);
  // A later success clears the error row.
  tab.events.push_back(position_ok(10, hits_of(1, 3)));
  // The hits are the same three as before, so nothing else about the position changes. The error
  // has to go even so, because clearing it depends on the success and not on new hits.
  tab.frame(panel, counter);
  EXPECT_FALSE(panel.error_message.has_value());
}

// Each share is rounded by itself, so the three need not add up to 100: three equal results give
// 99, and 1, 0, 7 gives 101. Without any results all shares are 0 and nothing is divided by zero.
TEST(BrowseStatistics, PercentagesRoundHalfAwayFromZero) {
  struct Case {
    std::uint64_t white, draws, black;
    std::uint8_t w, d, b;
  };
  const Case cases[] = {
      {1, 1, 1, 33, 33, 33}, {2, 1, 0, 67, 33, 0}, {0, 0, 0, 0, 0, 0},
      {1, 0, 7, 13, 0, 88},  // 12.5 -> 13, 87.5 -> 88
      {1, 1, 0, 50, 50, 0},
  };
  for (const Case& c : cases) {
    // The move's count is deliberately one higher than its results. The shares must be taken of
    // white, draws and black alone: 1, 1, 0 gives 50 percent each, whereas the count of 3 would
    // give 33.
    const MoveStatRow row = move_stat_row({"e4", c.white + c.draws + c.black + 1, c.white, c.draws, c.black});
    EXPECT_EQ(row.white_pct, c.w) << c.white << c.draws << c.black;
    EXPECT_EQ(row.draw_pct, c.d) << c.white << c.draws << c.black;
    EXPECT_EQ(row.black_pct, c.b) << c.white << c.draws << c.black;
  }
}

TEST(BrowseStatistics, ZeroTotalGivesNoStatistics) {
  BrowsePanel panel;
  panel.move_stats = std::vector<MoveStatRow>{{"d4", 1, 0, 0, 0}};
  // An empty list removes the old table instead of leaving an empty one, so a reader of move_stats
  // can take its presence to mean there are moves to show.
  panel.apply_move_stats({});
  EXPECT_FALSE(panel.move_stats.has_value());
  panel.apply_move_stats({{"e4", 3, 1, 1, 1}, {"d4", 2, 2, 0, 0}});
  ASSERT_TRUE(panel.move_stats.has_value());
  EXPECT_EQ(panel.move_stats_total, 5u);
  EXPECT_EQ((*panel.move_stats)[1], (MoveStatRow{"d4", 2, 100, 0, 0}));
}

// A hit's ply is the number of moves already played, so ply 2 makes the third move of the text the
// next one: Nf3, Nc3, none and Nf3 for games 1 to 4. The result is sorted with the most frequent
// move first, and its percentages stay 0.
TEST(BrowseStatistics, OpeningMovesCountTheNextMoveOfEveryHitOnThePage) {
  BrowsePanel panel;
  database::SearchPage page;
  page.rows = {game_row(1, "R", "e4 c5 Nf3"), game_row(2, "R", "e4 c5 Nc3"), game_row(3, "R", "e4 c5"),
               game_row(4, "R", "e4 c5 Nf3 d6")};
  panel.page = page;
  // Game 3 ends at the position; game 9 is not on the page.
  panel.position_hits = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {9, 2}};
  panel.compute_opening_moves();
  ASSERT_TRUE(panel.move_stats.has_value());
  EXPECT_EQ(*panel.move_stats, (std::vector<MoveStatRow>{{"Nf3", 2, 0, 0, 0}, {"Nc3", 1, 0, 0, 0}}));
  EXPECT_EQ(panel.move_stats_total, 3u);
  panel.position_hits = {{3, 2}};
  panel.compute_opening_moves();
  // Here the table exists but is empty, unlike after apply_move_stats with an empty list, where it
  // is absent.
  EXPECT_TRUE(panel.move_stats->empty());
  EXPECT_EQ(panel.move_stats_total, 0u);
}

// In the starting position the king's own pawn stands on e2, so Ke2 is refused with a message and
// the game keeps its empty path. The legal e4 then removes the message and uses up the request, so
// the move is not played again on a later call.
TEST(BrowseStatistics, ClickedMoveIsPlayedOrExplained) {
  game::GameState game;
  BrowsePanel panel;
  panel.stats_move_request = "Ke2";
  play_stats_move_request(panel, game);
  ASSERT_TRUE(panel.stats_move_error.has_value());
  EXPECT_EQ(panel.stats_move_error->rfind("Invalid/illegal move 'Ke2': ", 0), 0u);
  EXPECT_TRUE(game.current_path.empty());
  panel.stats_move_request = "e4";
  play_stats_move_request(panel, game);
  EXPECT_FALSE(panel.stats_move_error.has_value());
  EXPECT_FALSE(panel.stats_move_request.has_value());
  EXPECT_EQ(game.current_path.size(), 1u);
}

// Filters, page, detail, sort and page index belong to the old table and are reset. The collapsed
// state of the statistics survives.
TEST(BrowseDesignation, ChangeResetsTheBrowserAndSearchesWithTheNewOpeningPart) {
  FakeTab tab;
  BrowsePanel panel;
  std::uint64_t counter = 1;
  tab.frame(panel, counter);  // seen as General, search 1
  panel.player_filter = "Carlsen";
  panel.page = page_of({1});
  panel.detail_game = game_row(1);
  panel.selected_game_id = 1;
  panel.selected_ids = {1};
  // The sort is switched off on purpose: the new search has to bring back the default by date, not
  // merely keep it.
  panel.sort.reset();
  panel.page_index = 3;
  panel.stats_collapsed = true;
  tab.designation = kDesignationOpenings;
  tab.events.push_back(search_ok(1, page_of({4})));  // answers the first search... after the change
  tab.frame(panel, counter);
  // The result was for the old designation's search: taken before the
  // check, then the reset forgets it and searches again.
  EXPECT_FALSE(panel.page.has_value());
  EXPECT_TRUE(panel.player_filter.empty());
  EXPECT_FALSE(panel.detail_game || panel.selected_game_id);
  EXPECT_EQ(panel.selected_ids, (std::set<std::uint64_t>{1}));  // the selection stays
  EXPECT_TRUE(panel.stats_collapsed);
  EXPECT_EQ(panel.page_index, 0u);
  const auto searches = tab.sent_of<Cmd::Search>();
  // One search from the first frame and one after the change. The frame that notices the change
  // also sends the new search, without waiting for the next one.
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_TRUE(searches[1].opening.has_value());
  EXPECT_EQ(searches[1].sort->column, SortColumn::Date);
  EXPECT_EQ(panel.cached_designation, kDesignationOpenings);
}

// No reply can come from a stopped worker, so every wait has to end: the search, its id and the
// request for further hits. A flag left standing would block the pager or later requests for good.
TEST(BrowseWorker, StoppedWorkerShowsItAndLeavesSearchUsable) {
  FakeTab tab;
  BrowsePanel panel;
  std::uint64_t counter = 1;
  tab.frame(panel, counter);
  ASSERT_TRUE(panel.searching);
  panel.load_more_in_flight = true;
  tab.worker_stopped = true;
  tab.frame(panel, counter);
  EXPECT_EQ(panel.error_message, std::string(kWorkerStoppedText));
  EXPECT_FALSE(panel.searching);
  EXPECT_FALSE(panel.pending_query_id || panel.load_more_in_flight);
  for (int i = 0; i < 3; ++i) tab.frame(panel, counter);
  EXPECT_EQ(tab.sent.size(), 1u) << "nothing is sent into a closed channel frame after frame";
  // The user's search says it again instead of waiting for ever.
  panel.error_message.reset();
  BrowseTabLink link = tab.link();
  panel.start_search(link, counter);
  EXPECT_FALSE(panel.searching);
  EXPECT_EQ(panel.error_message, std::string(kWorkerStoppedText));
}

// The failure mark is set beforehand because it keeps frames from searching by themselves.
// Clearing the results has to lift it too, or the browser would stay empty.
TEST(BrowseClear, ClearResultsSearchesAgainOnTheNextFrame) {
  FakeTab tab;
  BrowsePanel panel;
  panel.cached_designation = kDesignationGeneral;
  panel.page = page_of({1});
  panel.position_hits = hits_of(1, 1);
  panel.position_mode = true;
  panel.search_failed = true;
  panel.clear_results();
  EXPECT_FALSE(panel.page || panel.position_mode);
  EXPECT_TRUE(panel.position_hits.empty());
  std::uint64_t counter = 1;
  tab.frame(panel, counter);
  EXPECT_EQ(tab.sent_of<Cmd::Search>().size(), 1u);
}

// An id counts only within its own kind of reply: 1 is the pending search, so a loaded game with
// id 1 is not awaited. Position results are awaited whatever their id, as the panel keeps none for
// them.
TEST(BrowseWaits, OwnRepliesAndEveryPositionResult) {
  BrowsePanel panel;
  panel.pending_query_id = 1;
  panel.pending_stats_query = 2;
  panel.pending_detail_request = 3;
  EXPECT_TRUE(panel.waits_for(search_ok(1, {})));
  EXPECT_FALSE(panel.waits_for(search_ok(4, {})));
  EXPECT_TRUE(panel.waits_for(Ev{Ev::PositionStatsResult{std::vector<database::MoveStat>{}, 2}}));
  EXPECT_TRUE(panel.waits_for(Ev{Ev::GameLoaded{std::optional<database::GameRow>(), 3}}));
  EXPECT_FALSE(panel.waits_for(Ev{Ev::GameLoaded{std::optional<database::GameRow>(), 1}}));
  EXPECT_TRUE(panel.waits_for(position_ok(99, {})));
  EXPECT_FALSE(panel.waits_for(Ev{Ev::WorkerPanic{"x"}}));
}

}  // namespace
}  // namespace morvex::app
