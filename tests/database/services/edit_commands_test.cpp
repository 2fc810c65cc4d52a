// Single-game edits through the worker: ids given by the store, updates that
// keep the game visible, updates that fail without losing the old game.

#include <gtest/gtest.h>

#include "worker_fixture.h"

namespace morvex::database::testing {
namespace {

using Cmd = WorkerCommand;
using Ev = WorkerEvent;

// Sends single-game edits to the worker as commands and reads the outcome back the same way, so
// the tests see what a client would see. The helpers send one command and wait for its reply
// before they return, which keeps commands and replies in step; tests that need other fields of a
// reply send the command themselves. Ids carry the main rule: 0 asks for the next one, and a
// successful update stores the game under a different id and hides the old one. start() has to
// come before the first command.
class EditTest : public WorkerTest {
 protected:
  std::optional<GameRow> load(std::uint64_t id) {
    worker().send(Cmd::GetGame{.request_id = 900, .game_id = id});
    auto loaded = reply<Ev::GameLoaded>();
    EXPECT_TRUE(loaded.result);
    return loaded.result ? *loaded.result : std::nullopt;
  }
  std::uint64_t visible_games() {
    worker().send(Cmd::Search{.filter = {}, .opening = {}, .query_id = 901, .offset = 0, .limit = 50, .sort = {}});
    auto page = reply<Ev::SearchResult>();
    EXPECT_TRUE(page.result);
    return page.result ? page.result->total_count : 0;
  }
  // Adds the row and gives the id the reply reports it was stored under.
  std::uint64_t add(const GameRow& row, std::uint64_t request_id = 1) {
    worker().send(Cmd::AddGame{row, positions_for(row.game_id, 2), request_id});
    auto added = reply<Ev::GameAdded>();
    EXPECT_TRUE(added.result) << added.result.error().display();
    return added.game_id;
  }
};

TEST_F(EditTest, AddGameWithIdZeroTakesTheNextId) {
  start();
  EXPECT_EQ(add(valid_row(0, "First")), 1u);
  EXPECT_EQ(add(valid_row(0, "Second")), 2u);
  // An explicit id is kept and also moves the counter: after 10 the next id given is 11, not 3.
  EXPECT_EQ(add(valid_row(10, "Explicit")), 10u);
  EXPECT_EQ(add(valid_row(0, "After explicit")), 11u);
  struct Case {
    std::uint64_t id;
    const char* white;
  };
  for (const Case& c : {Case{1, "First"}, Case{2, "Second"}, Case{10, "Explicit"}, Case{11, "After explicit"}}) {
    auto row = load(c.id);
    ASSERT_TRUE(row) << c.id;
    EXPECT_EQ(row->white, c.white);
    // The row was sent with id 0 in three of the four cases, so the store must write the id it
    // chose into the row itself.
    EXPECT_EQ(row->game_id, c.id);
  }
  EXPECT_EQ(visible_games(), 4u);
}

TEST_F(EditTest, AddGameRefusesAnInvalidRowWithTheRequestId) {
  start();
  worker().send(Cmd::AddGame{valid_row(0, ""), {}, 44});
  auto added = reply<Ev::GameAdded>();
  EXPECT_EQ(added.request_id, 44u);
  // A refused row has no id, which the reply shows as 0. The request id still comes back, so the
  // sender can match the failure to its command.
  EXPECT_EQ(added.game_id, 0u);
  ASSERT_FALSE(added.result);
  EXPECT_EQ(added.result.error().kind, StoreError::Kind::Validation);
  EXPECT_EQ(visible_games(), 0u);
}

// The replacement must stay visible whatever id it arrives with: never under
// the old id (its tombstone would hide it) nor under any deleted id.
TEST_F(EditTest, AnUpdateLeavesTheEditedGameVisibleWithItsNewContent) {
  struct Case {
    const char* name;
    std::uint64_t replacement_id;  // 0 = none, 1 = the old id, 2 = a deleted id
  };
  const Case cases[] = {{"id 0", 0}, {"the old id", 1}, {"a deleted id", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the worker of the previous case, so that start() gives a new store and ids begin at 1
    // again. On the first pass it runs with nothing started yet.
    TearDown();
    start();
    add(valid_row(0, "Original"));   // id 1
    add(valid_row(0, "Discarded"));  // id 2
    // Leaves a tombstone on id 2, which the third case then tries to reuse.
    worker().send(Cmd::DeleteGame{.request_id = 2, .game_id = 2});
    ASSERT_TRUE(reply<Ev::GameDeleted>().result);

    GameRow edited = valid_row(c.replacement_id, "Edited");
    edited.moves = "d4 d5";
    // The last value is the id of the game to replace. It is separate from the id inside the row,
    // which is only a wish for the new one.
    worker().send(Cmd::UpsertGame{edited, positions_for(c.replacement_id, 2), 70, 1});
    auto upserted = reply<Ev::GameUpserted>();
    EXPECT_EQ(upserted.request_id, 70u);
    ASSERT_TRUE(upserted.result) << upserted.result.error().display();
    ASSERT_TRUE(upserted.new_game_id);
    // Ids 1 and 2 have both been given out, and deleting a game does not free its id, so the
    // result is 3 in each case.
    EXPECT_EQ(*upserted.new_game_id, 3u) << "a fresh id";

    EXPECT_FALSE(load(1)) << "the old game is replaced";
    auto row = load(*upserted.new_game_id);
    ASSERT_TRUE(row) << "the edited game is visible";
    EXPECT_EQ(row->white, "Edited");
    EXPECT_EQ(row->moves, "d4 d5");
    // Two games were added, one was deleted and the other replaced, which leaves one.
    EXPECT_EQ(visible_games(), 1u);
  }
}

TEST_F(EditTest, AnUpdateWithAFreeIdKeepsThatId) {
  start();
  add(valid_row(0, "Original"));
  // No game has ever used id 50, so nothing can hide the replacement there and the wish is
  // granted.
  worker().send(Cmd::UpsertGame{valid_row(50, "Edited"), positions_for(50, 1), 71, 1});
  auto upserted = reply<Ev::GameUpserted>();
  ASSERT_TRUE(upserted.result);
  EXPECT_EQ(upserted.new_game_id, std::optional<std::uint64_t>(50));
  ASSERT_TRUE(load(50));
  EXPECT_FALSE(load(1));
}

TEST_F(EditTest, AFailedUpdateKeepsTheOldGame) {
  struct Case {
    const char* name;
    GameRow replacement;
    const char* field;
  };
  // The three bad rows carry the old id, no id and a free id, so the refusal does not depend on
  // which id was asked for.
  GameRow no_white = valid_row(1, "");
  GameRow bad_result = valid_row(0, "Edited");
  bad_result.result = "2-0";
  GameRow long_moves = valid_row(7, "Edited");
  long_moves.moves = std::string(20000, 'e');
  const Case cases[] = {
      {"empty White", no_white, "white"},
      {"bad result", bad_result, "result"},
      {"moves too long", long_moves, "moves"},
  };
  // The cases share one store: if a failed update damaged the game, the later cases would notice
  // it too.
  start();
  add(valid_row(0, "Original"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    worker().send(Cmd::UpsertGame{c.replacement, {}, 72, 1});
    auto upserted = reply<Ev::GameUpserted>();
    EXPECT_EQ(upserted.request_id, 72u);
    ASSERT_FALSE(upserted.result);
    EXPECT_EQ(upserted.result.error().kind, StoreError::Kind::Validation);
    // The error names the field at fault, which tells the three refusals apart.
    EXPECT_EQ(upserted.result.error().field, c.field);
    EXPECT_FALSE(upserted.new_game_id);
    auto row = load(1);
    ASSERT_TRUE(row) << "the old game is still there";
    EXPECT_EQ(row->white, "Original");
    EXPECT_EQ(visible_games(), 1u);
  }
  // A failed update used no id: the next game still gets 2.
  add(valid_row(0, "Next"));
  // The replacement with the free id 7 was refused as well, so it did not move the counter either.
  EXPECT_TRUE(load(2));
}

TEST_F(EditTest, UpdatesKeepThePositionIndexInStep) {
  start();
  add(valid_row(0, "Original"));
  // The index exists before the edit, so the update itself has to keep it current; nothing
  // rebuilds it afterwards.
  worker().send(Cmd::BuildIndex{.with_stats = false});
  auto built = events_until<Ev::IndexRebuilt>();
  ASSERT_TRUE(built.back().get_if<Ev::IndexRebuilt>()->result);

  const std::uint64_t old_hash = positions_for(1, 2)[1].position_hash;
  std::vector<PositionRow> fresh = positions_for(0, 1);
  // Shifting the hashes keeps the two sets of positions apart, so a hit shows which version of the
  // game it belongs to.
  for (auto& p : fresh) p.position_hash += 12345;
  // The row arrives with id 1 and its positions with id 0. Neither is the final id, so the store
  // has to renumber both.
  worker().send(Cmd::UpsertGame{valid_row(1, "Edited"), fresh, 73, 1});
  auto upserted = reply<Ev::GameUpserted>();
  ASSERT_TRUE(upserted.result);
  // If the id were absent, 0 would fail the comparison at the end instead of an empty optional
  // being dereferenced.
  const std::uint64_t new_id = upserted.new_game_id.value_or(0);

  worker().send(Cmd::SearchPosition{.query_id = 1, .position_hash = old_hash, .limit = 100, .offset = 0});
  auto old_hits = reply<Ev::PositionResult>();
  ASSERT_TRUE(old_hits.result);
  EXPECT_TRUE(old_hits.result->empty()) << "the old game's positions left the index";
  worker().send(Cmd::SearchPosition{.query_id = 2, .position_hash = fresh[1].position_hash, .limit = 100, .offset = 0});
  auto new_hits = reply<Ev::PositionResult>();
  ASSERT_TRUE(new_hits.result);
  ASSERT_EQ(new_hits.result->size(), 1u);
  EXPECT_EQ(new_hits.result->front().game_id, new_id) << "the positions carry the new id";
}

TEST_F(EditTest, GetGamesAnswersManyIdsInOneReply) {
  start();
  for (int i = 0; i < 3; ++i) add(valid_row(0, "G" + std::to_string(i)));
  std::vector<std::uint64_t> ids;
  // The list splits into 1000, 1000 and 500 ids. Counting down puts the existing games 1 to 3 at
  // its very end, so they are found only if the last chunk is asked for too.
  for (std::uint64_t id = 2500; id >= 1; --id) ids.push_back(id);  // three chunks of at most 1000
  worker().send(Cmd::GetGames{ids, 61});
  auto loaded = reply<Ev::GamesLoaded>();
  EXPECT_EQ(loaded.request_id, 61u);
  ASSERT_TRUE(loaded.result);
  // Ids without a game are left out of the result; they are neither errors nor empty entries.
  EXPECT_EQ(loaded.result->size(), 3u);
  // No further event may follow, since the chunks have to be joined into a single reply.
  EXPECT_FALSE(worker().try_recv_event());
}

TEST_F(EditTest, DeletingHidesTheGameAndItsPositions) {
  start();
  add(valid_row(0, "Doomed"));
  worker().send(Cmd::BuildIndex{.with_stats = true});
  ASSERT_TRUE(events_until<Ev::IndexRebuilt>().back().get_if<Ev::IndexRebuilt>()->result);
  worker().send(Cmd::DeleteGame{.request_id = 62, .game_id = 1});
  auto deleted = reply<Ev::GameDeleted>();
  EXPECT_EQ(deleted.request_id, 62u);
  ASSERT_TRUE(deleted.result);
  EXPECT_FALSE(load(1));
  // The index was built while the game still existed. The deletion must take effect in position
  // searches without another build.
  worker().send(Cmd::SearchPosition{.query_id = 4, .position_hash = positions_for(1, 2)[1].position_hash,
                                    .limit = 10, .offset = 0});
  auto hits = reply<Ev::PositionResult>();
  ASSERT_TRUE(hits.result);
  EXPECT_TRUE(hits.result->empty());
}

}  // namespace
}  // namespace morvex::database::testing
