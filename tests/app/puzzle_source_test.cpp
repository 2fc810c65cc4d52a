// Puzzle Mode's puzzles read from a real database designated Puzzle through
// the database manager: the count, puzzles by index in id order with their
// start position (also after the database is opened again), the answers in
// request order and kept across frames, and the failures (an index past the
// end, a stored game that is no puzzle, a database that closed).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/database/database_manager.h"
#include "app/ui/puzzle_source.h"
#include "game/game_state.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;
using training::PuzzleReply;

// Two tests drive ManagerPuzzleSource over a live DatabaseManager. The fixture opens a database in
// a temporary folder, waits for its tab and designates it; a test then stores game records, sends
// requests through the source and takes the replies. Nothing here blocks on a result: waiting
// means calling poll_events repeatedly until a condition holds. Requests and replies carry no
// matching key in these tests, so replies are paired with requests by their order.
std::string fen_after(std::initializer_list<std::string_view> moves) {
  game::GameState game;
  for (std::string_view san : moves) EXPECT_TRUE(game::play_san_move(game, san).has_value()) << san;
  return game.current_position().to_fen();
}

game::GameRecord puzzle(const std::string& fen, std::vector<std::string> moves) {
  game::GameRecord r;
  r.metadata.white = r.metadata.black = "Puzzle";
  // An empty `fen` leaves the tag out, which is how the failure test gets a stored game that is no
  // puzzle.
  if (!fen.empty()) r.metadata.extra_tags["FEN"] = fen;
  r.moves = std::move(moves);
  return r;
}

class PuzzleSourceTest : public ::testing::Test {
 protected:
  PuzzleSourceTest() { open(); }

  // Runs from the constructor and again after the only tab was closed. It expects no tab to be
  // open beforehand, since it waits for any tab and then designates index 0. The second call finds
  // the folder the first one made.
  void open() {
    ManagerOptions options;
    options.config_path = dir_.path() / "db_manager_config.json";
    manager_ = DatabaseManager::load_config(std::move(options));
    EXPECT_TRUE(manager_.open_or_create(dir_.path() / "puzzles").has_value());
    EXPECT_TRUE(polls_until([&] { return !manager_.tabs.empty(); }));
    manager_.set_designation(0, DatabaseDesignation::Puzzle);
  }

  // The condition is tested before each poll, so one that already holds costs no poll. Returns
  // false after 30 seconds, leaving the failure to the caller's assertion.
  bool polls_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      manager_.poll_events(std::nullopt);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  void store(const std::vector<game::GameRecord>& records) {
    // The counter is compared with its value before the saves, so stored games are waited for even
    // when the tab has counted others: from 0, two records wait for 2.
    const std::uint64_t before = manager_.tabs[0].games_added;
    for (const auto& r : records) ASSERT_TRUE(manager_.save_game_at(std::size_t{0}, r).has_value());
    ASSERT_TRUE(polls_until([&] { return manager_.tabs[0].games_added == before + records.size(); }));
  }

  // The answers to `count` puzzle requests, polling as the frames do.
  std::vector<PuzzleReply> answers(ManagerPuzzleSource& source, std::size_t count) {
    std::vector<PuzzleReply> got;
    // Each round moves out whatever has arrived and adds it to `got`, so replies spread over
    // several frames still add up. On a timeout the partial list is returned, which is why callers
    // assert the size before indexing.
    EXPECT_TRUE(polls_until([&] {
      for (auto& a : source.take_puzzle_replies()) got.push_back(std::move(a));
      return got.size() >= count;
    }));
    return got;
  }

  // Reads tab 0, so it must be called while the database is open.
  std::uint64_t database_id() const { return manager_.tabs[0].id.value; }

  // Declared before the manager so that it is destroyed after it: the folder object outlives the
  // databases opened inside it.
  morvex::testing::TempDir dir_;
  DatabaseManager manager_;
  PuzzleRequests requests_;
  // Six half-moves, so White is to move and Qxf7 mates; `trap_fen` below has seven, so Black is to
  // move.
  const std::string mate_fen = fen_after({"e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6"});
  const std::string trap_fen = fen_after({"e4", "e5", "Nf3", "Nc6", "Bc4", "Nd4", "Nxe5"});
};

