// Puzzle Mode against a scripted database worker: the move check, the set-up
// of a delivered puzzle (White and Black to move), the session's course
// through feedback, wrap-around and its file, the corrected index, skipped
// puzzles, a vanished database, and stop.

#include "training/puzzle_mode.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "support/temp_dir.h"
#include "training/puzzle_files.h"
#include "util/atomic_file.h"

namespace morvex::training {
namespace {

using morvex::testing::TempDir;
using namespace std::chrono_literals;

std::string fen_after(std::initializer_list<std::string_view> moves) {
  game::GameState game;
  for (std::string_view san : moves) EXPECT_TRUE(game::play_san_move(game, san).has_value()) << san;
  return game.current_position().to_fen();
}

// After 1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6: White to move mates on f7.
const std::string kScholarFen = fen_after({"e4", "e5", "Qh5", "Nc6", "Bc4", "Nf6"});
// After 1. e4 e5 2. Nf3 Nc6 3. Bc4 Nd4 4. Nxe5: Black to move wins with Qg5.
const std::string kTrapFen = fen_after({"e4", "e5", "Nf3", "Nc6", "Bc4", "Nd4", "Nxe5"});

game::GameRecord puzzle(std::uint64_t id, const std::string& fen, std::vector<std::string> moves) {
  game::GameRecord r;
  r.id = id;
  r.metadata.white = r.metadata.black = "Puzzle";
  r.metadata.extra_tags["FEN"] = fen;
  r.moves = std::move(moves);
  return r;
}

class ScriptedWorker final : public PuzzleWorkerLink {
 public:
  std::optional<PuzzleDatabaseRef> database;
  std::vector<std::string> sent;  // "count 9", "puzzle 9 3"
  std::optional<std::uint64_t> count;
  std::vector<PuzzleReply> replies;
  settings::PuzzleStats stats;
  std::string status;
  bool status_error = false;

  std::optional<PuzzleDatabaseRef> puzzle_database() const override { return database; }
  void request_puzzle_count(std::uint64_t id) override { sent.push_back("count " + std::to_string(id)); }
  void request_puzzle(std::uint64_t id, std::uint64_t index) override {
    sent.push_back("puzzle " + std::to_string(id) + " " + std::to_string(index));
  }
  std::optional<std::uint64_t> take_puzzle_count() override { return std::exchange(count, std::nullopt); }
  std::vector<PuzzleReply> take_puzzle_replies() override { return std::exchange(replies, {}); }
  void set_status(std::string text, bool is_error) override {
    status = std::move(text);
    status_error = is_error;
  }
};

class PuzzleModeTest : public ::testing::Test {
 protected:
  void SetUp() override { worker.database = PuzzleDatabaseRef{9, dir.path()}; }

  // Starts a session and delivers `record` as the answer to its request.
  void start_with(const game::GameRecord& record, std::uint64_t count = 5) {
    ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
    worker.count = count;
    worker.replies.push_back(record);
    mode.update(worker, worker.stats, now);
  }

  PuzzleCheckOutcome check(std::string_view san) { return mode.check_move(san, worker.stats, now, utc); }

  const PuzzlePlaying& playing() const { return std::get<PuzzlePlaying>(mode.phase); }

