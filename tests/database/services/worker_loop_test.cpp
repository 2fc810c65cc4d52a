// The worker thread and its handle: replies in command order with their
// ids, the panic guard, shutdown, dropping the handle, cancel signals.

#include <gtest/gtest.h>

#include <stdexcept>

#include "database/scalable/summary.h"
#include "worker_fixture.h"

namespace morvex::database::testing {
namespace {

using Cmd = WorkerCommand;
using Ev = WorkerEvent;

// Queues all eleven commands before reading any reply, so the order of the replies can only come
// from the worker. Each id is used once, which ties every reply that carries one to its own
// command.
TEST_F(WorkerTest, RepliesEchoIdsAndArriveInCommandOrder) {
  start();
  // The row goes in with id 0 and the later commands ask for game 1, the id a new store gives its
  // first game. positions_for(0, 3) makes four rows, for plies 0 to 3.
  worker().send(Cmd::AddGame{valid_row(0, "Alpha"), positions_for(0, 3), 100});
  worker().send(Cmd::GetGame{.request_id = 11, .game_id = 1});
  worker().send(Cmd::Search{.filter = {}, .opening = {}, .query_id = 12, .offset = 0, .limit = 50, .sort = {}});
  worker().send(Cmd::Search{.filter = {}, .opening = {}, .query_id = 13, .offset = 0, .limit = 50, .sort = {}});
  // Only game 1 exists, so the reply below holds one row: an unknown id such as 77 is left out and
  // does not fail the command.
  worker().send(Cmd::GetGames{.ids = {1, 77}, .request_id = 14});
  // Hash 1 matches none of the four stored positions, whose hashes are multiples of a large
  // constant. The two position commands are checked for success and id, not for hits.
  worker().send(Cmd::SearchPosition{.query_id = 15, .position_hash = 1, .limit = 1000, .offset = 0});
  worker().send(Cmd::SearchPositionForStats{.query_id = 16, .position_hash = 1});
  worker().send(Cmd::GetGame{.request_id = 17, .game_id = 999});  // no such game
  // Has to follow the lookups above, which still need game 1 in the store.
  worker().send(Cmd::DeleteGame{.request_id = 18, .game_id = 1});
  worker().send(Cmd::Compact{});
  worker().send(Cmd::Migrate{"/anywhere"});

  auto added = reply<Ev::GameAdded>();
  EXPECT_TRUE(added.result);
  EXPECT_EQ(added.request_id, 100u);

  auto loaded = reply<Ev::GameLoaded>();
  EXPECT_EQ(loaded.request_id, 11u);
  ASSERT_TRUE(loaded.result);
  ASSERT_TRUE(loaded.result->has_value());
  EXPECT_EQ((*loaded.result)->white, "Alpha");

  // Two equal searches queued back to back both get an answer; the later one does not replace the
  // earlier.
  for (std::uint64_t id : {12u, 13u}) {
    auto found = reply<Ev::SearchResult>();
    EXPECT_EQ(found.query_id, id);
    ASSERT_TRUE(found.result) << found.result.error().display();
    EXPECT_EQ(found.result->total_count, 1u);
  }
  auto many = reply<Ev::GamesLoaded>();
  EXPECT_EQ(many.request_id, 14u);
  ASSERT_TRUE(many.result);
  EXPECT_EQ(many.result->size(), 1u);

  auto hits = reply<Ev::PositionResult>();
  EXPECT_EQ(hits.query_id, 15u);
  EXPECT_TRUE(hits.result) << hits.result.error().display();
  auto stats = reply<Ev::PositionStatsResult>();
  EXPECT_EQ(stats.query_id, 16u);
  EXPECT_TRUE(stats.result) << stats.result.error().display();

  auto missing = reply<Ev::GameLoaded>();
  EXPECT_EQ(missing.request_id, 17u);
  // The reply has two layers: the outer result tells whether the lookup worked, the inner optional
  // whether the game exists.
  ASSERT_TRUE(missing.result) << "an unknown id is not an error";
  EXPECT_FALSE(missing.result->has_value());

  auto deleted = reply<Ev::GameDeleted>();
  EXPECT_EQ(deleted.request_id, 18u);
  EXPECT_TRUE(deleted.result);

  EXPECT_TRUE(reply<Ev::CompactionComplete>().result);  // nothing to compact
  auto migrated = reply<Ev::MigrationResult>();
  ASSERT_FALSE(migrated.result);
  EXPECT_EQ(migrated.result.error(), StoreError::migration("Migration not yet implemented"));
  EXPECT_FALSE(worker().try_recv_event());
}

// A hook that throws stands in for a command that fails. Each failing command is followed by an
// ordinary one, which shows that the worker is still serving.
TEST_F(WorkerTest, AFailingCommandGivesOnePanicEventAndTheWorkerGoesOn) {
  WorkerHooks hooks;
  hooks.before_command = [](const WorkerCommand& command) {
    auto* get = command.get_if<WorkerCommand::GetGame>();
    if (get && get->request_id == 666) throw std::runtime_error("index out of range");
    // An int has no what() text, so the event carries the fixed "Unknown panic" wording.
    if (get && get->request_id == 667) throw 42;  // not a std::exception
  };
  start(std::move(hooks));
  struct Case {
    std::uint64_t request_id;
    const char* text;
  };
  const Case cases[] = {
      {666, "Background worker panic: index out of range"},
      {667, "Background worker panic: Unknown panic in background worker"},
  };
  for (const auto& c : cases) {
    worker().send(Cmd::GetGame{.request_id = c.request_id, .game_id = 1});
    // Id 5 tells the two replies apart: had the failed command also sent a GameLoaded, the reply
    // read below would carry 666 or 667. The store is empty, but a missing game still counts as a
    // successful lookup.
    worker().send(Cmd::GetGame{.request_id = 5, .game_id = 1});
    auto panic = reply<Ev::WorkerPanic>();
    EXPECT_EQ(panic.message, c.text);
    auto next = reply<Ev::GameLoaded>();  // no other event for the failed command
    EXPECT_EQ(next.request_id, 5u);
    EXPECT_TRUE(next.result);
  }
}

TEST(WorkerPanicText, MessagesOfCaughtFailures) {
  // Throws the argument with its own type and builds the text inside the handler, where
  // std::current_exception() refers to it.
  auto text_of = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return worker_panic_text(std::current_exception());
    }
  };
  EXPECT_EQ(text_of(std::logic_error("bad state")), "Background worker panic: bad state");
  EXPECT_EQ(text_of(std::string("text")), "Background worker panic: Unknown panic in background worker");
  // A null exception_ptr must be caught before any rethrow, since std::rethrow_exception requires
  // a non-null one.
  EXPECT_EQ(worker_panic_text(nullptr), "Background worker panic: Unknown panic in background worker");
}

