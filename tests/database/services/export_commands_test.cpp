// Exports through the worker: progress of a whole-store export, files equal
// to the record writer's text per game (comments, glyphs and side lines
// included), empty stores and unwritable paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "database/columns/stored_game.h"
#include "pgn/pgn_writer.h"
#include "worker_fixture.h"

namespace morvex::database::testing {
namespace {

using Cmd = WorkerCommand;
using Ev = WorkerEvent;

// Runs whole-store and chosen-game exports through a real worker and compares the written file
// with text built from the same store. A test fills the store by import or by AddGame, sends an
// export command, reads the events up to the closing one, then loads the rows back and renders
// them with expected_text. Commands and replies share one event stream, so each step takes its own
// events before the next command is sent. Games are addressed by id, and the tests count on a new
// store numbering them from 1.
class ExportTest : public WorkerTest {
 protected:
  // Waits for IndexRebuilt and not just for the import's own result, so that no import or index
  // event is left to be counted among those of a later export. A failed ASSERT here leaves only
  // this helper; the calling test goes on.
  void import_games(int count) {
    auto path = temp_.path() / ("import" + std::to_string(count) + ".pgn");
    write_file(path, pgn_games(count));
    worker().send(Cmd::ImportPgn{path, 0});
    auto events = events_until<Ev::IndexRebuilt>();
    ASSERT_TRUE(events.back().get_if<Ev::IndexRebuilt>()->result);
  }
  // Ids that are deleted or unknown are left out of the reply, so the result can be shorter than
  // `ids`. Callers sort the rows themselves and do not count on the reply's order. A failed load
  // is recorded and gives an empty vector.
  std::vector<GameRow> load(std::vector<std::uint64_t> ids) {
    worker().send(Cmd::GetGames{ids, 50});
    auto loaded = reply<Ev::GamesLoaded>();
    EXPECT_TRUE(loaded.result);
    return loaded.result ? *loaded.result : std::vector<GameRow>{};
  }
  // What an export of `rows` in this order must write: every game with all
  // the store holds of it.
  static std::string expected_text(const std::vector<GameRow>& rows) {
    std::string text;
    // The added newline separates the games and also follows the last one; no rows give an empty
    // string.
    for (const auto& row : rows) text += pgn::write_record_pgn(pgn::kPgnLineWidth, store_record_to_game(row)) + "\n";
    return text;
  }
  // `up_to` is the highest id given out, not the number of games left: after two deletions, 1003
  // yields 1001 rows.
  std::vector<GameRow> all_games_by_id(std::uint64_t up_to) {
    std::vector<std::uint64_t> ids(up_to);
    std::iota(ids.begin(), ids.end(), 1);
    auto rows = load(ids);
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.game_id < b.game_id; });
    return rows;
  }
};

TEST_F(ExportTest, ExportAllReportsEvery500GamesAndWritesEveryGameOnce) {
  struct Case {
    int games;
    std::vector<std::uint64_t> progress;
  };
  // Progress is reported at 0 and at each further 500 games, and the final count comes only with
  // the complete event: 1234 games give 0, 500 and 1000, never 1234.
  const Case cases[] = {
      {1234, {0, 500, 1000}},  // two pages of a thousand
      {1000, {0, 500, 1000}},  // a second, empty page ends the export
      {499, {0}},
  };
  WorkerSettings pages_of_a_thousand;
  pages_of_a_thousand.export_page_size = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.games);
    // Each case needs a new store, because the check at the end loads ids 1 to c.games. The first
    // pass gets here before anything is started, and the test framework tears down once more at
    // the end, so TearDown must bear both.
    TearDown();
    start({}, pages_of_a_thousand);
    import_games(c.games);
    auto out = temp_.path() / "all.pgn";
    worker().send(Cmd::ExportAll{out});
    auto events = events_until<Ev::ExportAllComplete>();
    std::vector<std::uint64_t> done;
    for (const auto& e : events) {
      if (auto* p = e.get_if<Ev::ExportAllProgress>()) {
        done.push_back(p->done);
        EXPECT_EQ(p->total, static_cast<std::uint64_t>(c.games));
      }
    }
    EXPECT_EQ(done, c.progress);
    // The one extra event is the completion; anything else in between would fail here.
    EXPECT_EQ(events.size(), c.progress.size() + 1);
    const auto& complete = *events.back().get_if<Ev::ExportAllComplete>();
    EXPECT_EQ(complete.games_written, static_cast<std::uint64_t>(c.games));
    EXPECT_EQ(complete.path, out);
    EXPECT_EQ(read_file(out), expected_text(all_games_by_id(c.games)));
  }
}

// The imported games take ids 1 to 1000 and the added ones 1001 to 1003. One game of each kind is
// deleted, 5 and 1002, which leaves 1000 + 3 - 2 = 1001.
TEST_F(ExportTest, ExportAllOverMainAndDeltaFilesSkipsDeletedGames) {
  start();
  import_games(1000);
  for (int i = 0; i < 3; ++i) {
    worker().send(Cmd::AddGame{valid_row(0, "Added" + std::to_string(i)), positions_for(0, 2), 1});
    ASSERT_TRUE(reply<Ev::GameAdded>().result);
  }
  for (std::uint64_t id : {5u, 1002u}) {
    worker().send(Cmd::DeleteGame{.request_id = 2, .game_id = id});
    ASSERT_TRUE(reply<Ev::GameDeleted>().result);
  }
  auto out = temp_.path() / "all.pgn";
  worker().send(Cmd::ExportAll{out});
  auto events = events_until<Ev::ExportAllComplete>();
  EXPECT_EQ(events.back().get_if<Ev::ExportAllComplete>()->games_written, 1001u);
  auto rows = all_games_by_id(1003);
  ASSERT_EQ(rows.size(), 1001u);
  EXPECT_EQ(read_file(out), expected_text(rows));
}