  TempDir dir;
  ScriptedWorker worker;
  PuzzleModeState mode;
  SteadyTime now{};
  json::Instant utc = *json::parse_rfc3339("2025-03-01T09:15:02Z");
};

TEST_F(PuzzleModeTest, MoveCheckTable) {
  struct Step {
    const char* played;
    const char* outcome;  // "correct", "solved", "incorrect"
    std::optional<std::string> reply;
  };
  struct Case {
    const char* what;
    std::string fen;
    std::vector<std::string> solution;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"one move", kScholarFen, {"Qxf7#"}, {{"Qxf7#", "solved", std::nullopt}}},
      {"stored with a check mark", kScholarFen, {"Qxf7+"}, {{"Qxf7#", "solved", std::nullopt}}},
      {"stored without mark", kScholarFen, {"Qxf7"}, {{"Qxf7#", "solved", std::nullopt}}},
      {"stored with blanks around", kScholarFen, {" Qxf7 "}, {{"Qxf7#", "solved", std::nullopt}}},
      {"stored with an annotation mark", kScholarFen, {"Qxf7!"}, {{"Qxf7#", "incorrect", std::nullopt}}},
      {"two moves: the opponent's last move is not played",
       kTrapFen,
       {"Qg5", "Nxf7"},
       {{"Qg5", "solved", std::nullopt}}},
      {"three moves",
       kTrapFen,
       {"Qg5", "Nxf7", "Qxg2"},
       {{"Qg5", "correct", "Nxf7"}, {"Qxg2", "solved", std::nullopt}}},
      {"five moves",
       kTrapFen,
       {"Qg5", "Nxf7", "Qxg2", "Rf1", "Qxe4+"},
       {{"Qg5", "correct", "Nxf7"}, {"Qxg2", "correct", "Rf1"}, {"Qxe4", "solved", std::nullopt}}},
      {"a wrong move", kTrapFen, {"Qg5", "Nxf7", "Qxg2"}, {{"Nf6", "incorrect", std::nullopt}}},
      {"wrong at the second move", kTrapFen, {"Qg5", "Nxf7", "Qxg2"},
       {{"Qg5", "correct", "Nxf7"}, {"Qxe5", "incorrect", std::nullopt}}},
  };
  for (const Case& c : cases) {
    PuzzleModeState fresh;
    mode = std::move(fresh);
    worker.stats = {};
    start_with(puzzle(1, c.fen, c.solution));
    ASSERT_TRUE(std::holds_alternative<PuzzlePlaying>(mode.phase)) << c.what;
    for (const Step& s : c.steps) {
      const PuzzleCheckOutcome outcome = check(s.played);
      const std::string got = std::holds_alternative<CheckCorrect>(outcome)   ? "correct"
                              : std::holds_alternative<CheckSolved>(outcome)  ? "solved"
                              : std::holds_alternative<CheckIncorrect>(outcome) ? "incorrect"
                                                                                 : "n/a";
      EXPECT_EQ(got, s.outcome) << c.what << ", " << s.played;
      EXPECT_EQ(std::exchange(mode.pending_reply, std::nullopt), s.reply) << c.what << ", " << s.played;
    }
    const bool solved = std::string(c.steps.back().outcome) == "solved";
    EXPECT_EQ(mode.phase, PuzzlePhase(PuzzleFeedback{solved})) << c.what;
    EXPECT_EQ(worker.stats.total_attempted, 1u) << c.what;
    EXPECT_EQ(worker.stats.current_streak, solved ? 1u : 0u) << c.what;
  }
}

TEST_F(PuzzleModeTest, WrongMoveNamesTheExpectedMoveAndCountsAFailure) {
  worker.stats.current_streak = 4;
  start_with(puzzle(1, kTrapFen, {"Qg5", "Nxf7", "Qxg2"}));
  EXPECT_EQ(check("Nf6"), PuzzleCheckOutcome(CheckIncorrect{"Qg5"}));
  EXPECT_EQ(worker.stats.total_failed, 1u);
  EXPECT_EQ(worker.stats.current_streak, 0u);
  EXPECT_EQ(mode.feedback_started, now);
  EXPECT_EQ(check("Qg5"), PuzzleCheckOutcome(CheckNotApplicable{})) << "the puzzle has ended";
}

TEST_F(PuzzleModeTest, BlackToMoveTheSolverPlaysBlackFromTheFirstMove) {
  start_with(puzzle(31, kTrapFen, {"Qg5", "Nxf7", "Qxg2"}));
  EXPECT_EQ(mode.orientation_request, chess::Color::Black);
  EXPECT_EQ(playing().side, chess::Color::Black);
  EXPECT_EQ(playing().index, 0u);
  EXPECT_FALSE(mode.pending_reply.has_value()) << "no automatic first move";
  ASSERT_TRUE(mode.record_to_load.has_value());
  EXPECT_EQ(mode.record_to_load->id, 31u);
  EXPECT_EQ(mode.current_puzzle_id, 31u);
  EXPECT_EQ(check("Qg5"), PuzzleCheckOutcome(CheckCorrect{}));
  EXPECT_EQ(mode.pending_reply, "Nxf7");
  EXPECT_EQ(playing().index, 2u);
}

TEST_F(PuzzleModeTest, PuzzleWithoutReadableFenIsSkipped) {
  ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
  game::GameRecord no_fen = puzzle(1, kScholarFen, {"Qxf7#"});
  no_fen.metadata.extra_tags.clear();
  worker.replies.push_back(no_fen);
  worker.replies.push_back(puzzle(2, "not a fen", {"e4"}));
  worker.replies.push_back(puzzle(3, kScholarFen, {"Qxf8"}));  // illegal solution
  mode.update(worker, worker.stats, now);
  EXPECT_TRUE(std::holds_alternative<PuzzleLoading>(mode.phase));
  // Each bad one asks for the next index.
  EXPECT_EQ(worker.sent, (std::vector<std::string>{"count 9", "puzzle 9 0", "puzzle 9 1", "puzzle 9 2", "puzzle 9 3"}));
}

TEST_F(PuzzleModeTest, StartReadsTheSessionFileOnceAndRequests) {
  settings::PuzzleSessionData file;
  file.session_index = 3;
  file.current_streak = 2;
  file.stats.total_attempted = 6;
  file.stats.current_streak = 7;
  ASSERT_TRUE(save_puzzle_session(dir.path(), file).has_value());
  game::GameState user;
  ASSERT_TRUE(game::play_san_move(user, "d4").has_value());
  ASSERT_TRUE(mode.start(worker, worker.stats, user).has_value());
  EXPECT_EQ(mode.session, (PuzzleSession{3, 0, 2}));
  EXPECT_EQ(worker.stats.total_attempted, 6u);
  EXPECT_EQ(worker.stats.current_streak, 2u) << "the file's top-level streak";
  EXPECT_EQ(worker.sent, (std::vector<std::string>{"count 9", "puzzle 9 3"}));
  EXPECT_TRUE(std::holds_alternative<PuzzleLoading>(mode.phase));
  ASSERT_TRUE(mode.saved_game.has_value());
  EXPECT_EQ(mode.saved_game->main_line_length(), 1u);

  // Stop hands the game back once; a new start resumes from memory.
  auto back = mode.stop();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->main_line_length(), 1u);
  EXPECT_FALSE(mode.stop().has_value()) << "stop twice: nothing the second time";
  EXPECT_TRUE(mode.is_inactive());
  mode.session->session_index = 4;
  worker.stats.total_attempted = 99;
  ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
  EXPECT_EQ(mode.session->session_index, 4u);
  EXPECT_EQ(worker.stats.total_attempted, 99u) << "not read again";
}

