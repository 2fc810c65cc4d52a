/*
 * Tests how an opening study starts, runs from frame to frame and hands the board back, and how
 * ActiveState reads and writes the training statistics on disk. The study works on the test's own
 * game through a StudyBoard, so a start empties the board the test plays on and a poll may add the
 * reply to it. A move therefore counts only once a poll has seen it: start, play, poll, then play
 * the next move. Tests that touch statistics give each run its own temporary folder.
 */
#include "app/training/opening_review.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "training/repertoire_records.h"
#include "util/atomic_file.h"

namespace morvex::app {
namespace {

using namespace std::chrono_literals;
using training::StudySide;
using Moves = std::vector<std::string>;

// The first byte is 3 and the other 31 are zero; a fixed value gives every fixture the same study
// setup.
std::array<std::uint8_t, 32> seed() { return std::array<std::uint8_t, 32>{3}; }

struct Fixture {
  training::FakeClock clock;
  // Members are initialised in declaration order and the study is built from the clock, so `clock`
  // must stay declared above it.
  training::OpeningStudyState study{clock, seed()};
  ActiveState active;
  game::GameState game;
  // The path as of the latest poll. Leaving a study updates it too, through the board, so that the
  // next poll does not take the restored game for a move.
  game::NodePath last_seen;

  StudyBoard board() { return StudyBoard{game, last_seen}; }

