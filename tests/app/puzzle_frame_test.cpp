// Puzzle Mode in the application's frame, headless, with a scripted database
// worker: entering the mode (and the refusal without a Puzzle database), the
// delivered puzzle on the board facing the side to move, the user's moves
// checked with the program's replies, a wrong move taken back, the attempt
// log beside the Puzzle database, the hidden move list, the window's reset
// confirmation and its stop button giving the user's game back.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_frames.h"
#include "app/ui/app.h"
#include "app/ui/training/puzzle_frame.h"
#include "app/ui/training/puzzle_source.h"
#include "support/temp_dir.h"
#include "training/puzzle_files.h"
#include "util/atomic_file.h"

namespace morvex::app {
namespace {

namespace fs = std::filesystem;

std::string fen_after(std::initializer_list<std::string_view> moves) {
  game::GameState game;
  for (std::string_view san : moves) EXPECT_TRUE(game::play_san_move(game, san).has_value()) << san;
  return game.current_position().to_fen();
}

game::GameRecord puzzle(std::uint64_t id, const std::string& fen, std::vector<std::string> moves) {
  game::GameRecord r;
  r.id = id;
  r.metadata.white = r.metadata.black = "Puzzle";
  r.metadata.extra_tags["FEN"] = fen;
  r.metadata.extra_tags["ActualMove"] = "Nf6";
  r.moves = std::move(moves);
  return r;
}

// Answers every request at once from its list of puzzles.
class ServedPuzzles final : public training::PuzzleWorkerLink {
 public:
  std::optional<training::PuzzleDatabaseRef> database;
  std::vector<game::GameRecord> puzzles;
  std::optional<std::uint64_t> count;
  std::vector<training::PuzzleReply> replies;
  std::vector<std::uint64_t> requested;

  std::optional<training::PuzzleDatabaseRef> puzzle_database() const override { return database; }
  void request_puzzle_count(std::uint64_t) override { count = puzzles.size(); }
  void request_puzzle(std::uint64_t, std::uint64_t index) override {
    requested.push_back(index);
    if (index < puzzles.size()) {
      replies.push_back(puzzles[index]);
    } else {
      replies.push_back(std::unexpected("Get puzzle by index failed: no puzzle found at index " + std::to_string(index)));
    }
  }
  std::optional<std::uint64_t> take_puzzle_count() override { return std::exchange(count, std::nullopt); }
  std::vector<training::PuzzleReply> take_puzzle_replies() override { return std::exchange(replies, {}); }
  void set_status(std::string, bool) override {}
};

class PuzzleFrameTest : public testing::AppFrameTest {
 protected:
  PuzzleFrameTest() {
    start_app();
    fs::create_directories(dir_.path() / "kv");
    link_.database = training::PuzzleDatabaseRef{1, dir_.path() / "kv"};
    // Black to move after 4. Nxe5 wins with Qg5; the mate on f7 for White.
    link_.puzzles = {puzzle(11, trap_fen, {"Qg5", "Nxf7", "Qxg2"}), puzzle(12, scholar_fen, {"Qxf7#"})};
  }
  // The application holds the link until it ends.
  ~PuzzleFrameTest() override { app_.reset(); }