TEST_F(PuzzleModeTest, MissingOrBadSessionFileStartsFromZero) {
  settings::PuzzleStats leftover;
  leftover.total_attempted = 5;
  worker.stats = leftover;
  ASSERT_TRUE(util::write_file_atomically(dir / "puzzle_stats.json", "{").has_value());
  ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
  EXPECT_EQ(mode.session, (PuzzleSession{0, 0, 0}));
  EXPECT_EQ(worker.stats, settings::PuzzleStats{});
}

TEST_F(PuzzleModeTest, StartWithoutPuzzleDatabaseIsRefused) {
  worker.database.reset();
  auto started = mode.start(worker, worker.stats, game::GameState{});
  EXPECT_EQ(started.error(), kNoPuzzleEntryText);
  EXPECT_TRUE(mode.is_inactive());
  EXPECT_FALSE(mode.saved_game.has_value());
  EXPECT_TRUE(worker.sent.empty());
}

TEST_F(PuzzleModeTest, FeedbackThenNextPuzzleAndTheSessionFile) {
  start_with(puzzle(1, kScholarFen, {"Qxf7#"}), 5);
  EXPECT_EQ(mode.session->puzzle_count, 5u);
  ASSERT_EQ(check("Qxf7#"), PuzzleCheckOutcome(CheckSolved{}));
  mode.update(worker, worker.stats, now + 1999ms);
  EXPECT_TRUE(std::holds_alternative<PuzzleFeedback>(mode.phase)) << "2 seconds of feedback";
  mode.update(worker, worker.stats, now + 2s);
  EXPECT_TRUE(std::holds_alternative<PuzzleLoading>(mode.phase));
  EXPECT_FALSE(mode.feedback_started.has_value());
  EXPECT_EQ(mode.session, (PuzzleSession{1, 5, 1}));
  EXPECT_EQ(worker.sent.back(), "puzzle 9 1");
  auto file = read_puzzle_session(dir.path());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->session_index, 1u);
  EXPECT_EQ(file->current_streak, 1u);
  EXPECT_EQ(file->stats.total_correct, 1u);
}