TEST_F(ExportTest, ExportAllOfAnEmptyStoreAndToAMissingFolder) {
  start();
  auto out = temp_.path() / "empty.pgn";
  worker().send(Cmd::ExportAll{out});
  auto events = events_until<Ev::ExportAllComplete>();
  ASSERT_EQ(events.size(), 1u) << "no progress for an empty store";
  EXPECT_EQ(events.back().get_if<Ev::ExportAllComplete>()->games_written, 0u);
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(read_file(out), "");

  // The first pass keeps the store empty and the second puts three games in it, so the same error
  // is expected with and without games to write.
  for (int games : {0, 3}) {
    SCOPED_TRACE(games);
    if (games) import_games(games);
    worker().send(Cmd::ExportAll{temp_.path() / "no_such_folder" / "out.pgn"});
    auto failed = events_until<Ev::ExportAllFailed>();
    EXPECT_EQ(failed.back().get_if<Ev::ExportAllFailed>()->message,
              "Failed to create output file: No such file or directory");
  }
}

TEST_F(ExportTest, ExportGamesWritesEveryGameWithItsAnnotations) {
  start();
  for (const char* name : {"Anna", "Boris", "Clara", "Dmitri"}) {
    GameRow row = valid_row(0, name);
    // The comment and the glyph both land on e4, the first move. The side line's start_move 1
    // counts from zero, so c5 stands in for e5 and is printed after it as 1... c5.
    row.comments = R"([{"move_number":1,"text":"a comment"}])";
    row.nags = R"([{"move_index":0,"value":1}])";
    row.variations = R"([{"start_move":1,"moves":["c5"],"comments":[],"nags":[],"sub_variations":[]}])";
    worker().send(Cmd::AddGame{row, positions_for(0, 3), 1});
    ASSERT_TRUE(reply<Ev::GameAdded>().result);
  }
  worker().send(Cmd::DeleteGame{.request_id = 2, .game_id = 2});
  ASSERT_TRUE(reply<Ev::GameDeleted>().result);

  struct Case {
    const char* name;
    std::vector<std::uint64_t> ids;
    std::size_t games;
  };
  // The ids 3, 1, 4 are out of order on purpose: a file sorted by id would not match.
  const Case cases[] = {
      {"some games", {3, 1, 4}, 3},
      {"deleted and unknown ids are skipped", {2, 4, 99}, 1},
      {"no ids", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, so an export must replace what the file held. The last case shows
    // it: it expects an empty file where the one before left a game.
    auto out = temp_.path() / "some.pgn";
    worker().send(Cmd::ExportGames{c.ids, out, 31});
    auto done = reply<Ev::ExportComplete>();
    EXPECT_EQ(done.request_id, 31u);
    ASSERT_TRUE(done.result) << done.result.error().display();
    // Written in the order of the ids asked for.
    auto rows = load(c.ids);
    EXPECT_EQ(rows.size(), c.games);
    // Ranks each row by the first place of its id in c.ids: for 3, 1, 4 the ranks are 0, 1, 2.
    std::sort(rows.begin(), rows.end(), [&](const GameRow& a, const GameRow& b) {
      return std::find(c.ids.begin(), c.ids.end(), a.game_id) < std::find(c.ids.begin(), c.ids.end(), b.game_id);
    });
    EXPECT_EQ(read_file(out), expected_text(rows));
    if (c.games != 0) {
      EXPECT_NE(read_file(out).find("1. e4 $1 { a comment } e5 \n( 1... c5 )\n"), std::string::npos)
          << read_file(out);
    }
  }

  // ExportGames reports a failure inside its usual ExportComplete, with the request id, whereas
  // ExportAll sends a separate failed event.
  worker().send(Cmd::ExportGames{{1}, temp_.path() / "no_such_folder" / "x.pgn", 32});
  auto failed = reply<Ev::ExportComplete>();
  EXPECT_EQ(failed.request_id, 32u);
  ASSERT_FALSE(failed.result);
  EXPECT_EQ(failed.result.error(), StoreError::io("No such file or directory"));
}

TEST_F(ExportTest, SetUpGamesAreExportedWithTheirStartPosition) {
  start();
  const std::string fen = "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1";
  GameRow row = valid_row(0, "Study");
  // The side to move in the FEN is Black, so the first move belongs to Black and 1... precedes it.
  row.moves = "Kd7 e4";
  row.opening_tags = R"({"FEN":"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1","Opening":"Pawn ending","SetUp":"1"})";
  worker().send(Cmd::AddGame{row, positions_for(0, 2), 1});
  ASSERT_TRUE(reply<Ev::GameAdded>().result);
  // Numbered from the start position, Black first.
  const std::string tags = "[FEN \"" + fen + "\"]\n[SetUp \"1\"]\n\n1... Kd7 2. e4 1-0\n";

  auto whole = temp_.path() / "all.pgn";
  worker().send(Cmd::ExportAll{whole});
  (void)events_until<Ev::ExportAllComplete>();
  EXPECT_NE(read_file(whole).find(tags), std::string::npos) << read_file(whole);

  auto some = temp_.path() / "some.pgn";
  // Id 1 is the only game of this new store. Both export commands must give the same start
  // position and numbering.
  worker().send(Cmd::ExportGames{{1}, some, 2});
  ASSERT_TRUE(reply<Ev::ExportComplete>().result);
  EXPECT_NE(read_file(some).find(tags), std::string::npos) << read_file(some);
}

}  // namespace
}  // namespace morvex::database::testing