  void enter() {
    app_->state.puzzle_link = &link_;
    app_->state.mode = AppMode::Puzzles;
    frame();
  }
  // A move made on the board, as the board panel makes it.
  void move(std::string_view san) {
    ASSERT_TRUE(game::play_san_move(app_->state.game, san).has_value()) << san;
    frame();
  }
  static Point centre(const PointRect& r) { return Point{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }
  void click(const std::optional<PointRect>& r) {
    ASSERT_TRUE(r.has_value());
    const Point p = centre(*r);
    ui_.click(p.x, p.y, [&] { app_->update(window_); });
  }

  const std::string trap_fen = fen_after({"e4", "e5", "Nf3", "Nc6", "Bc4", "Nd4", "Nxe5"});
  const std::string scholar_fen = fen_after({"e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6"});
  ServedPuzzles link_;
};

TEST_F(PuzzleFrameTest, WithoutPuzzleDatabaseTheModeStaysAsItWas) {
  ASSERT_TRUE(game::play_san_move(app().state.game, "e4").has_value());
  const DockState before = app().layouts.dock;
  link_.database.reset();
  enter();
  EXPECT_EQ(app().state.mode, AppMode::GameReview);
  EXPECT_EQ(app().applied_mode, AppMode::GameReview);
  EXPECT_EQ(app().toolbar.status, std::string(training::kNoPuzzleEntryText));
  EXPECT_TRUE(app().toolbar.status_is_error);
  EXPECT_EQ(app().state.game.main_line_length(), 1u) << "the user's game is untouched";
  EXPECT_EQ(app().layouts.dock.surfaces.size(), before.surfaces.size());
  EXPECT_TRUE(app().state.puzzle.is_inactive());
}

TEST_F(PuzzleFrameTest, SolveWithRepliesThenAWrongMoveStepsBack) {
  open_puzzle_database();
  ASSERT_TRUE(game::play_san_move(app().state.game, "d4").has_value());
  enter();
  EXPECT_EQ(app().applied_mode, AppMode::Puzzles);
  // The delivered puzzle is on the board, seen from Black, the side to move.
  ASSERT_TRUE(frames_until([&] { return std::holds_alternative<training::PuzzlePlaying>(app().state.puzzle.phase); }));
  EXPECT_EQ(app().state.game.current_position().to_fen(), trap_fen);
  EXPECT_TRUE(app().state.board_flipped);
  EXPECT_EQ(hidden_move_list_text(app()), "Solve the puzzle to see the moves");

  move("Qg5");
  // White's reply is on the board in the same frame.
  EXPECT_EQ(app().state.game.current_path.size(), 2u);
  EXPECT_EQ(app().state.game.current_node().san, "Nxf7");
  move("Qxg2");
  EXPECT_EQ(app().state.puzzle.phase, training::PuzzlePhase(training::PuzzleFeedback{true}));
  EXPECT_FALSE(hidden_move_list_text(app()).has_value()) << "the solution may be read now";
  EXPECT_EQ(app().state.puzzle_stats.total_correct, 1u);
  const fs::path log = dir_.path() / "tactics.stats.json";
  auto written = training::parse_attempt_log(util::read_whole_file(log).value_or(""));
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(written->at(11).successful_attempts, 1u);

  // Two seconds later the next puzzle: White mates on f7; a wrong move first.
  ASSERT_TRUE(frames_until([&] { return app().state.puzzle.current_puzzle_id == 12u &&
                                        std::holds_alternative<training::PuzzlePlaying>(app().state.puzzle.phase); }));
  EXPECT_FALSE(app().state.board_flipped);
  auto session = training::read_puzzle_session(dir_.path() / "kv");
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->session_index, 1u);
  move("Qxe5+");
  EXPECT_EQ(app().state.game.current_path, game::NodePath{}) << "the board shows the position before the wrong move";
  EXPECT_EQ(app().state.game.root.children.size(), 1u) << "the wrong move stays in the tree";
  EXPECT_EQ(app().state.puzzle_stats.current_streak, 0u);
  written = training::parse_attempt_log(util::read_whole_file(log).value_or(""));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->at(12).total_attempts, 1u);
  EXPECT_EQ(written->at(12).successful_attempts, 0u);
}

TEST_F(PuzzleFrameTest, ResetConfirmationAndStopGiveTheGameBack) {
  ASSERT_TRUE(game::play_san_move(app().state.game, "c4").has_value());
  app().state.puzzle_stats.total_attempted = 4;
  app().state.puzzle_stats.current_streak = 2;
  enter();
  ASSERT_TRUE(frames_until([&] { return std::holds_alternative<training::PuzzlePlaying>(app().state.puzzle.phase); }));
  EXPECT_TRUE(app().state.board_flipped) << "Black to move";
  frame();
  click(drawn_puzzle_window().reset);
  EXPECT_TRUE(app().toolbar.puzzle_reset_confirm_open);
  frame();
  click(drawn_puzzle_window().cancel_reset);
  EXPECT_FALSE(app().toolbar.puzzle_reset_confirm_open);
  EXPECT_EQ(app().state.puzzle_stats.total_attempted, 0u) << "the session file's statistics (none) replaced them";

  app().state.puzzle_stats.total_attempted = 3;
  click(drawn_puzzle_window().reset);
  frame();
  click(drawn_puzzle_window().confirm_reset);
  EXPECT_FALSE(app().toolbar.puzzle_reset_confirm_open);
  EXPECT_EQ(app().state.puzzle_stats, settings::PuzzleStats{});
  EXPECT_TRUE(training::read_puzzle_session(dir_.path() / "kv").has_value());

  click(drawn_puzzle_window().stop);
  frame();
  EXPECT_EQ(app().applied_mode, AppMode::GameReview);
  EXPECT_TRUE(app().state.puzzle.is_inactive());
  EXPECT_EQ(app().state.game.main_line_length(), 1u) << "the user's game is back";
  EXPECT_EQ(app().state.game.root.children[0].san, "c4");
  EXPECT_FALSE(app().state.board_flipped) << "the user's orientation is back";
  frame();
  EXPECT_FALSE(drawn_puzzle_window().stop.has_value()) << "the window is gone";
}

TEST_F(PuzzleFrameTest, AttemptLogIsWrittenAtExit) {
  open_puzzle_database();
  app().state.puzzle_attempt_log.puzzles[5].total_attempts = 1;
  app().on_exit();
  auto written = training::parse_attempt_log(util::read_whole_file(dir_.path() / "tactics.stats.json").value_or(""));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(written->at(5).total_attempts, 1u);
}

// Puzzle Mode over the database worker: the Puzzle database's companion is
// registered and filled from it (start positions included), and the session
// plays its puzzles on the board.
class PuzzleOverWorkerTest : public testing::AppFrameTest {
 protected:
  PuzzleOverWorkerTest() { start_app(); }
  ~PuzzleOverWorkerTest() override { app_.reset(); }