TEST_F(PuzzleModeTest, LastPuzzleWrapsToTheFirstWithANotice) {
  settings::PuzzleSessionData file;
  file.session_index = 4;
  ASSERT_TRUE(save_puzzle_session(dir.path(), file).has_value());
  start_with(puzzle(1, kScholarFen, {"Qxf7#"}), 5);
  check("Qxf7");
  mode.update(worker, worker.stats, now + 2s);
  EXPECT_EQ(mode.session->session_index, 0u);
  EXPECT_EQ(mode.message, std::string(kAllPuzzlesDoneText));
  EXPECT_EQ(worker.sent.back(), "puzzle 9 0");
}

TEST_F(PuzzleModeTest, EntriesThatAreNoPuzzleAreNamedSkippedAndTheFileFollows) {
  struct Case {
    const char* what;
    std::uint64_t start_index;
    PuzzleReply reply;  // the answer for the entry at start_index
    std::uint64_t next_index;
    std::string notice;
  };
  const std::string refused = "Get puzzle by index failed: selected puzzle is invalid (missing FEN tag or has no moves)";
  game::GameRecord illegal = puzzle(3, kScholarFen, {"Qxf7#", "Kxf7"});
  const Case cases[] = {
      {"a game saved without a FEN tag", 1, std::unexpected(refused), 2,
       "Skipped entry 2: it is no puzzle (it has no FEN tag or no moves)."},
      {"the last entry: the session starts again, and says both", 2, std::unexpected(refused), 0,
       "Skipped entry 3: it is no puzzle (it has no FEN tag or no moves). " + std::string(kAllPuzzlesDoneText)},
      {"a solution that does not play", 0, illegal, 1,
       "Skipped entry 1: solution move 2 'Kxf7' is not legal."},
  };
  for (const Case& c : cases) {
    TempDir folder;
    worker = ScriptedWorker{};
    worker.database = PuzzleDatabaseRef{9, folder.path()};
    settings::PuzzleSessionData file;
    file.session_index = c.start_index;
    ASSERT_TRUE(save_puzzle_session(folder.path(), file).has_value());
    mode = PuzzleModeState{};
    ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
    worker.count = 3;
    worker.replies.push_back(c.reply);
    mode.update(worker, worker.stats, now);
    EXPECT_TRUE(std::holds_alternative<PuzzleLoading>(mode.phase)) << c.what;
    EXPECT_EQ(mode.session->session_index, c.next_index) << c.what;
    EXPECT_EQ(mode.message, c.notice) << c.what;
    EXPECT_EQ(worker.sent.back(), "puzzle 9 " + std::to_string(c.next_index)) << c.what;
    // The file holds the entry the screen shows, at once.
    auto saved = read_puzzle_session(folder.path());
    ASSERT_TRUE(saved.has_value()) << c.what;
    EXPECT_EQ(saved->session_index, c.next_index) << c.what;
  }
  // Two skipped in a row are both named; a puzzle played afterwards keeps
  // the notice on screen until the session moves on.
  mode = PuzzleModeState{};
  worker = ScriptedWorker{};
  worker.database = PuzzleDatabaseRef{9, dir.path()};
  ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
  worker.count = 4;
  worker.replies.push_back(std::unexpected(refused));
  mode.update(worker, worker.stats, now);
  worker.replies.push_back(std::unexpected(refused));
  mode.update(worker, worker.stats, now);
  worker.replies.push_back(puzzle(7, kScholarFen, {"Qxf7#"}));
  mode.update(worker, worker.stats, now);
  EXPECT_TRUE(std::holds_alternative<PuzzlePlaying>(mode.phase));
  EXPECT_EQ(mode.session->session_index, 2u);
  EXPECT_EQ(mode.message, "Skipped entry 1: it is no puzzle (it has no FEN tag or no moves); entry 2: it is no "
                          "puzzle (it has no FEN tag or no moves).");
}

