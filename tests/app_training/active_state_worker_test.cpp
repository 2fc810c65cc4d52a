// The training state's end of the database worker over a real worker and a
// real key-value store in a temporary folder: repertoire lines stored through
// the worker join the line lists when the worker confirms them (and a failure
// shows the worker's text), duplicates are refused before anything is sent, a
// restart reads the stored lines back for the move list's marks, and the
// statistics replies do not upset the matching of the other replies.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/training/active_state.h"
#include "game/game_state.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

namespace kv = database::kv;
using Moves = std::vector<std::string>;
using morvex::testing::TempDir;

// Polls until the worker has answered everything, including what the
// answers themselves asked for (the lines read again after a change).
void settle(ActiveState& active) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int quiet_polls = 0;
  while (quiet_polls < 2 && std::chrono::steady_clock::now() < deadline) {
    active.poll_worker_replies();
    quiet_polls = active.client().waiting() ? 0 : quiet_polls + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(active.client().waiting()) << "the worker did not answer";
}

// Queues the line `moves` from the start position, as the move list does.
void queue_line(ActiveState& active, game::GameState& game, const Moves& moves, game::LineSide side,
                bool create = false) {
  game.new_game();
  for (const std::string& san : moves) ASSERT_TRUE(game::play_san_move(game, san)) << san;
  active.pending_repertoire_line = PendingRepertoireLine{side, game.current_path, create};
}

std::optional<std::size_t> deviation(const ActiveState& active, const Moves& main_line) {
  game::GameState board;
  for (const std::string& san : main_line) EXPECT_TRUE(game::play_san_move(board, san)) << san;
  return active.main_line_deviation(board);
}

TEST(ActiveStateWorker, WithoutAnOpeningTreeStoreALineIsDroppedAndNothingStarts) {
  ActiveState active;
  game::GameState game;
  queue_line(active, game, {"e4", "e5"}, game::LineSide::White);
  active.add_current_line_to_repertoire(game.root);
  EXPECT_FALSE(active.pending_repertoire_line);
  EXPECT_FALSE(active.client_started()) << "no worker for nothing to do";
  EXPECT_TRUE(active.status_message.empty());
  active.poll_worker_replies();
  active.request_position_stats("8/8/8/8/8/8/8/8 w - - 0 1", std::chrono::steady_clock::now());
  EXPECT_FALSE(active.client_started());
  EXPECT_EQ(active.repertoire_continuations({"e4"}), training::RepertoireContinuations{});
  EXPECT_EQ(active.repertoire_deviation_ply({"e4"}), (std::pair<bool, std::uint64_t>{false, 0}));
}

TEST(ActiveStateWorker, LinesStoredThroughTheWorkerJoinTheListsAndSurviveARestart) {
  TempDir dir;
  const std::filesystem::path store = dir.path() / "openings" / "kv";
  std::filesystem::create_directories(store.parent_path());
  {
    ActiveState active;
    active.client().register_database(store, kv::WorkerDesignation::OpeningTree);
    settle(active);
    EXPECT_TRUE(active.lines.empty());

    game::GameState game;
    queue_line(active, game, {"e4", "e5", "Nf3"}, game::LineSide::White);
    active.add_current_line_to_repertoire(game.root);
    EXPECT_TRUE(active.lines.empty()) << "a line joins the lists only once stored";
    // The same line again while the first is on its way: refused, not sent.
    queue_line(active, game, {"e4", "e5", "Nf3"}, game::LineSide::White);
    active.add_current_line_to_repertoire(game.root);
    EXPECT_EQ(active.status_message, "This line already exists in the Opening Database.");
    EXPECT_TRUE(active.status_is_error);
    queue_line(active, game, {"e4", "c5", "Nf3"}, game::LineSide::White);
    active.add_current_line_to_repertoire(game.root);
    queue_line(active, game, {"d4", "d5", "c4"}, game::LineSide::Black);
    active.add_current_line_to_repertoire(game.root);
    settle(active);
    ASSERT_EQ(active.lines.size(), 3u);
    EXPECT_EQ(active.lines.line_moves[0], (Moves{"e4", "e5", "Nf3"}));
    EXPECT_EQ(active.lines.line_sides[2], game::LineSide::Black);
    EXPECT_NE(active.lines.line_ids[0], 0u) << "the stored game's id";
    EXPECT_EQ(active.worker_entry(kv::WorkerDesignation::OpeningTree)->info.game_count, 3u);

    // A line that continues a stored one takes its place in the lists.
    queue_line(active, game, {"e4", "e5", "Nf3", "Nc6"}, game::LineSide::White);
    active.add_current_line_to_repertoire(game.root);
    settle(active);
    ASSERT_EQ(active.lines.size(), 3u);
    EXPECT_EQ(active.lines.line_moves[0], (Moves{"e4", "e5", "Nf3", "Nc6"}));

    // Now a duplicate of a stored line.
    queue_line(active, game, {"d4", "d5", "c4"}, game::LineSide::Black);
    active.status_message.clear();
    active.add_current_line_to_repertoire(game.root);
    EXPECT_EQ(active.status_message, "This line already exists in the Opening Database.");
    EXPECT_FALSE(active.client().waiting()) << "nothing sent";
  }

  // Restart: the store registered again gives back every stored line.
  ActiveState active;
  active.client().register_database(store, kv::WorkerDesignation::OpeningTree);
  settle(active);
  std::vector<Moves> stored = active.lines.line_moves;
  std::ranges::sort(stored);
  EXPECT_EQ(stored, (std::vector<Moves>{{"d4", "d5", "c4"},
                                        {"e4", "c5", "Nf3"},
                                        {"e4", "e5", "Nf3"},
                                        {"e4", "e5", "Nf3", "Nc6"}}));
  for (std::size_t i = 0; i < active.lines.size(); ++i) {
    const game::LineSide expected =
        active.lines.line_moves[i].front() == "d4" ? game::LineSide::Black : game::LineSide::White;
    EXPECT_EQ(active.lines.line_sides[i], expected) << i;
  }
  struct Mark {
    Moves main_line;
    std::optional<std::size_t> deviation;
  } const marks[] = {
      {{"e4", "e5", "Nf3", "Nc6"}, std::nullopt}, {{"e4", "d5"}, 1}, {{"c4"}, 0}, {{"d4", "d5", "c4", "e6"}, 3},
  };
  for (const Mark& mark : marks) EXPECT_EQ(deviation(active, mark.main_line), mark.deviation) << mark.main_line.size();
  const training::RepertoireContinuations after_e4 = active.repertoire_continuations({"e4"});
  EXPECT_EQ(after_e4.opponent_moves, (Moves{"e5", "c5"}));
  EXPECT_TRUE(after_e4.in_repertoire);
}

