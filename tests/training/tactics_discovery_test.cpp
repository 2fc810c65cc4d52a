// The tactic scan against a scripted engine slot and a hand-driven clock:
// positions and scan order, the candidate rule, both verification halves,
// cancel, engine failures, stuck and unconvertible searches, saving and the
// summary.

#include "training/tactics_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <string_view>

#include "training/main_line_snapshot.h"
#include "training/scripted_slot.h"

namespace morvex::training {
namespace {

using engine::EngineState;
using engine::Score;
using testing::ScriptedSlot;
using namespace std::chrono_literals;

game::GameState game_of(std::initializer_list<std::string_view> moves) {
  game::GameState game;
  for (std::string_view san : moves) {
    auto played = game::play_san_move(game, san);
    // The error text is read just when the check fails; a played move has no error to read.
    EXPECT_TRUE(played.has_value()) << played.error();
  }
  return game;
}

// 1. e4 e5 2. Nf3 Nc6 3. Bc4 Nd4 4. Nxe5 Nf6: White's 4. Nxe5 loses to
// 4... Qg5, which Black misses.
game::GameState trap_game() { return game_of({"e4", "e5", "Nf3", "Nc6", "Bc4", "Nd4", "Nxe5", "Nf6"}); }

// One scripted reply to a search. An Engine picks it by position and depth, so a test can let the
// shallow scan and the deeper verification disagree about the same board.
struct Answer {
  Score score;  // from the side to move's point of view, as engines report
  std::vector<std::string> pv;
  std::optional<std::string> best;
};
using Engine = std::function<Answer(std::size_t position, std::uint32_t depth)>;

// Evaluations of the trap game, White's point of view, for every depth:
// level until 4. Nxe5 (-400), back to +100 after 4... Nf6.
Answer trap_engine(std::size_t position, std::uint32_t) {
  // The two swings are 80 to -400, a loss of 480 for White, and -400 to 100, a loss of 500 for
  // Black. The other steps stay at 50 or below, far from the threshold of 300. A position outside
  // the table makes at() throw.
  static const std::map<std::size_t, std::int32_t> white_view = {{0, 30}, {1, 30}, {2, 30}, {3, 30}, {4, 30},
                                                                 {5, 30}, {6, 80}, {7, -400}, {8, 100}};
  // Even positions have White to move. At an odd one the sign is turned around, because the reply
  // must be from the mover's side: position 5 is 30 for White and is reported as -30.
  const std::int32_t score = white_view.at(position);
  const bool white = position % 2 == 0;
  // White's -400 is +400 for Black, who is to move here. The line has six moves, so the puzzle
  // made from it also shows the cut to five.
  if (position == 7) return {Score::cp(400), {"Qg5", "Nxf7", "Qxg2", "Rf1", "Qxe4+", "Be2"}, "Qg5"};
  if (position == 8) return {Score::cp(100), {"Nxf7"}, "Nxf7"};
  return {Score::cp(white ? score : -score), {}, "a6"};
}

// Holds a run, the slot it searches in and the clock. A frame lets the run act first; the test
// then answers what was sent, and the run sees that answer in its next frame.
class Harness {
 public:
  // The run is built from a snapshot, so the game passed in may change or go away afterwards.
  explicit Harness(const game::GameState& game) : run(TacticsDiscoveryState::create(snapshot_main_line(game))) {}

  // Frames until the run is Done: each search is answered in the frame after
  // it was sent. Gives the number of frames.
  int drive(const Engine& engine, int max_frames = 1000) {
    int frames = 0;
    // The frame limit ends the loop when a run hangs. Reaching it is no failure by itself, so a
    // test that depends on the end checks the step afterwards.
    while (run.step != TacticsStep::Done && frames < max_frames) {
      frame();
      answer_open_search(engine);
      ++frames;
    }
    return frames;
  }

  void frame() {
    // The step sees the time before it is moved on, so the first frame runs at time zero and a
    // test that sets the clock gets exactly that time in the next frame.
    tactics_discovery_step(run, slot, now);
    now += 16ms;
  }