TEST_F(PuzzleModeTest, UnknownCountKeepsTheIndexAndAsksForTheSamePuzzle) {
  ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
  worker.replies.push_back(puzzle(1, kScholarFen, {"Qxf7#"}));
  mode.update(worker, worker.stats, now);
  check("Qxf7#");
  mode.update(worker, worker.stats, now + 2s);
  EXPECT_EQ(mode.session->session_index, 0u);
  EXPECT_EQ(worker.sent.back(), "puzzle 9 0");
}

TEST_F(PuzzleModeTest, CountBelowTheSavedIndexCorrectsAndAsksAgain) {
  settings::PuzzleSessionData file;
  file.session_index = 7;
  ASSERT_TRUE(save_puzzle_session(dir.path(), file).has_value());
  ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
  worker.count = 5;
  mode.update(worker, worker.stats, now);
  EXPECT_EQ(mode.session->session_index, 2u);
  EXPECT_EQ(worker.sent, (std::vector<std::string>{"count 9", "puzzle 9 7", "puzzle 9 2"}));
  // The failed answer to the first request is overtaken and changes nothing.
  worker.replies.push_back(std::unexpected(std::string("Get puzzle by index failed: no puzzle found at index 7")));
  mode.update(worker, worker.stats, now);
  EXPECT_TRUE(std::holds_alternative<PuzzleLoading>(mode.phase));
  EXPECT_EQ(mode.session->session_index, 2u);
  EXPECT_EQ(worker.sent.size(), 3u);
  worker.replies.push_back(puzzle(12, kScholarFen, {"Qxf7#"}));
  mode.update(worker, worker.stats, now);
  EXPECT_TRUE(std::holds_alternative<PuzzlePlaying>(mode.phase));
  EXPECT_EQ(mode.current_puzzle_id, 12u);

  // A count of 0 leaves the index as it is.
  worker.count = 0;
  mode.update(worker, worker.stats, now);
  EXPECT_EQ(mode.session->session_index, 2u);
}

TEST_F(PuzzleModeTest, TenBadPuzzlesInARowStopTheMode) {
  ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
  worker.count = 50;
  for (std::size_t i = 0; i < kMaxSkippedPuzzles; ++i) {
    worker.replies.push_back(std::unexpected(std::string("Get puzzle by index failed: selected puzzle is invalid")));
    mode.update(worker, worker.stats, now);
  }
  EXPECT_TRUE(mode.is_inactive());
  EXPECT_TRUE(worker.status_error);
  EXPECT_EQ(worker.status,
            "Puzzle Mode stopped: 10 puzzles in a row could not be loaded (last: Get puzzle by index failed: selected "
            "puzzle is invalid)");
}