TEST_F(PuzzleSourceTest, CountAndPuzzlesInIdOrderAlsoAfterReopening) {
  store({puzzle(mate_fen, {"Qxf7#"}), puzzle(trap_fen, {"Qg5", "Nxf7", "Qxg2"})});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "as stored" : "after opening the database again");
    ManagerPuzzleSource source(manager_, requests_);
    const auto database = source.puzzle_database();
    ASSERT_TRUE(database.has_value());
    EXPECT_EQ(database->folder, dir_.path() / "puzzles");
    source.request_puzzle_count(database->id);
    // Asked as 1, then 0, so replies sorted by id instead of by request would fail the checks
    // below.
    source.request_puzzle(database->id, 1);
    source.request_puzzle(database->id, 0);
    std::optional<std::uint64_t> count;
    // The taken count is kept outside the lambda because taking it may leave nothing to take
    // again. Puzzle replies arriving during these polls stay in place for answers() below.
    ASSERT_TRUE(polls_until([&] { return (count = source.take_puzzle_count()).has_value(); }));
    EXPECT_EQ(*count, 2u);
    const auto got = answers(source, 2);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_TRUE(got[0].has_value()) << got[0].error();
    ASSERT_TRUE(got[1].has_value()) << got[1].error();
    // In the order asked: index 1 first.
    EXPECT_EQ(got[0]->metadata.extra_tags.at("FEN"), trap_fen);
    EXPECT_EQ(got[0]->moves, (std::vector<std::string>{"Qg5", "Nxf7", "Qxg2"}));
    EXPECT_EQ(got[1]->metadata.extra_tags.at("FEN"), mate_fen);
    EXPECT_EQ(got[1]->moves, (std::vector<std::string>{"Qxf7#"}));
    EXPECT_LT(got[1]->id, got[0]->id) << "index 0 is the smaller id";
    EXPECT_NE(got[1]->id, 0u);
    EXPECT_TRUE(requests_.pending.empty());
    // Only the first round reopens; the second then reads the same two games with a new source.
    if (round == 0) {
      manager_.close_database(0);
      open();
    }
  }
}

TEST_F(PuzzleSourceTest, FailuresAnswerWithTheirText) {
  // Stored first, the game without a start position gets index 0 and the valid puzzle index 1;
  // with two games, index 5 is past the end.
  store({puzzle("", {"e4"}), puzzle(mate_fen, {"Qxf7#"})});
  ManagerPuzzleSource source(manager_, requests_);
  struct Case {
    std::uint64_t index;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, "Get puzzle by index failed: selected puzzle is invalid"},  // no start position
      {5, "Get puzzle by index failed: no puzzle found at index 5"},
  };
  for (const Case& c : cases) source.request_puzzle(database_id(), c.index);
  const auto got = answers(source, cases.size());
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_FALSE(got[i].has_value()) << "index " << cases[i].index;
    EXPECT_EQ(got[i].error(), cases[i].expected);
  }

  // Waiting answers outlive frames that do not take them.
  source.request_puzzle(database_id(), 1);
  for (int i = 0; i < 50; ++i) {
    manager_.poll_events(std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto late = answers(source, 1);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_TRUE(late[0].has_value());

  // A database that closes before it answers, and one that is gone.
  source.request_puzzle(database_id(), 1);
  // The id is saved before closing, because database_id() needs the tab.
  const std::uint64_t closed = database_id();
  // No poll runs between the request above and this close, so its reply has not been taken when
  // the tab goes. The request after it names an id that is already closed; both must give the same
  // text.
  manager_.close_database(0);
  EXPECT_FALSE(source.puzzle_database().has_value());
  source.request_puzzle(closed, 0);
  const auto gone = answers(source, 2);
  ASSERT_EQ(gone.size(), 2u);
  for (const auto& answer : gone) {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Get puzzle by index failed: Database is no longer open.");
  }
}

}  // namespace
}  // namespace morvex::app