  void answer_open_search(const Engine& engine) {
    // Without this check a frame that sent nothing would read past the last request.
    if (slot.requests.size() == answered) return;
    const auto& request = slot.requests[answered++];
    // The slot receives a FEN, not an index, so the position is found again by its text. Side to
    // move and move number are part of a FEN, which keeps the positions of one game distinct.
    const auto found = std::find(run.positions.begin(), run.positions.end(), request.fen);
    ASSERT_NE(found, run.positions.end());
    Answer a = engine(static_cast<std::size_t>(found - run.positions.begin()), request.depth);
    slot.answer(a.score, a.pv, a.best);
  }

  // Turns the requests back into position indexes in the order sent. A FEN that is not in the run
  // would show up as positions.size().
  std::vector<std::size_t> requested_positions() const {
    std::vector<std::size_t> out;
    for (const auto& r : slot.requests)
      out.push_back(static_cast<std::size_t>(std::find(run.positions.begin(), run.positions.end(), r.fen) -
                                             run.positions.begin()));
    return out;
  }

  TacticsDiscoveryState run;
  ScriptedSlot slot;
  SteadyTime now{};
  std::size_t answered = 0;
};

// A store whose writes are answered when the test says so.
class FakeStore final : public TacticPuzzleStore {
 public:
  // Resetting this plays the part of a puzzle database that is not open, or is closed halfway.
  std::optional<std::uint64_t> database = 1;
  std::vector<game::GameRecord> saved;
  std::map<std::uint64_t, std::expected<std::uint64_t, std::string>> replies;
  std::optional<std::string> refuse;
  // Requests are numbered from 100, so a test can prepare replies for 100 and 101 before they are
  // polled.
  std::uint64_t next_request = 100;

