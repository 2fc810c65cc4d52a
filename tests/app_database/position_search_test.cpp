// The automatic position search: one search per eligible database once the
// board has stayed on a position for 300 ms.

#include <gtest/gtest.h>

#include <set>

#include "manager_fixture.h"

namespace morvex::app::testing {
namespace {

using namespace std::chrono_literals;

class PositionSearchTest : public ManagerTest {
 protected:
  // Position searches the workers ran, once every earlier command ran too.
  std::vector<Cmd::SearchPosition> searches_run() {
    settle();
    return log_->all<Cmd::SearchPosition>();
  }
};

TEST_F(PositionSearchTest, FiveQuickMovesGiveOneSearchPerEligibleDatabase) {
  open("a");
  open("b");
  open("c");
  open("importing");
  manager_.set_search_enabled(1, false);  // b: neither enabled nor selected
  manager_.tabs[3].importing = true;      // skipped while it imports
  manager_.selected = 0;
  settle();
  log_->clear();

  // Five positions, 100 ms apart: each restarts the wait.
  for (std::uint64_t position = 1; position <= 5; ++position) {
    frame(position);
    EXPECT_TRUE(manager_.debounce_remaining());
    clock_ += 100ms;
    frame(position);
  }
  EXPECT_TRUE(log_->all<Cmd::SearchPosition>().empty());
  EXPECT_FALSE(manager_.auto_search_outstanding);
  EXPECT_EQ(manager_.debounce_remaining(), std::chrono::nanoseconds(200ms));
  clock_ += 200ms;
  frame(5);
  EXPECT_TRUE(manager_.auto_search_outstanding);
  EXPECT_TRUE(manager_.needs_frame_now());
  frame(5);  // the same position is not searched again

  const auto searches = searches_run();
  ASSERT_EQ(searches.size(), 2u);  // a and c
  std::set<std::uint64_t> ids;
  for (const auto& search : searches) {
    EXPECT_EQ(search.position_hash, 5u);
    EXPECT_EQ(search.limit, 1000u);
    EXPECT_EQ(search.offset, 0u);
    ids.insert(search.query_id);
  }
  EXPECT_EQ(ids.size(), 2u) << "distinct query ids";
  EXPECT_EQ(manager_.tabs[0].last_position_hash, 5u);
  EXPECT_EQ(manager_.tabs[2].last_position_hash, 5u);
  EXPECT_FALSE(manager_.tabs[1].last_position_hash);
  EXPECT_FALSE(manager_.tabs[3].last_position_hash);
  EXPECT_TRUE(ids.contains(*manager_.tabs[0].last_position_query_id));
  EXPECT_TRUE(ids.contains(*manager_.tabs[2].last_position_query_id));
  // The database on screen was asked for the statistics along with the hits;
  // the other asks once it comes on screen.
  const auto stats = log_->all<Cmd::SearchPositionForStats>();
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].position_hash, 5u);
  EXPECT_EQ(manager_.tabs[0].browser.pending_stats_query, stats[0].query_id);
  EXPECT_FALSE(manager_.tabs[2].browser.pending_stats_query);
  // A result has arrived: nothing is outstanding any more, and the database
  // not on screen took its hits (none: the stores are empty).
  EXPECT_FALSE(manager_.auto_search_outstanding);
  EXPECT_TRUE(manager_.tabs[2].browser.position_mode);
}

TEST_F(PositionSearchTest, OnlyTheSelectedDatabaseWhenNoneIsEnabled) {
  open("a");
  open("b");
  manager_.set_search_enabled(0, false);
  manager_.set_search_enabled(1, false);
  manager_.selected = 1;
  settle();
  log_->clear();
  frame(77);
  clock_ += 300ms;
  frame(77);
  const auto searches = searches_run();
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(manager_.tabs[1].last_position_query_id, searches[0].query_id);
}

TEST_F(PositionSearchTest, WithoutDatabasesNothingStaysOutstanding) {
  frame(3);
  clock_ += 300ms;
  frame(3);
  EXPECT_FALSE(manager_.auto_search_outstanding);
  EXPECT_FALSE(manager_.pending_position);
  EXPECT_FALSE(manager_.needs_frame_now());
}

TEST_F(PositionSearchTest, AnOutstandingSearchHoldsBackTheNextUntilAResultArrives) {
  open("a");
  manager_.selected = 0;
  settle();
  log_->clear();
  // No frame takes the result in between: the search stays outstanding.
  manager_.poll_events(1);
  clock_ += 300ms;
  manager_.poll_events(1);
  EXPECT_TRUE(manager_.auto_search_outstanding);
  manager_.poll_events(2);  // a new position while the search is out
  clock_ += 300ms;
  EXPECT_FALSE(manager_.auto_search_outstanding) << "a new position clears the wait";
  pump_until([&] { return log_->all<Cmd::SearchPosition>().size() == 2; }, 2);
  EXPECT_EQ(log_->all<Cmd::SearchPosition>()[1].position_hash, 2u);
}

}  // namespace
}  // namespace morvex::app::testing