// Nothing is read before shutdown(), so the events of all three commands must come back in its
// return value, in command order.
TEST_F(WorkerTest, ShutdownHandsBackTheRepliesNotYetTaken) {
  start();
  worker().send(Cmd::AddGame{valid_row(0, "Alpha"), {}, 1});
  // The empty white name fails validation. The refusal arrives as a GameAdded with an error in its
  // result, not as another kind of event.
  worker().send(Cmd::AddGame{valid_row(0, ""), {}, 2});  // refused
  worker().send(Cmd::GetGame{.request_id = 3, .game_id = 1});
  const std::vector<WorkerEvent> left = std::move(worker()).shutdown();
  // Empties the optional so that TearDown does not call shutdown() again on the handle just used
  // up.
  handle_.reset();
  // names() puts a space after each name, the last one too. The assertion also guards the indexing
  // and the pointers used below.
  ASSERT_EQ(names(left), "GameAdded GameAdded GameLoaded ");
  const auto* first = left[0].get_if<Ev::GameAdded>();
  EXPECT_TRUE(first->result);
  EXPECT_EQ(first->game_id, 1u);
  EXPECT_FALSE(left[1].get_if<Ev::GameAdded>()->result);
  EXPECT_EQ(left[2].get_if<Ev::GameLoaded>()->request_id, 3u);
}