TEST(ActiveStateWorker, AFailedSaveShowsTheWorkersTextAndTheNextLineStillLands) {
  TempDir dir;
  ActiveState active;
  // No parent folder: the store cannot be created.
  const kv::DatabaseId broken =
      active.client().register_database(dir.path() / "missing" / "kv", kv::WorkerDesignation::OpeningTree);
  settle(active);
  ASSERT_TRUE(active.status_is_error);
  EXPECT_TRUE(active.status_message.starts_with("Failed to create database: ")) << active.status_message;
  EXPECT_TRUE(active.worker_entry(kv::WorkerDesignation::OpeningTree)->last_error);

  game::GameState game;
  queue_line(active, game, {"e4", "e5"}, game::LineSide::White);
  active.status_message.clear();
  active.add_current_line_to_repertoire(game.root);
  settle(active);
  EXPECT_TRUE(active.lines.empty()) << "a line the worker refused is not in the lists";
  EXPECT_TRUE(active.status_is_error);
  EXPECT_EQ(active.status_message, "Save game failed: database DatabaseId(" + std::to_string(broken.value) +
                                       ") not found");

  // A working store registered after it: its lines land in order.
  active.client().unregister(broken);
  std::filesystem::create_directories(dir.path() / "good");
  active.client().register_database(dir.path() / "good" / "kv", kv::WorkerDesignation::OpeningTree);
  settle(active);
  queue_line(active, game, {"e4", "e5"}, game::LineSide::White);
  active.add_current_line_to_repertoire(game.root);
  settle(active);
  ASSERT_EQ(active.lines.size(), 1u);
  EXPECT_EQ(active.lines.line_moves[0], (Moves{"e4", "e5"}));
}

TEST(ActiveStateWorker, PositionStatisticsGoOutOncePerPositionAndLeaveTheOtherRepliesInPlace) {
  TempDir dir;
  ActiveState active;
  kv::WorkerClient& client = active.client();
  const kv::DatabaseId general = client.register_database(dir.path() / "general", kv::WorkerDesignation::General);
  const kv::DatabaseId puzzles = client.register_database(dir.path() / "puzzles", kv::WorkerDesignation::Puzzle);
  settle(active);
  game::GameRecord game_record;
  game_record.moves = {"e4", "e5"};
  client.save_game(general, game_record);
  client.save_game(puzzles, game_record);
  settle(active);

  const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
  const auto t0 = std::chrono::steady_clock::now();
  active.request_position_stats(start, t0);
  EXPECT_FALSE(client.waiting()) << "a General store without search enabled is not asked";

  client.set_search_enabled(general, true);
  active.request_position_stats(start, t0);
  EXPECT_TRUE(client.waiting());
  // The statistics answer once per store and once more; the count after
  // them must still reach its own slot.
  client.request_puzzle_count(puzzles);
  settle(active);
  EXPECT_EQ(client.puzzle_count_slot, 1u);
  EXPECT_FALSE(active.status_is_error) << active.status_message;

  active.request_position_stats(start, t0 + std::chrono::milliseconds(500));
  EXPECT_FALSE(client.waiting()) << "the same position again";
  const std::string after_e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  active.request_position_stats(after_e4, t0 + std::chrono::milliseconds(500));
  EXPECT_TRUE(client.waiting()) << "a new position";
  settle(active);
}

TEST(RepertoireLineListsRecords, TheSideComesFromTheTagElseTheRound) {
  struct Case {
    std::optional<std::string> tag, round;
    game::LineSide side;
  } const cases[] = {
      {"White", std::nullopt, game::LineSide::White}, {"Black", "White", game::LineSide::Black},
      {std::nullopt, "Black", game::LineSide::Black}, {std::nullopt, "White", game::LineSide::White},
      {std::nullopt, "1", game::LineSide::Both},      {"Both", "Black", game::LineSide::Both},
      {std::nullopt, std::nullopt, game::LineSide::Both},
  };
  for (const Case& c : cases) {
    game::GameRecord record;
    record.moves = {"e4"};
    if (c.tag) record.metadata.extra_tags["LineDesignation"] = *c.tag;
    record.metadata.round = c.round;
    training::RepertoireLineLists lists;
    lists.replace_with_records({record});
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists.line_sides[0], c.side) << c.tag.value_or("-") << " / " << c.round.value_or("-");
  }
}

}  // namespace
}  // namespace morvex::app