  // One poll: the move check when the board moved, then the study's steps.
  void poll(const std::optional<std::filesystem::path>& folder) {
    // Stays empty when the board did not move. After a move it holds the path from before it,
    // saved before `last_seen` is overwritten.
    std::optional<game::NodePath> previous;
    if (game.current_path != last_seen) {
      previous = last_seen;
      last_seen = game.current_path;
    }
    opening_review_poll(study, active, board(), previous, folder);
  }
};

// The number passed with each record starts at 1, because `out` is still empty when the first is
// made. Each record is White's, even where a test studies Black with it.
std::vector<game::GameRecord> cached(std::vector<Moves> lines) {
  std::vector<game::GameRecord> out;
  for (auto& moves : lines) out.push_back(training::study_record(moves, std::nullopt, out.size() + 1, game::LineSide::White));
  return out;
}

TEST(OpeningStudyStart, WithoutLinesTheMessageDependsOnTheDesignation) {
  struct Row {
    bool designated;
    std::string message;
  } rows[] = {{false, std::string(kNoOpeningsDatabaseForTraining)}, {true, "No lines available for the selected color."}};
  for (const Row& row : rows) {
    Fixture f;
    // One move on the board lets the test see that a refused start leaves the game alone: its
    // length must still be 1.
    ASSERT_TRUE(game::play_san_move(f.game, "d4"));
    RepertoireSource source;
    source.openings_designated = row.designated;
    EXPECT_FALSE(start_opening_study(f.study, f.active, f.board(), source, StudySide::White));
    EXPECT_EQ(f.active.status_message, row.message);
    EXPECT_TRUE(f.active.status_is_error);
    EXPECT_EQ(f.game.main_line_length(), 1u) << "the board keeps its game";
    EXPECT_TRUE(f.study.is_idle());
  }
}

TEST(OpeningStudyStart, CachedLinesFirstThenTheRunsOwnLines) {
  Fixture f;
  f.active.lines.append({"e4", "e5"}, "Opening Repertoire", game::LineSide::White, 0);
  f.active.lines.append({"d4", "d5"}, "Opening Repertoire", game::LineSide::Black, 0);
  RepertoireSource source;
  source.openings_designated = true;
  // The cached c4 competes with e4 e5 from the lists, which is also a White line; the study must
  // hold c4 alone.
  source.cached_records = cached({{"c4"}});
  ASSERT_TRUE(start_opening_study(f.study, f.active, f.board(), source, StudySide::White));
  ASSERT_EQ(f.study.lines.size(), 1u);
  EXPECT_EQ(f.study.lines[0].moves, Moves{"c4"});

  Fixture g;
  g.active.lines = f.active.lines;
  // With no cached records the lists are used, filtered by side: d4 d5 stays and White's e4 e5
  // drops out.
  source.cached_records.clear();
  ASSERT_TRUE(start_opening_study(g.study, g.active, g.board(), source, StudySide::Black));
  ASSERT_EQ(g.study.lines.size(), 1u);
  EXPECT_EQ(g.study.lines[0].moves, (Moves{"d4", "d5"})) << "Black keeps Black and Both lines";
}

TEST(OpeningStudyStart, ResumesAtTheStoredLineIndexWhenItFits) {
  struct Row {
    std::size_t records;
    std::uint64_t index;
  } rows[] = {{1, 0}};
  // One record runs a line study; the stored index 5 does not fit it.
  for (const Row& row : rows) {
    Fixture f;
    // Index 5 needs at least six lines. With one record the study falls back to 0; with the eight
    // below, numbered 0 to 7, it keeps 5.
    f.active.training_stats.last_reviewed_line_index = 5;
    RepertoireSource source;
    source.cached_records = cached(std::vector<Moves>(row.records, Moves{"e4"}));
    ASSERT_TRUE(start_opening_study(f.study, f.active, f.board(), source, StudySide::White));
    EXPECT_EQ(f.study.last_reviewed_line_index, row.index);
  }
  Fixture big;
  big.active.training_stats.last_reviewed_line_index = 5;
  RepertoireSource source;
  source.cached_records = cached(std::vector<Moves>(8, Moves{"e4"}));
  ASSERT_TRUE(start_opening_study(big.study, big.active, big.board(), source, StudySide::White));
  EXPECT_EQ(big.study.last_reviewed_line_index, 5u);
}

TEST(OpeningStudyStart, ASecondSideKeepsTheUsersGameAndLeavingGivesItBack) {
  Fixture f;
  ASSERT_TRUE(game::play_san_move(f.game, "g3"));
  // Copied before the start, since the study clears the board.
  const game::GameState user_game = f.game;
  RepertoireSource source;
  source.cached_records = cached({{"e4", "e5", "Nf3"}});
  ASSERT_TRUE(start_opening_study(f.study, f.active, f.board(), source, StudySide::White));
  EXPECT_EQ(f.game.main_line_length(), 0u);
  f.poll(std::nullopt);
  ASSERT_TRUE(game::play_san_move(f.game, "e4"));
  f.poll(std::nullopt);
  // Two half-moves: the user's e4 and the reply e5, which the poll played.
  EXPECT_EQ(f.game.main_line_length(), 2u);
  // The White study is still running, with e4 e5 on the board. The game held for the user must
  // remain the one with g3, not this training position.
  ASSERT_TRUE(start_opening_study(f.study, f.active, f.board(), source, StudySide::Black));
  EXPECT_TRUE(leave_opening_review(f.study, f.board()));
  EXPECT_EQ(f.game.root, user_game.root);
  EXPECT_EQ(f.last_seen, f.game.current_path);
  EXPECT_FALSE(leave_opening_review(f.study, f.board())) << "nothing held any more";
}

TEST(OpeningReviewPoll, StatisticsWrittenOncePerLineAndContinuedFromTheFile) {
  morvex::testing::TempDir dir;
  training::TrainingStats earlier;
  // Gives the stored file one attempt, so the finished line below must bring the total to 2 rather
  // than restart at 1.
  earlier.record_attempt(false, "Old line", json::Instant{});
  earlier.total_moves_incorrect = 4;
  ASSERT_TRUE(training::save_training_stats(dir.path(), earlier));

  Fixture f;
  RepertoireSource source;
  source.openings_designated = true;
  source.openings_folder = dir.path();
  source.cached_records = cached({{"e4", "e5", "Nf3"}});
  ASSERT_TRUE(start_opening_study(f.study, f.active, f.board(), source, StudySide::White));
  EXPECT_EQ(f.active.training_stats.total_attempted, 1u) << "the stored statistics are read at the first use";
  ASSERT_TRUE(game::play_san_move(f.game, "e4"));
  f.poll(dir.path());
  // Legal only because the poll before it answered e4 with e5. It is White's last move of the
  // line, so the next poll completes it and saves.
  ASSERT_TRUE(game::play_san_move(f.game, "Nf3"));
  f.poll(dir.path());
  auto stored = training::load_training_stats(dir.path());
  // Checks first that the load succeeded, then that it found statistics.
  ASSERT_TRUE(stored && stored->has_value());
  EXPECT_EQ((*stored)->total_attempted, 2u);
  EXPECT_EQ((*stored)->total_moves_incorrect, 4u);
  // e4 and Nf3 count as correct; the reply e5 does not. The 4 incorrect moves carry over
  // unchanged.
  EXPECT_EQ((*stored)->total_moves_correct, 2u);

  // Frames of the completed line do not write again.
  std::filesystem::remove(dir / "training_stats.json");
  f.clock.advance(500ms);
  f.poll(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir / "training_stats.json"));
}

TEST(ActiveStateStatistics, UnreadableFileIsSetAsideNotOverwritten) {
  morvex::testing::TempDir dir;
  ASSERT_TRUE(util::write_file_atomically(dir / "training_stats.json", "not json"));
  ActiveState active;
  // A count of 1 tells the newly written file from a default one.
  active.training_stats.total_moves_correct = 1;
  active.save_training_stats(dir.path());
  EXPECT_TRUE(active.status_is_error);
  EXPECT_NE(active.status_message.find("training_stats.json.unreadable"), std::string::npos) << active.status_message;
  // The old content must survive byte for byte under the new name, while the save still goes
  // through. The error status only tells the user of the move.
  EXPECT_EQ(*util::read_whole_file(dir / "training_stats.json.unreadable"), "not json");
  auto stored = training::load_training_stats(dir.path());
  ASSERT_TRUE(stored && stored->has_value());
  EXPECT_EQ((*stored)->total_moves_correct, 1u);
}

TEST(ActiveStateStatistics, SaveFailureIsReported) {
  morvex::testing::TempDir dir;
  ActiveState active;
  // This subfolder is never created, so the write has nowhere to go and must end in a status
  // message.
  active.save_training_stats(dir / "missing");
  EXPECT_TRUE(active.status_is_error);
  EXPECT_NE(active.status_message.find("Could not save training statistics"), std::string::npos);
}

}  // namespace
}  // namespace morvex::app