TEST_F(WorkerTest, ShutdownClosesTheStoreSendsNothingMoreAndEndsTheEvents) {
  start();
  worker().send(Cmd::AddGame{valid_row(0, "Alpha"), {}, 1});
  worker().send(Cmd::AddGame{valid_row(0, "Beta"), {}, 2});
  // Sent as an ordinary command, so it waits its turn behind the two adds and both are still
  // answered.
  worker().send(Cmd::Shutdown{});
  worker().send(Cmd::GetGame{.request_id = 3, .game_id = 1});  // after Shutdown: never answered
  EXPECT_EQ(reply<Ev::GameAdded>().request_id, 1u);
  EXPECT_EQ(reply<Ev::GameAdded>().request_id, 2u);
  auto deadline = std::chrono::steady_clock::now() + kWait;
  // No event announces the end, so the handle is polled, with kWait as the limit.
  while (!worker().events_finished() && std::chrono::steady_clock::now() < deadline) {
    EXPECT_FALSE(worker().try_recv_event()) << "an event after Shutdown";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Tells a loop that ended because the worker finished from one that ran out of time.
  EXPECT_TRUE(worker().events_finished());
  EXPECT_FALSE(worker().try_recv_event());
  worker().send(Cmd::GetGame{.request_id = 4, .game_id = 1});  // dropped silently
  worker().send(Cmd::Cancel{});
  EXPECT_TRUE(std::move(worker()).shutdown().empty());  // the worker has already ended: returns at once
  handle_.reset();

  // Closing counted the games into metadata.json and released the folder.
  auto metadata = DatabaseMetadata::load(store_dir());
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->total_game_count, 2u);
  EXPECT_TRUE(ScalableDatabase::open(store_dir()));
}

TEST_F(WorkerTest, DroppingTheHandleRunsQueuedCommandsWithoutClosingTheStore) {
  start();
  for (int i = 0; i < 3; ++i) worker().send(Cmd::AddGame{valid_row(0, "G" + std::to_string(i)), {}, 1});
  // Must not return before the queued adds have run, because the store's files are read and opened
  // right after it.
  handle_.reset();  // no Shutdown

  auto metadata = DatabaseMetadata::load(store_dir());
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->total_game_count, 0u) << "metadata.json is left as last written";
  auto reopened = ScalableDatabase::open(store_dir());
  ASSERT_TRUE(reopened) << reopened.error().display();
  auto count = reopened->engine().query_count("SELECT COUNT(*) FROM games");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 3) << "the queued commands still ran";
}

// The cancels arrive while no long command is running, and they must not linger and stop the
// lookup that follows.
TEST_F(WorkerTest, CancelThroughTheHandleProducesNoEventAndDoesNotStopShortCommands) {
  start();
  worker().send(Cmd::Cancel{});
  worker().send(Cmd::Cancel{});
  worker().send(Cmd::GetGame{.request_id = 9, .game_id = 1});
  auto loaded = reply<Ev::GameLoaded>();
  EXPECT_EQ(loaded.request_id, 9u);
  EXPECT_TRUE(loaded.result);
  EXPECT_FALSE(worker().try_recv_event());
}

TEST(WorkerMessages, OutcomeStatusLines) {
  EXPECT_EQ(ChessComOutcome::completed().status_line(), "✓ Download complete");
  EXPECT_EQ(ChessComOutcome::cancelled().status_line(), "⚠ Download cancelled");
  // The reason given to failed() does not show in the status line.
  EXPECT_EQ(ChessComOutcome::failed("x").status_line(), "✗ Download failed");
  EXPECT_EQ(ChessComOutcome::partial().status_line(), "⚠ Partial download");
  EXPECT_EQ(ChessComOutcome::up_to_date().status_line(), "✓ Already up to date");
}

}  // namespace
}  // namespace morvex::database::testing
