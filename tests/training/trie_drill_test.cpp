/*
 * Plays a StudyHarness through small repertoires merged into a tree of moves, and checks which
 * line the drill takes next, what the statistics record and when the study ends. Most tests use
 * user_plays, frame and wait: a line completes, two seconds pass, and the drill either returns to
 * a pending opponent reply on a new board or finishes. Others call check_user_move or advance_line
 * directly and set the phase, path, ply or tries by hand to put the drill at a chosen node. Paths
 * are child indices from the root, so TriePath{} is the root and {0, 1} the second child of its
 * first child.
 */
#include "training/trie_drill.h"

#include <gtest/gtest.h>

#include <set>

#include "study_harness.h"

namespace morvex::training {
namespace {

using namespace std::chrono_literals;
using test::line;
using test::StudyHarness;
using Moves = std::vector<std::string>;

// Both colours and several seeds: whichever reply the generator picks first,
// the drill visits the other one on a new board.
TEST(TrieDrill, AsWhiteVisitsBothReplies) {
  for (std::uint8_t seed = 0; seed < 6; ++seed) {
    StudyHarness h(seed);
    h.start({line({"e4", "e5", "Nf3"}, 0), line({"e4", "c5", "Nf3"}, 1)}, StudySide::White);
    ASSERT_TRUE(h.study.in<StudyDrillUserTurn>());
    h.frame();
    EXPECT_TRUE(h.board_moves().empty());

    // Collects the reply of each of the two lines. If the drill repeated the first reply, the set
    // would hold one entry and the comparison at the end would fail.
    std::set<std::string> replies;
    h.user_plays("e4");
    ASSERT_EQ(h.board_moves().size(), 2u) << "the reply comes in the frame of the user's move";
    replies.insert(h.board_moves()[1]);
    EXPECT_TRUE(h.study.in<StudyDrillUserTurn>());
    h.user_plays("Nf3");
    ASSERT_TRUE(h.study.in<StudyLineComplete>());
    EXPECT_EQ(h.stats.total_attempted, 0u) << "a line ended by the user's move records no attempt";

    // One millisecond short of the pause after a line. The extra 1ms then makes exactly 2000ms, so
    // the drill must move on at the limit and not only past it.
    h.wait(1999ms);
    EXPECT_TRUE(h.study.in<StudyLineComplete>());
    h.wait(1ms);  // the next line is planned
    EXPECT_TRUE(h.study.in<StudyDrillOpponentTurn>());
    h.frame();
    EXPECT_EQ(h.board_moves(), (Moves{"e4"})) << "a new board, e4 replayed by the drill";
    EXPECT_EQ(h.board_replacements, 1);
    // The first frame replayed only the shared e4; the opponent's other reply needs a second one.
    h.frame();
    ASSERT_EQ(h.board_moves().size(), 2u);
    replies.insert(h.board_moves()[1]);
    EXPECT_TRUE(h.study.in<StudyDrillUserTurn>());
    h.user_plays("Nf3");
    ASSERT_TRUE(h.study.in<StudyLineComplete>());
    h.wait(2s);
    EXPECT_TRUE(h.study.in<StudyFinished>());

    EXPECT_EQ(replies, (std::set<std::string>{"e5", "c5"})) << "seed " << int(seed);
    EXPECT_EQ(h.stats.total_moves_correct, 3u) << "e4 once, Nf3 under each reply";
    EXPECT_EQ(h.saves, 2) << "one write per completed line";
  }
}

TEST(TrieDrill, AsBlackPlaysOneLineWhenOnlyTheUserHasChoices) {
  StudyHarness h;
  h.start({line({"e4", "e5", "Nf3"}, 0), line({"e4", "c5", "Nf3"}, 1)}, StudySide::Black);
  ASSERT_TRUE(h.study.in<StudyDrillUserTurn>());
  TrainingStats& stats = h.stats;
  // The first call only changes the phase and yields no move; the second one yields e4. A caller
  // that stops at None would leave the opponent's move unplayed.
  EXPECT_EQ(h.study.advance_line(stats).kind, DrillStepKind::None);
  EXPECT_TRUE(h.study.in<StudyDrillOpponentTurn>()) << "the first step hands the move to the opponent";
  EXPECT_EQ(h.study.advance_line(stats), (DrillStep{DrillStepKind::OpponentMove, "e4"}));
  // advance_line only names the move. The test plays it on the game itself and brings last_seen
  // level with the new path before the user answers.
  ASSERT_TRUE(game::play_san_move(h.game, "e4"));
  h.last_seen = h.game.current_path;
  h.user_plays("c5");
  EXPECT_EQ(h.board_moves(), (Moves{"e4", "c5", "Nf3"}));
  ASSERT_TRUE(h.study.in<StudyLineComplete>());
  // The opponent's Nf3 ends this line and an attempt is recorded, unlike a line that ends with the
  // user's own move.
  ASSERT_EQ(h.stats.attempts.size(), 1u);
  EXPECT_TRUE(h.stats.attempts[0].success);
  EXPECT_EQ(h.stats.attempts[0].line_id, "Opening Repertoire");
  EXPECT_TRUE(h.study.drill->pending_branches.empty()) << "a single opponent move pushes no frame";
  h.wait(2s);
  EXPECT_TRUE(h.study.in<StudyFinished>());
}

TEST(TrieDrill, AlternativesReplayInAscendingOrder) {
  // Three replies to e4; the generator picks one, the other two follow in
  // child order.
  for (std::uint8_t seed = 0; seed < 4; ++seed) {
    StudyHarness h(seed);
    h.start({line({"e4", "e5", "Nf3"}), line({"e4", "c5", "Nf3"}), line({"e4", "e6", "d4"})}, StudySide::White);
    h.user_plays("e4");
    const std::string first = h.board_moves().at(1);
    ASSERT_EQ(h.study.drill->pending_branches.size(), 1u);
    std::vector<std::uint64_t> expected_remaining;
    const Moves replies = {"e5", "c5", "e6"};
    // An index in replies is also the child index under e4, because the lines were given in that
    // order. If the generator picks c5, index 1, the remaining children are {0, 2}, so e5 comes
    // next and then e6.
    for (std::uint64_t i = 0; i < replies.size(); ++i) {
      if (replies[i] != first) expected_remaining.push_back(i);
    }
    EXPECT_EQ(h.study.drill->pending_branches[0].remaining, expected_remaining);
    // The pending frame belongs to the node after e4, where the opponent had the choice: child 0
    // of the root, one ply deep.
    EXPECT_EQ(h.study.drill->pending_branches[0].path, TriePath{0});
    EXPECT_EQ(h.study.drill->pending_branches[0].ply, 1u);

    Moves order{first};
    for (int line_number = 0; line_number < 3; ++line_number) {
      // The user's answer depends on the reply on the board: d4 belongs to the e6 line, Nf3 to the
      // other two.
      h.user_plays(h.board_moves().at(1) == "e6" ? "d4" : "Nf3");
      ASSERT_TRUE(h.study.in<StudyLineComplete>());
      h.wait(2s);
      // No branch is left after the third line, so no new board comes up whose second move could
      // be read.
      if (line_number == 2) break;
      h.frame();
      h.frame();
      order.push_back(h.board_moves().at(1));
    }
    EXPECT_TRUE(h.study.in<StudyFinished>());
    // Only the first reply depends on the seed; what follows it has a fixed order.
    Moves rest(order.begin() + 1, order.end());
    Moves expected_rest;
    for (std::uint64_t i : expected_remaining) expected_rest.push_back(replies[i]);
    EXPECT_EQ(rest, expected_rest) << "seed " << int(seed);
  }
}

TEST(TrieDrill, AnyUserMoveOfTheRepertoireIsAccepted) {
  StudyHarness h;
  h.start({line({"e4", "e5"}), line({"d4", "d5"})}, StudySide::White);
  // d4 is the second child of the root. The drill follows the user there and replies from that
  // branch.
  h.user_plays("d4");
  EXPECT_EQ(h.board_moves(), (Moves{"d4", "d5"}));
  EXPECT_TRUE(h.study.in<StudyLineComplete>());
  EXPECT_EQ(h.stats.attempts.back().line_id, "Opening Repertoire");
  h.wait(2s);
  EXPECT_TRUE(h.study.in<StudyFinished>()) << "the user's other choice is not queued";
}

TEST(TrieDrill, ScoredPathsCountEachNodeOnce) {
  StudyHarness h;
  h.start({line({"e4", "e5", "Nf3"}), line({"e4", "c5", "Nf3"})}, StudySide::White);
  const chess::Position start = chess::Position::starting();
  // Two wrong moves and the right one: two wrong, one correct, node scored.
  EXPECT_EQ(h.study.check_user_move("d4", &start, h.stats).kind, CheckKind::Wrong);
  // Two wrong moves stay one short of the three that reveal the answer, so e4 is still accepted
  // after them.
  EXPECT_EQ(h.study.check_user_move("c4", &start, h.stats).kind, CheckKind::Wrong);
  EXPECT_EQ(h.study.check_user_move("e4", &start, h.stats).kind, CheckKind::Continue);
  EXPECT_EQ(h.stats.total_moves_incorrect, 2u);
  EXPECT_EQ(h.stats.total_moves_correct, 1u);
  EXPECT_TRUE(h.study.drill->scored_paths.contains(TriePath{}));

  // Back at the same node in a later line: neither a right nor a wrong move
  // counts again.
  h.study.drill->path.clear();
  // Path, ply and phase are set together to put the user back at the root. scored_paths keeps its
  // entry, and that entry is what holds the totals still below.
  h.study.drill->ply = 0;
  h.study.phase = StudyDrillUserTurn{};
  EXPECT_EQ(h.study.check_user_move("d4", &start, h.stats).kind, CheckKind::Wrong);
  EXPECT_EQ(h.study.check_user_move("e4", &start, h.stats).kind, CheckKind::Continue);
  EXPECT_EQ(h.stats.total_moves_incorrect, 2u);
  EXPECT_EQ(h.stats.total_moves_correct, 1u);
}

TEST(TrieDrill, ThreeFailuresScoreTheNodeAndReveal) {
  StudyHarness h;
  h.start({line({"e4", "e5"}), line({"e4", "c5"})}, StudySide::White);
  const chess::Position start = chess::Position::starting();
  // The number in the outcome is the count of tries left: 2, then 1, then 0 together with the
  // expected move.
  EXPECT_EQ(h.study.check_user_move("a3", &start, h.stats), (CheckOutcome{CheckKind::Wrong, 2, ""}));
  EXPECT_EQ(h.study.check_user_move("a3", &start, h.stats), (CheckOutcome{CheckKind::Wrong, 1, ""}));
  EXPECT_EQ(h.study.check_user_move("a3", &start, h.stats), (CheckOutcome{CheckKind::Reveal, 0, "e4"}));
  EXPECT_EQ(h.stats.total_moves_incorrect, 3u);
  EXPECT_TRUE(h.study.drill->scored_paths.contains(TriePath{}));
  // A later failure at the scored node counts nothing.
  h.study.phase = StudyDrillUserTurn{};
  // With tries back at zero the node takes three failures again, so the loop covers a second
  // reveal as well as plain wrong moves.
  h.study.drill->tries = 0;
  for (int i = 0; i < 3; ++i) (void)h.study.check_user_move("a3", &start, h.stats);
  EXPECT_EQ(h.stats.total_moves_incorrect, 3u);
}

TEST(TrieDrill, LinesWithoutMovesRevealNothingThenFinish) {
  StudyHarness h;
  h.start({line({}), line({})}, StudySide::White);
  h.frame();
  EXPECT_TRUE(h.study.in<StudyDrillUserTurn>());
  for (int i = 0; i < 2; ++i) EXPECT_EQ(h.study.check_user_move("e4", nullptr, h.stats).kind, CheckKind::Wrong);
  // The root has no children here, so the third failure has no move to show and the revealed text
  // is empty. The drill still finishes after the usual pause.
  EXPECT_EQ(h.study.check_user_move("e4", nullptr, h.stats), (CheckOutcome{CheckKind::Reveal, 0, ""}));
  h.wait(2s);
  EXPECT_TRUE(h.study.in<StudyFinished>());
}

TEST(TrieDrill, LineNameIsTheFirstLineThroughTheNode) {
  StudyHarness h;
  std::vector<game::GameRecord> lines = {study_record({"e4", "e5"}, "Open", 7, game::LineSide::White),
                                         study_record({"e4", "c5"}, std::string(), 9, game::LineSide::White)};
  h.start(lines, StudySide::White);
  EXPECT_EQ(h.study.drill_line_name(), "Open") << "the root lists both lines, the first counts";
  h.study.drill->path = {0, 1};
  // The ply must match the length of the path. At {0, 1}, after e4 c5, only the second line
  // passes; its name is empty, so the name is built from its number 9.
  h.study.drill->ply = 2;
  EXPECT_EQ(h.study.drill_line_name(), "line_9");
}

}  // namespace
}  // namespace morvex::training
