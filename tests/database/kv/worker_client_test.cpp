// The database worker's client over a real worker and real stores in a
// temporary folder: companion registration (created, reopened with its
// count, refused with the worker's text), the fill rule, saves counted on
// the worker's confirmation, and Puzzle Mode's requests with their answers
// in request order.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "database/kv/worker_client.h"
#include "kv_fixture.h"
#include "support/temp_dir.h"

namespace morvex::database::kv {
namespace {

using morvex::testing::TempDir;
using testing::kAfterE4Fen;
using testing::make_game;

// After 1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6: White mates on f7.
constexpr const char* kMateFen = "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4";

// Puts `name` in both of make_game's name arguments, so a test can tell which record came back by
// reading metadata.white. Nothing is checked here: an empty `moves` is accepted, which lets a test
// store a game that Puzzle Mode must refuse.
game::GameRecord puzzle(std::string name, std::string fen, std::vector<std::string> moves) {
  game::GameRecord r = make_game(name, name, std::move(moves));
  r.metadata.extra_tags["FEN"] = std::move(fen);
  return r;
}

// Polls until every request sent has its reply.
void settle(WorkerClient& client) {
  // The deadline turns a worker that never answers into a failed test instead of a hung run. The
  // steady clock keeps the limit right if the system time changes meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (client.waiting() && std::chrono::steady_clock::now() < deadline) {
    client.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A fatal assertion in a helper leaves only the helper: after a timeout the calling test still
  // runs its own checks.
  ASSERT_FALSE(client.waiting()) << "the worker did not answer";
}

TEST(CompanionFillTest, TheGamesTheCompanionLacksInTheDatabasesOrder) {
  struct Case {
    std::uint64_t companion, database;
    std::optional<CompanionFill> fill;
  };
  // The fill starts at the companion's count and takes the difference: with 2 of 5 games held it
  // starts at 2 and takes 5 - 2 = 3. Equal counts need no fill, and neither does a companion that
  // holds more than the database (6 of 5), where the subtraction would wrap around.
  const Case cases[] = {
      {0, 0, std::nullopt},   {0, 3, CompanionFill{0, 3}}, {2, 5, CompanionFill{2, 3}},
      {5, 5, std::nullopt},   {6, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(companion_fill(c.companion, c.database), c.fill) << c.companion << " of " << c.database;
  }
  EXPECT_EQ(companion_folder("/data/tactics"), std::filesystem::path("/data/tactics/kv"));
}

class WorkerClientTest : public ::testing::Test {
 protected:
  // Declared before the client because members are destroyed in reverse order: the client goes
  // first, while the folder its worker's stores live in still exists.
  TempDir dir;
  WorkerClient client = WorkerClient::start();
};

TEST_F(WorkerClientTest, CompanionIsCreatedFilledAndServesPuzzlesInRequestOrder) {
  const auto folder = companion_folder(dir.path());
  const DatabaseId id = client.register_database(folder, WorkerDesignation::Puzzle);
  // The entry exists as soon as register_database returns, before any reply is polled. A lookup by
  // designation does not fall back to a companion of another kind.
  ASSERT_NE(client.first(WorkerDesignation::Puzzle), nullptr);
  EXPECT_EQ(client.first(WorkerDesignation::Puzzle)->id, id);
  EXPECT_EQ(client.first(WorkerDesignation::OpeningTree), nullptr);
  EXPECT_FALSE(client.find(id)->count_known) << "known only once the worker has told it";
  settle(client);
  const WorkerDatabaseEntry& entry = *client.find(id);
  // count_known is what tells an empty companion from one whose count has not arrived, since
  // game_count is 0 in both cases.
  EXPECT_TRUE(entry.count_known);
  EXPECT_EQ(entry.info.game_count, 0u);
  EXPECT_FALSE(entry.last_error);
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // Filled in one write, then one more game: counted as the worker confirms.
  client.save_games(id, {puzzle("first", kMateFen, {"Qxf7#"}), puzzle("second", kAfterE4Fen, {"e5", "Nf3", "Nc6"}),
                         puzzle("no moves", kMateFen, {})});
  // Takes index 3, after the three games of the batch at 0 to 2. It has moves but no FEN tag, the
  // opposite fault to "no moves".
  client.save_game(id, make_game("no tag", "no tag", {"e4"}));
  // No poll has run since the saves were sent, so the count must not have moved, however quick the
  // worker was.
  EXPECT_EQ(client.find(id)->info.game_count, 0u);
  settle(client);
  EXPECT_EQ(client.find(id)->info.game_count, 4u);

  client.request_puzzle_count(id);
  // Asked out of order on purpose, so that answers sorted by index would fail:
  // delivered_puzzles[0] belongs to index 1 and [1] to index 0. Index 9 lies past the four stored
  // games.
  for (std::uint64_t index : {1, 0, 2, 3, 9}) client.request_puzzle(id, index);
  settle(client);
  EXPECT_EQ(client.puzzle_count_slot, 4u);
  ASSERT_EQ(client.delivered_puzzles.size(), 5u);
  // Must be fatal, because the next lines dereference the answer. The error text is evaluated only
  // when the assertion fails, when there is an error to read.
  ASSERT_TRUE(client.delivered_puzzles[0].has_value()) << client.delivered_puzzles[0].error();
  EXPECT_EQ(client.delivered_puzzles[0]->metadata.white, "second");
  EXPECT_EQ(client.delivered_puzzles[0]->metadata.extra_tags.at("FEN"), kAfterE4Fen);
  ASSERT_TRUE(client.delivered_puzzles[1].has_value()) << client.delivered_puzzles[1].error();
  EXPECT_EQ(client.delivered_puzzles[1]->metadata.extra_tags.at("FEN"), kMateFen) << "the start position stays";
  EXPECT_EQ(client.delivered_puzzles[1]->moves, (std::vector<std::string>{"Qxf7#"}));
  const std::string invalid = "Get puzzle by index failed: selected puzzle is invalid (missing FEN tag or has no moves)";
  // Index 2 has a FEN but no moves and index 3 has moves but no FEN; both get the same text. A
  // failed request still takes its place in the list, so later answers keep their positions.
  EXPECT_EQ(client.delivered_puzzles[2], PuzzleAnswer(std::unexpected(invalid)));
  EXPECT_EQ(client.delivered_puzzles[3], PuzzleAnswer(std::unexpected(invalid)));
  EXPECT_EQ(client.delivered_puzzles[4],
            PuzzleAnswer(std::unexpected(std::string("Get puzzle by index failed: no puzzle found at index 9"))));
  EXPECT_FALSE(client.status_raised) << "Puzzle Mode tells the user about its own puzzles";
  // Three requests failed; the entry keeps the text of the last one.
  EXPECT_EQ(client.find(id)->last_error, "Get puzzle by index failed: no puzzle found at index 9");
}

TEST_F(WorkerClientTest, ARegisteredCompanionKeepsItsGamesAcrossRegistrationsAndRuns) {
  const auto folder = companion_folder(dir.path());
  const DatabaseId first = client.register_database(folder, WorkerDesignation::Puzzle);
  client.save_games(first, {puzzle("one", kMateFen, {"Qxf7#"}), puzzle("two", kMateFen, {"Qxf7+"})});
  settle(client);
  client.unregister(first);
  EXPECT_EQ(client.find(first), nullptr);
  EXPECT_EQ(client.first(WorkerDesignation::Puzzle), nullptr);
  // Nothing is sent for an id that is gone.
  client.request_puzzle(first, 0);
  // Had this save reached the store, the count after the next registration would be 3 instead of
  // 2.
  client.save_game(first, puzzle("lost", kMateFen, {"Qxf7#"}));
  settle(client);
  EXPECT_TRUE(client.delivered_puzzles.empty());

  const DatabaseId again = client.register_database(folder, WorkerDesignation::Puzzle);
  EXPECT_NE(again, first) << "ids are never given twice";
  settle(client);
  EXPECT_TRUE(client.find(again)->count_known);
  EXPECT_EQ(client.find(again)->info.game_count, 2u);

  // A new run: the last run's worker closes its stores before it goes.
  client = WorkerClient::start();
  const DatabaseId next_run = client.register_database(folder, WorkerDesignation::Puzzle);
  // Sent before the registration's reply has been polled: a caller need not wait for the count
  // before asking for a puzzle.
  client.request_puzzle(next_run, 1);
  settle(client);
  EXPECT_FALSE(client.find(next_run)->last_error) << *client.find(next_run)->last_error;
  EXPECT_EQ(client.find(next_run)->info.game_count, 2u);
  ASSERT_EQ(client.delivered_puzzles.size(), 1u);
  ASSERT_TRUE(client.delivered_puzzles[0].has_value()) << client.delivered_puzzles[0].error();
  EXPECT_EQ(client.delivered_puzzles[0]->metadata.white, "two");
  EXPECT_EQ(client.delivered_puzzles[0]->metadata.extra_tags.at("FEN"), kMateFen);
}

TEST_F(WorkerClientTest, AFailedRegistrationIsReportedAndTheNextOneWorks) {
  // Only the last folder of a path is created. Here its parent is absent too, so the registration
  // fails.
  const auto bad = dir.path() / "missing" / "kv";
  const DatabaseId id = client.register_database(bad, WorkerDesignation::Puzzle);
  settle(client);
  const std::string text =
      "Failed to create database: Invalid path: Parent directory does not exist: " + (dir.path() / "missing").string();
  // A failed registration leaves its entry in place, with the error on it, until the caller
  // unregisters it.
  ASSERT_NE(client.find(id), nullptr);
  EXPECT_FALSE(client.find(id)->count_known);
  EXPECT_TRUE(client.status_raised);
  EXPECT_TRUE(client.status_is_error);
  EXPECT_EQ(client.find(id)->last_error, text) << "the count that failed after it hides nothing";
  EXPECT_EQ(client.status_message, text);
  // Lowered by hand, so the check at the end sees only what the following requests raise.
  client.status_raised = false;

  client.unregister(id);
  const DatabaseId good = client.register_database(companion_folder(dir.path()), WorkerDesignation::OpeningTree);
  settle(client);
  EXPECT_TRUE(client.find(good)->count_known);
  EXPECT_FALSE(client.find(good)->last_error);
  EXPECT_FALSE(client.status_raised) << "closing the failed one is not news";
}

TEST_F(WorkerClientTest, RepliesForADroppedEntryChangeNothing) {
  const DatabaseId id = client.register_database(companion_folder(dir.path()), WorkerDesignation::Puzzle);
  client.save_game(id, puzzle("one", kMateFen, {"Qxf7#"}));
  client.request_puzzle_count(id);
  client.unregister(id);  // before any reply has been taken
  // Dropping the entry does not cancel what was sent: the replies are still awaited and taken,
  // though their entry is gone.
  settle(client);
  EXPECT_TRUE(client.entries().empty());
  EXPECT_FALSE(client.status_raised);
  // The value 1 also shows that the save was carried out before the count, in the order they were
  // sent.
  EXPECT_EQ(client.puzzle_count_slot, 1u) << "a count asked for still reaches its slot";
}

}  // namespace
}  // namespace morvex::database::kv