TEST_F(PuzzleModeTest, EmptyDatabaseStopsWithItsOwnMessage) {
  ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
  worker.count = 0;
  for (std::size_t i = 0; i < kMaxSkippedPuzzles; ++i) {
    worker.replies.push_back(std::unexpected(std::string("Get puzzle by index failed: no puzzle found at index 0")));
    mode.update(worker, worker.stats, now);
  }
  EXPECT_TRUE(mode.is_inactive());
  EXPECT_EQ(worker.status, kNoPuzzlesText);
}

TEST_F(PuzzleModeTest, GoodPuzzleResetsTheSkipCount) {
  ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
  worker.count = 50;
  for (std::size_t i = 0; i + 1 < kMaxSkippedPuzzles; ++i) {
    worker.replies.push_back(std::unexpected(std::string("bad")));
    mode.update(worker, worker.stats, now);
  }
  worker.replies.push_back(puzzle(1, kScholarFen, {"Qxf7#"}));
  mode.update(worker, worker.stats, now);
  EXPECT_EQ(mode.skipped_in_row, 0u);
  EXPECT_EQ(mode.session->session_index, 9u);
}

TEST_F(PuzzleModeTest, DatabaseGoneWhileLoadingOrDuringFeedback) {
  ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
  worker.database.reset();
  mode.update(worker, worker.stats, now);
  EXPECT_TRUE(mode.is_inactive());
  EXPECT_EQ(worker.status, kPuzzleDatabaseGoneText);
  EXPECT_TRUE(worker.status_error);

  worker.database = PuzzleDatabaseRef{9, dir.path()};
  worker.status.clear();
  mode = PuzzleModeState{};
  start_with(puzzle(1, kScholarFen, {"Qxf7#"}));
  check("e4");
  worker.database.reset();
  mode.update(worker, worker.stats, now + 2s);
  EXPECT_TRUE(mode.is_inactive());
  EXPECT_TRUE(worker.status.empty()) << "no message after feedback";
}

TEST_F(PuzzleModeTest, UnansweredRequestIsSentAgain) {
  ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
  mode.update(worker, worker.stats, now);
  mode.update(worker, worker.stats, now + kPuzzleRequestRetry - 1ms);
  EXPECT_EQ(worker.sent.size(), 2u);
  mode.update(worker, worker.stats, now + kPuzzleRequestRetry);
  EXPECT_EQ(worker.sent, (std::vector<std::string>{"count 9", "puzzle 9 0", "puzzle 9 0"}));
  worker.replies.push_back(puzzle(1, kScholarFen, {"Qxf7#"}));
  mode.update(worker, worker.stats, now + kPuzzleRequestRetry);
  EXPECT_TRUE(std::holds_alternative<PuzzlePlaying>(mode.phase));
}

TEST_F(PuzzleModeTest, HidesMovesWhileLoadingAndPlaying) {
  EXPECT_FALSE(mode.hides_moves());
  ASSERT_TRUE(mode.start(worker, worker.stats, game::GameState{}).has_value());
  EXPECT_TRUE(mode.hides_moves());
  worker.replies.push_back(puzzle(1, kScholarFen, {"Qxf7#"}));
  mode.update(worker, worker.stats, now);
  EXPECT_TRUE(mode.hides_moves());
  check("Qxf7#");
  EXPECT_FALSE(mode.hides_moves()) << "the solution may be read after the puzzle";
}

TEST(PuzzleMoveText, ComparableMove) {
  EXPECT_EQ(comparable_move("\u00a0Qxf7#\t"), "Qxf7");
  EXPECT_EQ(comparable_move("e8=Q+"), "e8=Q");
  EXPECT_EQ(comparable_move("Qxf7!"), "Qxf7!");
}

}  // namespace
}  // namespace morvex::training
