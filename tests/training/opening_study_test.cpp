/*
 * Checks how opening lines are trained move by move, from comparing a typed move with the expected
 * one to the statistics written when a line ends. Most tests start a study on the harness and then
 * alternate user moves, frames and waits. A correct move brings the opponent's reply with it, and
 * three wrong tries end the line. A completed line stays for two seconds before the study goes on,
 * and its result is counted and saved once, not in each frame. The last tests cover the board the
 * user had before training, which must come back on stop.
 */
#include "training/opening_study.h"

#include <gtest/gtest.h>

#include "chess/position.h"
#include "study_harness.h"

namespace morvex::training {
namespace {

using namespace std::chrono_literals;
using test::line;
using test::StudyHarness;
using Moves = std::vector<std::string>;

// The texts are compared first, without outer spaces and check marks. If they differ and a
// position is given, both are resolved to moves there and those are compared. So "0-0" equals
// "O-O" only with a position in which castling is possible.
TEST(StudyMovesMatch, TextThenResolvedMove) {
  auto castling_position = chess::Position::from_fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  ASSERT_TRUE(castling_position);
  const chess::Position start = chess::Position::starting();
  struct Row {
    const char* user;
    const char* expected;
    // Null means that only the texts can be compared.
    const chess::Position* before;
    bool match;
  } rows[] = {
      {"e4", "e4", nullptr, true},
      {" e4 ", "e4", nullptr, true},
      {"Nf3+", "Nf3", nullptr, true},
      {"Nf3", "Nf3#", nullptr, true},
      {"d4", "e4", &start, false},
      {"0-0", "O-O", nullptr, false},
      {"0-0", "O-O", &*castling_position, true},
      {"0-0-0", "O-O", &*castling_position, false},
      {"Ng1f3", "Nf3", &start, true},
      {"Zz9", "Zz9x", &start, false},
  };
  for (const Row& row : rows) {
    // In the last row neither text resolves to a move. Two failures must not count as the same
    // move, so the result is false.
    EXPECT_EQ(study_moves_match(row.user, row.expected, row.before), row.match) << row.user << " vs " << row.expected;
  }
}

TEST(LineStudy, SingleLineAsWhite) {
  StudyHarness h;
  h.start({line({"e4", "e5", "Nf3"}, 4)}, StudySide::White);
  h.frame();
  EXPECT_TRUE(h.board_moves().empty()) << "White moves first: nothing is played for the user";
  h.user_plays("e4");
  EXPECT_EQ(h.board_moves(), (Moves{"e4", "e5"}));
  ASSERT_TRUE(h.study.in<StudyStudying>());
  // The index counts moves of both sides: e4 and the reply e5 are done, so the next one is number
  // 2, counted from 0.
  EXPECT_EQ(std::get<StudyStudying>(h.study.phase).move_index, 2u);
  h.user_plays("Nf3");
  EXPECT_EQ(h.board_moves(), (Moves{"e4", "e5", "Nf3"}));
  ASSERT_TRUE(h.study.in<StudyLineComplete>());
  EXPECT_TRUE(std::get<StudyLineComplete>(h.study.phase).success);
  EXPECT_EQ(h.saves, 1) << "one statistics write for the completed line";

  EXPECT_EQ(h.stats.total_attempted, 1u);
  EXPECT_EQ(h.stats.total_correct, 1u);
  ASSERT_EQ(h.stats.attempts.size(), 1u);
  EXPECT_EQ(h.stats.attempts[0].line_id, "Opening Repertoire");
  // Only the user's e4 and Nf3 count; the reply e5 does not.
  EXPECT_EQ(h.stats.total_moves_correct, 2u);
  EXPECT_EQ(h.stats.per_line_moves.at("Opening Repertoire").moves_correct, 2u);
  EXPECT_TRUE(h.stats.per_line_moves.at("Opening Repertoire").last_perfect.has_value());
  ASSERT_TRUE(h.study.last_move_results);
  EXPECT_EQ(*h.study.last_move_results, (std::vector<MoveResult>{{"e4", true}, {"Nf3", true}}));

  // The pause is exactly two seconds: after 1999 ms the line is still shown, and one more
  // millisecond ends it.
  h.wait(1999ms);
  EXPECT_TRUE(h.study.in<StudyLineComplete>());
  h.wait(1ms);
  EXPECT_TRUE(h.study.in<StudyFinished>());
  EXPECT_EQ(h.saves, 1) << "no write in every frame while the line is complete";
  EXPECT_EQ(h.stats.total_attempted, 1u);
}

TEST(LineStudy, SingleLineAsBlack) {
  StudyHarness h;
  h.start({line({"e4", "e5", "Nf3"})}, StudySide::Black);
  ASSERT_TRUE(h.study.in<StudyStudying>());
  // The index already stands past White's first move, which the user does not have to find. The
  // move itself reaches the board only with the first frame.
  EXPECT_EQ(std::get<StudyStudying>(h.study.phase).move_index, 1u);
  h.frame();
  EXPECT_EQ(h.board_moves(), (Moves{"e4"})) << "White's first move is played on the empty board";
  h.frame();
  EXPECT_EQ(h.board_moves(), (Moves{"e4"})) << "and only once";
  h.user_plays("e5");
  EXPECT_EQ(h.board_moves(), (Moves{"e4", "e5", "Nf3"}));
  ASSERT_TRUE(h.study.in<StudyLineComplete>());
  ASSERT_EQ(h.stats.attempts.size(), 1u);
  EXPECT_TRUE(h.stats.attempts[0].success);
  EXPECT_FALSE(h.stats.attempts[0].line_id.has_value()) << "the opponent's move ended the line";
  EXPECT_EQ(h.stats.total_moves_correct, 1u);
  h.wait(2s);
  EXPECT_TRUE(h.study.in<StudyFinished>());
}

TEST(LineStudy, BlackLineOfWhitesMoveAloneEnds) {
  // Nothing is left for Black to play: the line completes after White's
  // move instead of waiting for ever.
  StudyHarness h;
  h.start({line({"d4"})}, StudySide::Black);
  h.frame();
  EXPECT_EQ(h.board_moves(), (Moves{"d4"}));
  EXPECT_TRUE(h.study.in<StudyLineComplete>());
  h.wait(2s);
  EXPECT_TRUE(h.study.in<StudyFinished>());
}

// The first two wrong moves are taken back, so the user can try again from the same position. The
// third ends the line as failed.
TEST(LineStudy, ThreeWrongMovesRevealTheMove) {
  StudyHarness h;
  h.start({line({"e4", "e5", "Nf3"})}, StudySide::White);
  h.user_plays("d4");
  EXPECT_TRUE(h.board_moves().empty()) << "the first wrong move is taken back";
  ASSERT_EQ(h.game.root.children.size(), 1u);
  EXPECT_EQ(h.game.root.children[0].san, "d4") << "and stays in the tree";
  EXPECT_EQ(std::get<StudyStudying>(h.study.phase).tries, 1u);
  h.user_plays("c4");
  EXPECT_TRUE(h.board_moves().empty()) << "the second wrong move is taken back";
  h.user_plays("a3");
  EXPECT_EQ(h.board_moves(), (Moves{"a3"})) << "the third one stays on the board";
  ASSERT_TRUE(h.study.in<StudyLineComplete>());
  EXPECT_FALSE(std::get<StudyLineComplete>(h.study.phase).success);
  // The overall total counts each wrong try, here three, while the count for the line takes the
  // missed move once.
  EXPECT_EQ(h.stats.total_moves_incorrect, 3u);
  EXPECT_EQ(h.stats.per_line_moves.at("Opening Repertoire").moves_incorrect, 1u);
  EXPECT_FALSE(h.stats.per_line_moves.at("Opening Repertoire").last_perfect.has_value());
  EXPECT_EQ(h.stats.total_failed, 1u);
  // The result names the expected move, not the three that were tried.
  EXPECT_EQ(*h.study.last_move_results, (std::vector<MoveResult>{{"e4", false}}));
}

// Calls the check directly, without frames or a board, to see its outcome. The tries left go 2, 1,
// 0, and the expected move is given away only with the last.
TEST(LineStudy, CheckOutcomesCountDownTries) {
  StudyHarness h;
  ASSERT_TRUE(h.study.start({line({"e4", "e5"})}, StudySide::White, h.game));
  const chess::Position start = chess::Position::starting();
  EXPECT_EQ(h.study.check_user_move("d4", &start, h.stats), (CheckOutcome{CheckKind::Wrong, 2, ""}));
  EXPECT_EQ(h.study.check_user_move("d4", &start, h.stats), (CheckOutcome{CheckKind::Wrong, 1, ""}));
  EXPECT_EQ(h.study.check_user_move("d4", &start, h.stats), (CheckOutcome{CheckKind::Reveal, 0, "e4"}));
  // After the reveal the line is complete, so even the right move gets the default outcome and
  // changes no result.
  EXPECT_EQ(h.study.check_user_move("e4", &start, h.stats), CheckOutcome{}) << "not applicable once complete";
}

// Here the user's own move is the last one, so the attempt carries the line's label, unlike a line
// that ends with the opponent's move.
TEST(LineStudy, BlackLineEndsOnTheUsersMoveWithItsLabel) {
  StudyHarness h;
  h.start({line({"e4", "e5", "Nf3", "Nc6"})}, StudySide::Black);
  h.frame();  // e4 for White
  h.user_plays("e5");
  EXPECT_EQ(h.board_moves(), (Moves{"e4", "e5", "Nf3"}));
  h.user_plays("Nc6");
  ASSERT_TRUE(h.study.in<StudyLineComplete>());
  EXPECT_EQ(h.stats.attempts.back().line_id, "Opening Repertoire");
}

TEST(LineStudy, StartWithoutLinesIsRefusedAndStopHandsBackTheFirstSnapshot) {
  StudyHarness h;
  game::GameState user_game;
  ASSERT_TRUE(game::play_san_move(user_game, "d4"));
  auto refused = h.study.start({}, StudySide::White, user_game);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "No lines available for the selected color.");
  // A refused start must not take a snapshot, or a later stop would hand back a game for a study
  // that never ran.
  EXPECT_FALSE(h.study.saved_game.has_value());

  ASSERT_TRUE(h.study.start({line({"e4"})}, StudySide::White, user_game));
  game::GameState training_board;
  ASSERT_TRUE(game::play_san_move(training_board, "e4"));
  // The second start comes while a study is running, when the board holds training moves. The
  // snapshot of the first start is kept and this board is not saved over it.
  ASSERT_TRUE(h.study.start({line({"c4"})}, StudySide::Black, training_board));
  auto back = h.study.stop();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->root, user_game.root) << "the user's own game, not the training board";
  EXPECT_TRUE(h.study.is_idle());
  EXPECT_EQ(h.study.side, StudySide::None);
  // The snapshot is handed out once, so a second stop has nothing to return.
  EXPECT_FALSE(h.study.stop().has_value());
}

TEST(LineStudy, LinesWithoutMovesAreSkipped) {
  StudyHarness h;
  ASSERT_TRUE(h.study.start({line({})}, StudySide::White, h.game));
  // The only line is empty, so the study is finished as soon as it starts, without a frame or a
  // user move.
  EXPECT_TRUE(h.study.in<StudyFinished>());
}

}  // namespace
}  // namespace morvex::training