  // The frame with the worker's client and the companion's follower stepped
  // before it, as the application's poll would.
  bool worker_frames_until(const std::function<bool()>& done) {
    return frames_until([&] {
      follower_.step(app().state.db_manager, client_);
      client_.poll();
      return done();
    });
  }

  database::kv::WorkerClient client_ = database::kv::WorkerClient::start();
  CompanionFollower follower_{DatabaseDesignation::Puzzle, database::kv::WorkerDesignation::Puzzle};
  std::vector<WaitingPuzzleRequest> waiting_;
  WorkerPuzzleLink link_{client_, follower_, waiting_};
};

TEST_F(PuzzleOverWorkerTest, TheCompanionsPuzzlesArePlayedOnTheBoard) {
  open_puzzle_database();
  const std::string scholar = fen_after({"e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6"});
  app().state.db_manager.selected = 0;
  ASSERT_TRUE(app().state.db_manager.save_game(puzzle(0, scholar, {"Qxf7#"})));
  ASSERT_TRUE(frames_until([&] { return app().state.db_manager.tabs[0].games_added == 1; }));

  ASSERT_TRUE(game::play_san_move(app().state.game, "d4").has_value());
  app().state.puzzle_link = &link_;
  app().state.mode = AppMode::Puzzles;
  ASSERT_TRUE(worker_frames_until([&] {
    return std::holds_alternative<training::PuzzlePlaying>(app().state.puzzle.phase);
  })) << app().toolbar.status.value_or("");
  EXPECT_EQ(client_.first(database::kv::WorkerDesignation::Puzzle)->info.game_count, 1u);
  EXPECT_EQ(app().state.game.current_position().to_fen(), scholar) << "the companion kept the start position";
  EXPECT_EQ(app().state.puzzle.session->puzzle_count, 1u);
  ASSERT_TRUE(game::play_san_move(app().state.game, "Qxf7#").has_value());
  frame();
  EXPECT_EQ(app().state.puzzle.phase, training::PuzzlePhase(training::PuzzleFeedback{true}));
  EXPECT_EQ(app().state.puzzle_stats.total_correct, 1u);
  EXPECT_TRUE(fs::exists(dir_.path() / "tactics" / "kv"));

  app().state.mode = AppMode::GameReview;
  frame();
  EXPECT_EQ(app().state.game.root.children.at(0).san, "d4") << "the user's game is back";
}

}  // namespace
}  // namespace morvex::app