  std::optional<std::uint64_t> puzzle_database() const override { return database; }
  std::expected<std::uint64_t, std::string> save_game(std::uint64_t, const game::GameRecord& record) override {
    // A refused write fails at once: the record is not kept and no request number is used, so
    // there is no later reply to wait for.
    if (refuse) return std::unexpected(*refuse);
    saved.push_back(record);
    return next_request++;
  }
  // An empty result means the write is still pending. A reply is removed when taken, so it is
  // handed out once.
  std::optional<std::expected<std::uint64_t, std::string>> take_reply(std::uint64_t request) override {
    auto found = replies.find(request);
    if (found == replies.end()) return std::nullopt;
    auto reply = found->second;
    replies.erase(found);
    return reply;
  }
  void confirm_all() {
    // emplace leaves a reply in place that the test has already put there for the same request.
    for (std::uint64_t id = 100; id < next_request; ++id) replies.emplace(id, id + 1000);
  }
};

TEST(TacticsScan, PositionsAndReverseScanOrder) {
  Harness h(game_of({"e4", "e5", "Nf3"}));
  // Three moves give four positions, because the start position counts too.
  EXPECT_EQ(h.run.positions.size(), 4u);
  EXPECT_EQ(h.run.positions[0], std::string(game::kStandardStartFen));
  EXPECT_EQ(h.run.scan_order, (std::vector<std::size_t>{3, 2, 1, 0}));
  EXPECT_EQ(h.run.step, TacticsStep::SendScan);
  // A constant +20 for the mover alternates between +20 and -20 for White. The difference of 40 is
  // far below 300, so nothing becomes a candidate and no deeper search follows.
  h.drive([](std::size_t, std::uint32_t) { return Answer{Score::cp(20), {}, "a6"}; });
  EXPECT_EQ(h.requested_positions(), (std::vector<std::size_t>{3, 2, 1, 0}));
  for (const auto& r : h.slot.requests) EXPECT_EQ(r.depth, kScanDepth);
  EXPECT_TRUE(h.run.candidates.empty());
  EXPECT_EQ(h.run.step, TacticsStep::Done);
}

TEST(TacticsScan, MatedFinalPositionTakesNoPart) {
  // 1. f3 e5 2. g4 Qh4#: White is mated in the last position.
  Harness h(game_of({"f3", "e5", "g4", "Qh4#"}));
  // Four moves would give five positions. The last one is dropped because it has no move to
  // search, and the scan starts from 3.
  EXPECT_EQ(h.run.positions.size(), 4u);
  EXPECT_EQ(h.run.scan_order.front(), 3u);
  h.drive([](std::size_t, std::uint32_t) { return Answer{Score::cp(0), {}, "a6"}; });
  EXPECT_EQ(h.run.step, TacticsStep::Done);
}

TEST(TacticsScan, OneMoveGameScansBothPositionsAndCanBeACandidate) {
  Harness h(game_of({"f3"}));
  ASSERT_EQ(h.run.positions.size(), 2u);
  h.drive([](std::size_t p, std::uint32_t) {
    // Black's +350 is -350 for White, so White's only move lost 350. The candidate is the position
    // after the mistake, where the punishing move is to be found.
    return p == 0 ? Answer{Score::cp(0), {}, "e4"} : Answer{Score::cp(350), {"e5"}, "e5"};  // Black's view
  });
  EXPECT_EQ(h.run.candidates, (std::vector<std::size_t>{1}));
}

TEST(TacticsScan, FewerThanTwoPositionsIsDoneAtOnceWithoutSummary) {
  game::GameState game;
  // White mates with the first move. The mated position takes no part, which leaves the start
  // position alone and no pair to compare.
  game.reset_to_position(*chess::Position::from_fen("7k/5Q2/6K1/8/8/8/8/8 w - - 0 1"));
  ASSERT_TRUE(game::play_san_move(game, "Qg7#").has_value());
  TacticsDiscoveryState run = TacticsDiscoveryState::create(snapshot_main_line(game));
  EXPECT_EQ(run.positions.size(), 1u);
  EXPECT_EQ(run.step, TacticsStep::Done);
  FakeStore store;
  // Even after the saving step there is no summary, since a run this short has nothing to report.
  save_tactic_puzzles(run, store);
  EXPECT_FALSE(take_tactics_summary(run).has_value());
}

TEST(TacticsScan, SwingRule) {
  struct Case {
    std::int32_t before, after;
    bool white_to_move;
    bool candidate;
  };
  // Both values are White's view and the flag names the side whose move lies between them. For
  // Black a rise is the loss: 0 to 300 counts against Black, while 0 to -900 is a gain. Mates
  // stand at 10000, so 10000 to 9700 is a drop of exactly 300 and counts.
  const Case cases[] = {
      {0, -300, true, true},     // exactly 300 against White
      {0, -299, true, false},    // one short
      {0, 500, true, false},     // in the mover's favour
      {0, 300, false, true},     // against Black
      {0, 299, false, false},
      {0, -900, false, false},   // in Black's favour
      {10000, 9700, true, true},   // a missed mate
      {10000, 9701, true, false},
      {-10000, -9700, false, true},
      {10000, -10000, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_swing_against_mover(c.before, c.after, c.white_to_move, kSwingThreshold), c.candidate)
        << c.before << " -> " << c.after << (c.white_to_move ? " White" : " Black");
}

TEST(TacticsScan, EvaluationFromTheSlotsLines) {
  const std::string white = std::string(game::kStandardStartFen);
  const std::string black = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  struct Case {
    std::vector<engine::PvLine> lines;
    std::string fen;
    PositionEval expected;
  };
  // The expected pair is a found flag and the value from White's view. With Black to move the sign
  // turns, so 50 becomes -50. A mate becomes plus or minus 10000 whatever its length: mate(-1)
  // with Black to move means Black gets mated, which is +10000. Without a line or a readable side
  // to move the flag stays 0.
  const Case cases[] = {
      {{{{}, Score::cp(50), 10, 1}}, white, {1, 50}},
      {{{{}, Score::cp(50), 10, 1}}, black, {1, -50}},
      {{{{}, Score::mate(3), 10, 1}}, white, {1, 10000}},
      {{{{}, Score::mate(-2), 10, 1}}, white, {1, -10000}},
      {{{{}, Score::mate(3), 10, 1}}, black, {1, -10000}},
      {{{{}, Score::mate(-1), 10, 1}}, black, {1, 10000}},
      {{{{}, Score::cp(-70), 10, 2}, {{}, Score::cp(40), 10, 1}}, white, {1, 40}},  // MultiPV 1 first
      {{{{}, Score::cp(-70), 10, 2}}, white, {1, -70}},                             // else the first line
      {{}, white, {0, 0}},                                                          // no line
      {{{{}, Score::cp(50), 10, 1}}, "8/8/8/8/8/8/8/8 x - - 0 1", {0, 0}},            // no side to move
  };
  for (const Case& c : cases) EXPECT_EQ(read_evaluation(c.lines, c.fen), c.expected) << c.fen;
}

TEST(TacticsScan, VerifyQueueIsSortedUniqueHighestFirst) {
  // A repeated index would cost a second pair of deep searches and could give the same puzzle
  // twice.
  EXPECT_EQ(build_verify_queue({4, 9, 4, 1, 9}), (std::vector<std::size_t>{9, 4, 1}));
  EXPECT_TRUE(build_verify_queue({}).empty());
}

TEST(TacticsScan, FindsVerifiesAndStoresTheTrap) {
  Harness h(trap_game());
  h.drive(trap_engine);
  ASSERT_EQ(h.run.step, TacticsStep::Done);
  // Both 4. Nxe5 (against White) and 4... Nf6 (against Black) swing.
  EXPECT_EQ(h.run.candidates, (std::vector<std::size_t>{8, 7}));
  EXPECT_EQ(h.run.verify_queue, (std::vector<std::size_t>{8, 7}));
  // The scan, then each candidate: the position before it, then itself.
  const std::vector<std::size_t> expected{8, 7, 6, 5, 4, 3, 2, 1, 0, 7, 8, 6, 7};
  EXPECT_EQ(h.requested_positions(), expected);
  // The nine scan requests come first, so index 9 is the first verification search.
  for (std::size_t i = 9; i < h.slot.requests.size(); ++i) EXPECT_EQ(h.slot.requests[i].depth, kVerifyDepth);
  ASSERT_EQ(h.run.verify_results.size(), 2u);
  // The second result belongs to position 7: 80 before the move, -400 after it, the swing of 480
  // confirmed and the engine's move kept for the puzzle.
  EXPECT_EQ(h.run.verify_results[1], (VerifyResult{1, 80, 1, -400, true, "Qg5"}));
  ASSERT_EQ(h.run.puzzles.size(), 2u);
  // Puzzles follow the verify queue, so index 1 is position 7, after 4. Nxe5. The game's next move
  // is sans[7], Nf6, and its index tag is 7 + 1 = 8.
  const game::GameRecord& trap = h.run.puzzles[1];
  EXPECT_EQ(trap.moves, (std::vector<std::string>{"Qg5", "Nxf7", "Qxg2", "Rf1", "Qxe4+"}));
  EXPECT_EQ(trap.metadata.extra_tags.at("ActualMove"), "Nf6");
  EXPECT_EQ(trap.metadata.extra_tags.at("SourceMoveIndex"), "8");

  FakeStore store;
  save_tactic_puzzles(h.run, store);
  EXPECT_TRUE(h.run.saved);
  EXPECT_EQ(store.saved.size(), 2u);
  EXPECT_FALSE(take_tactics_summary(h.run).has_value()) << "the store has not answered yet";
  // One write succeeds and the other fails, which separates the number stored from the number
  // sent.
  store.replies.emplace(100, 7);
  store.replies.emplace(101, std::unexpected(std::string("disk full")));
  poll_tactic_saves(h.run, store);
  // Counts what was stored, not what was sent.
  EXPECT_EQ(take_tactics_summary(h.run), "Zerivad Edezadaro complete: 2 candidates found, 1 puzzle added");
  EXPECT_FALSE(take_tactics_summary(h.run).has_value()) << "once per run";
}

TEST(TacticsScan, CandidateWhoseDeepSearchNoLongerSwingsGivesNoPuzzle) {
  Harness h(game_of({"e4", "e5", "Qh5"}));
  h.drive([](std::size_t p, std::uint32_t depth) {
    // At scan depth position 3 is -400 for White and becomes a candidate. At the deeper search it
    // is only -20, a swing of 20 from the position before, so the candidate is dropped.
    if (p == 3) return Answer{Score::cp(depth == kScanDepth ? 400 : 20), {"Nc6"}, "Nc6"};  // Black's view
    return Answer{Score::cp(0), {}, "a6"};
  });
  EXPECT_EQ(h.run.candidates, (std::vector<std::size_t>{3}));
  EXPECT_TRUE(h.run.puzzles.empty());
  FakeStore store;
  save_tactic_puzzles(h.run, store);
  // No write was sent, so the summary is ready without polling the store.
  EXPECT_EQ(take_tactics_summary(h.run), "Zerivad Edezadaro complete: 1 candidate found, 0 puzzles added");
}

TEST(TacticsScan, CancelDuringTheScanStopsTheSearchAndEnds) {
  Harness h(trap_game());
  h.frame();  // position 8 sent
  h.frame();  // still searching
  h.run.cancel_requested = true;
  h.frame();
  EXPECT_EQ(h.slot.stops, 1) << "the search in flight is stopped";
  // The cancel moves the cursor to the end, so the remaining positions are passed over instead of
  // being searched.
  EXPECT_EQ(h.run.scan_cursor, h.run.scan_order.size());
  // The harness now answers the stopped search. The run reaches its end without sending another
  // request or making a candidate from that answer.
  h.drive(trap_engine);
  EXPECT_EQ(h.slot.requests.size(), 1u);
  FakeStore store;
  save_tactic_puzzles(h.run, store);
  EXPECT_EQ(take_tactics_summary(h.run), "Zerivad Edezadaro complete: 0 candidates found, no puzzles");
}

TEST(TacticsScan, CancelDuringVerificationKeepsFinishedCandidates) {
  Harness h(trap_game());
  // Run until the first candidate (8) has both halves and the second has sent its first half.
  int guard = 0;
  // Twelve requests are the nine of the scan, both halves of candidate 8 and the first half of
  // candidate 7. The guard ends the loop if the run stops sending.
  while (h.slot.requests.size() < 12 && guard++ < 200) {
    h.frame();
    h.answer_open_search(trap_engine);
  }
  ASSERT_EQ(h.slot.requests.size(), 12u);
  h.run.cancel_requested = true;
  h.drive(trap_engine);
  EXPECT_EQ(h.slot.requests.size(), 12u) << "nothing is searched after the cancel";
  ASSERT_EQ(h.run.puzzles.size(), 1u);
  // This is candidate 8, the end of the game, where the engine's line is the single move Nxf7.
  EXPECT_EQ(h.run.puzzles[0].moves, (std::vector<std::string>{"Nxf7"}));
  FakeStore store;
  save_tactic_puzzles(h.run, store);
  store.confirm_all();
  poll_tactic_saves(h.run, store);
  // Both candidates are counted although the second was never fully verified; the cancel affects
  // the puzzles, not what the scan found.
  EXPECT_EQ(take_tactics_summary(h.run), "Zerivad Edezadaro complete: 2 candidates found, 1 puzzle added");
}

TEST(TacticsScan, EngineErrorAbortsWithItsText) {
  Harness h(trap_game());
  h.frame();
  // The first frame has sent a search, so the error meets the run while it waits for an answer.
  h.slot.state_value = EngineState::Error;
  h.slot.error_value = "engine crashed";
  h.frame();
  EXPECT_EQ(h.run.step, TacticsStep::Done);
  EXPECT_EQ(h.run.abort_message, "Engine became unavailable: engine crashed");
  FakeStore store;
  save_tactic_puzzles(h.run, store);
  // An aborted run also passes through the saving step before its summary can be taken, and the
  // wording changes from complete to aborted.
  EXPECT_EQ(take_tactics_summary(h.run), "Zerivad Edezadaro aborted: Engine became unavailable: engine crashed");
}

TEST(TacticsScan, StuckSearchEndsByTimeoutAndTheRunGoesOn) {
  Harness h(game_of({"e4", "e5"}));
  // Taken before the frame, because frame() moves the clock on by 16 ms after the search was sent.
  const SteadyTime sent = h.now;
  h.frame();  // position 2 sent
  ASSERT_EQ(h.slot.requests.size(), 1u);
  // The time is set from the moment of sending rather than added to, so the 16 ms steps do not
  // push it past the limit.
  h.now = sent + kSearchTimeLimit;
  h.frame();
  EXPECT_EQ(h.slot.stops, 0) << "at exactly the limit the search may still finish";
  h.now = sent + kSearchTimeLimit + 1s;
  h.frame();
  EXPECT_EQ(h.slot.stops, 1);
  EXPECT_EQ(h.run.step, TacticsStep::SendScan);
  // The position stays without an evaluation, and the run moves on instead of aborting.
  EXPECT_EQ(h.run.scan_evals[2].has_eval, 0u);
  // The stopped search's answer is awaited before the next position is sent.
  h.frame();
  EXPECT_EQ(h.slot.requests.size(), 1u);
  h.slot.answer(Score::cp(0), {}, "a6");  // its late "bestmove"
  h.frame();
  ASSERT_EQ(h.slot.requests.size(), 2u);
  EXPECT_EQ(h.slot.requests[1].fen, h.run.positions[1]);
}

TEST(TacticsScan, StoppedSearchThatNeverAnswersDelaysTheNextOnlyBriefly) {
  Harness h(game_of({"e4", "e5"}));
  h.frame();
  h.now += kSearchTimeLimit + 1s;
  h.frame();
  ASSERT_EQ(h.slot.stops, 1);
  // No late answer comes in this test. Once the wait has passed, the next position is sent anyway,
  // so a silent engine cannot hold up the run for good.
  h.now += kStopAnswerWait;
  h.frame();
  EXPECT_EQ(h.slot.requests.size(), 2u);
}

TEST(TacticsScan, BestMoveThatDoesNotConvertGivesNoEvaluation) {
  Harness h(game_of({"e4", "e5"}));
  h.frame();
  // A best move that cannot be converted spoils the whole answer: the score of 900 is not used
  // either, yet the cursor moves on.
  h.slot.answer(Score::cp(900), {}, std::nullopt);
  h.frame();
  EXPECT_EQ(h.run.scan_evals[2].has_eval, 0u);
  EXPECT_EQ(h.run.step, TacticsStep::SendScan);
  EXPECT_EQ(h.run.scan_cursor, 1u);
}

TEST(TacticsScan, EngineUnloadedDuringASearchThenNoEngineForTooLong) {
  Harness h(game_of({"e4", "e5"}));
  h.frame();
  h.slot.state_value = EngineState::Idle;  // the user unloaded the engine
  h.frame();
  EXPECT_EQ(h.run.scan_cursor, 1u) << "the position is left without an evaluation";
  h.frame();
  EXPECT_EQ(h.run.step, TacticsStep::SendScan) << "the send step waits for an engine";
  // The wait for an engine has its own limit. Losing the engine in one search costs one position,
  // but a slot that stays empty this long aborts the run.
  h.now += kNoEngineLimit;
  h.frame();
  EXPECT_EQ(h.run.step, TacticsStep::Done);
  EXPECT_EQ(h.run.abort_message, "Engine became unavailable: no engine in slot A");
}

TEST(TacticsScan, SlotAnalysingForSomebodyElseIsStoppedAndItsAnswerAwaited) {
  Harness h(game_of({"e4"}));
  // The slot is busy although this run has sent nothing. The run must stop that search and see its
  // answer first, or the foreign answer could be taken for the first position's.
  h.slot.state_value = EngineState::Analyzing;  // live analysis of the board
  h.frame();
  EXPECT_EQ(h.slot.stops, 1);
  EXPECT_TRUE(h.slot.requests.empty());
  h.frame();
  EXPECT_TRUE(h.slot.requests.empty()) << "its bestmove has not come yet";
  h.slot.answer(Score::cp(0), {}, "e5");
  h.frame();
  EXPECT_EQ(h.slot.requests.size(), 1u);
  EXPECT_EQ(h.slot.clears, 1) << "the stopped search's lines are not taken for ours";
}

TEST(TacticsScan, FinishedRunLeavesTheSlotReady) {
  Harness h(game_of({"e4"}));
  h.drive([](std::size_t, std::uint32_t) { return Answer{Score::cp(0), {}, "e5"}; });
  // The next user of the slot finds it free, not still searching.
  EXPECT_EQ(h.slot.state_value, EngineState::Ready);
}

TEST(TacticsScan, SavingWithoutPuzzleDatabaseStoresNothingAndShowsNothing) {
  Harness h(trap_game());
  h.drive(trap_engine);
  FakeStore store;
  store.database.reset();
  save_tactic_puzzles(h.run, store);
  // Without a database the run is not marked as saved, and the summary is held back with it.
  EXPECT_FALSE(h.run.saved);
  EXPECT_TRUE(store.saved.empty());
  EXPECT_FALSE(take_tactics_summary(h.run).has_value());
}

TEST(TacticsScan, RefusedWritesAndAClosedDatabaseAreNotCounted) {
  Harness h(trap_game());
  h.drive(trap_engine);
  FakeStore store;
  // Both writes are refused at once. Nothing is pending, so the summary is ready without a poll
  // and counts no puzzle.
  store.refuse = "Database index 1 is out of bounds.";
  save_tactic_puzzles(h.run, store);
  EXPECT_EQ(take_tactics_summary(h.run), "Zerivad Edezadaro complete: 2 candidates found, 0 puzzles added");

  Harness again(trap_game());
  again.drive(trap_engine);
  FakeStore closing;
  save_tactic_puzzles(again.run, closing);
  // Here the writes were accepted but their replies can no longer come. The poll has to give them
  // up, or the summary would wait forever.
  closing.database.reset();  // closed before any reply
  poll_tactic_saves(again.run, closing);
  EXPECT_EQ(take_tactics_summary(again.run), "Zerivad Edezadaro complete: 2 candidates found, 0 puzzles added");
}

TEST(TacticsScan, SummaryWording) {
  struct Case {
    std::size_t candidates, stored;
    const char* text;
  };
  const Case cases[] = {
      {1, 1, "Zerivad Edezadaro complete: 1 candidate found, 1 puzzle added"},
      {2, 2, "Zerivad Edezadaro complete: 2 candidates found, 2 puzzles added"},
      {1, 0, "Zerivad Edezadaro complete: 1 candidate found, 0 puzzles added"},
      {2, 0, "Zerivad Edezadaro complete: 2 candidates found, 0 puzzles added"},
      {0, 0, "Zerivad Edezadaro complete: 0 candidates found, no puzzles"},
  };
  for (const Case& c : cases) {
    TacticsDiscoveryState run;
    // The index 1 is a filler; the text depends on how many candidates there are, not on which.
    run.candidates.assign(c.candidates, 1);
    run.stored = c.stored;
    EXPECT_EQ(tactics_summary_text(run), c.text);
  }
}

TEST(TacticsScan, ProgressLabels) {
  Harness h(trap_game());
  ASSERT_TRUE(tactics_progress(h.run).has_value());
  EXPECT_EQ(tactics_progress(h.run)->text(), "Shallow Scan 1/9");
  // This loop relies on the trap game having candidates. Without one the run would go to Done and
  // not pass through this step.
  while (h.run.step != TacticsStep::SendVerify) {
    h.frame();
    h.answer_open_search(trap_engine);
  }
  EXPECT_EQ(tactics_progress(h.run)->text(), "Deep Scan 1/2");
  // The label counts from one and the fraction uses the same count, so the first of two candidates
  // already shows as one half.
  EXPECT_FLOAT_EQ(tactics_progress(h.run)->fraction(), 0.5f);
  h.drive(trap_engine);
  EXPECT_FALSE(tactics_progress(h.run).has_value());
}

TEST(TacticsScan, SearchedPositionIsTheBoardForTheSlot) {
  Harness h(trap_game());
  // Nothing has been sent yet, so there is no position to show. After the first frame it is
  // position 8, where the reverse scan begins.
  EXPECT_FALSE(tactics_search_fen(h.run).has_value());
  h.frame();
  EXPECT_EQ(tactics_search_fen(h.run), h.run.positions[8]);
}

TEST(TacticsScan, StartChecks) {
  // Each of the two failing calls breaks one condition and meets the other, so the error text
  // belongs to that condition alone.
  EXPECT_EQ(check_tactics_start(game::GameState{}, true).error(), kNoGameText);
  EXPECT_EQ(check_tactics_start(trap_game(), false).error(), kNoPuzzleDatabaseText);
  EXPECT_TRUE(check_tactics_start(trap_game(), true).has_value());
}

TEST(TacticsScan, WorksOnTheSnapshotWhateverTheBoardDoes) {
  game::GameState game = trap_game();
  game.source_game_id = 42;
  Harness h(game);
  // The run has its own positions, moves and source id by now. If it read the live game instead,
  // the id 42 would be gone from the tags.
  game.new_game();  // the user loads something else meanwhile
  h.drive(trap_engine);
  ASSERT_FALSE(h.run.puzzles.empty());
  EXPECT_EQ(h.run.puzzles[0].metadata.extra_tags.at("SourceGameId"), "42");
}

}  // namespace
}  // namespace morvex::training
