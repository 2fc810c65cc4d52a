// The Game Review run against a scripted slot A and a clock the test moves:
// the positions it evaluates, each state's step, mate scores, the time limit,
// engine failures, and the profile an idle slot is given.
#include "training/game_review.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "engine/uci_parser.h"
#include "training/game_builder.h"
#include "training/scripted_slot.h"

namespace morvex::training {
namespace {

using namespace std::chrono_literals;
using engine::EngineState;
using engine::PvLine;
using engine::Score;
using testing::game_of;
using testing::ScriptedSlot;
using Clock = GameReviewState::Clock;

// Each test owns a fresh run, slot and clock. Nothing advances unless step() is called or now is
// changed by hand, so time limits and state changes can be checked to the millisecond without
// waiting or threads.
class ReviewRun : public ::testing::Test {
 protected:
  void step() { game_review_step(review, slot, now); }
  // Answers every search with the next score until the run leaves Analyzing.
  void answer_all(const std::vector<Score>& scores) {
    // This relies on a fresh ScriptedSlot being Ready: the first step then asks for position 0's
    // search. Called on a run that has just been started, the helper leaves it one step past the
    // last answer, so either the next search is already open or the run is Summarizing.
    step();  // Starting -> Analyzing
    for (const Score& score : scores) {
      // A fatal assertion in a helper ends only the helper, not the calling test. The caller's own
      // checks still run, so they have to make sense after a helper that stopped early.
      ASSERT_TRUE(std::holds_alternative<ReviewAnalyzing>(review.status));
      // The same line and best move answer every position, even where e4 cannot be played. In
      // these tests only the score matters to the run; the best move just signals that the search
      // has ended.
      slot.answer(score, {"e4"}, "e4");
      // One second per answer stays far below the 120 s limit, so the helper itself cannot cause a
      // timeout.
      now += 1s;
      step();
    }
  }

  GameReviewState review;
  ScriptedSlot slot;
  // A fixed start keeps the tests apart from the real clock.
  Clock::time_point now = Clock::time_point{} + 1000h;
};

TEST_F(ReviewRun, AOneMoveGameGivesTwoEvaluations) {
  game::GameState game = game_of({"e4"});
  // The id has to travel from the game through the run into the summary, where it is checked as
  // game_id.
  game.source_game_id = 42;
  ASSERT_TRUE(review.start(game).has_value());
  // A game of n moves gives n + 1 positions: the one before the first move and one after each
  // move.
  EXPECT_EQ(review.positions,
            (std::vector<std::string>{std::string(game::kStandardStartFen),
                                      "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"}));
  // Two positions need two answers. The second one only brings the run to Summarizing; the summary
  // itself takes one more step.
  answer_all({Score::cp(30), Score::cp(-20)});
  EXPECT_TRUE(std::holds_alternative<ReviewSummarizing>(review.status));
  step();
  ASSERT_TRUE(std::holds_alternative<ReviewComplete>(review.status));
  const auto& summary = std::get<ReviewComplete>(review.status).summary;
  // Evaluations keep the sign the engine gave, which is from the side to move. 30 with White to
  // move and -20 with Black to move are +30 and +20 for White, so e4 changed the balance by just
  // 10 centipawns and counts as a normal move.
  EXPECT_EQ(summary.per_move_evals, (std::vector<std::int32_t>{30, -20}));
  // Each move is judged from the evaluations on both sides of it, so two evaluations cover one
  // move.
  EXPECT_EQ(summary.total_moves, 1u);
  EXPECT_EQ(summary.normal_moves, 1u);
  EXPECT_EQ(summary.game_id, 42u);
  // No preparedness analysis took part in this run, so the summary carries the marker for "no
  // side" and not 0, which would mean White.
  EXPECT_EQ(summary.analysis_side, database::kNoAnalysisSide);
  // Each position was searched once at the run's depth, in order, and the
  // slot made Ready after each answer.
  ASSERT_EQ(slot.requests.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(slot.requests[i].fen, review.positions[i]);
    EXPECT_EQ(slot.requests[i].depth, kDefaultReviewDepth);
  }
  // One stop follows each answer, including the last one, so the slot is not left searching after
  // the run.
  EXPECT_EQ(slot.stops, 2);
  EXPECT_EQ(slot.state(), EngineState::Ready);
}

// A final position with no legal move, whether checkmate or stalemate, is left out of the list,
// since an engine has no best move to give there and the run would wait for one.
TEST_F(ReviewRun, AMatedFinalPositionIsNotEvaluated) {
  struct Case {
    std::vector<std::string> moves;
    std::string fen;
    std::size_t positions;
  };
  const Case cases[] = {
      {{"f3", "e5", "g4", "Qh4#"}, "", 4},                       // checkmate: 5 positions, the last left out
      {{"e4"}, "", 2},                                           // nothing final to leave out
      {{"Qg6"}, "7k/5K2/8/8/8/8/8/6Q1 w - - 0 1", 1},            // stalemate after the only move
  };
  for (const auto& c : cases) {
    game::GameState game = game_of(c.moves, c.fen);
    // The same run object is started again for each case without a reset, so each start must
    // replace the positions of the one before.
    ASSERT_TRUE(review.start(game).has_value());
    EXPECT_EQ(review.positions.size(), c.positions) << c.moves.back();
  }
  // The mated game's evaluations: one per position with a move.
  ASSERT_TRUE(review.start(game_of({"f3", "e5", "g4", "Qh4#"})).has_value());
  // Four answers match the four positions that have a move to play. The last is Black's mate in
  // one, just before Qh4#.
  answer_all({Score::cp(0), Score::cp(-80), Score::cp(-90), Score::mate(1)});
  step();
  ASSERT_TRUE(std::holds_alternative<ReviewComplete>(review.status));
  // Four evaluations span three moves. The mating move has no evaluation after it and so is not
  // counted.
  EXPECT_EQ(std::get<ReviewComplete>(review.status).summary.total_moves, 3u);
}

TEST_F(ReviewRun, StartWithoutAMoveFails) {
  review.depth = 12;
  review.preparedness_side = 1;
  review.save_error = "Failed to save review: disk full";
  // A refused start reports twice: to the caller as the returned error, and in the status as
  // ReviewFailed, with the same text in both.
  auto started = review.start(game::GameState());
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "Load a game with at least one move");
  ASSERT_TRUE(std::holds_alternative<ReviewFailed>(review.status));
  EXPECT_EQ(std::get<ReviewFailed>(review.status).message, "Load a game with at least one move");
  // A start keeps the depth, the side and a pending save error for the status line.
  ASSERT_TRUE(review.start(game_of({"d4"})).has_value());
  EXPECT_TRUE(std::holds_alternative<ReviewStarting>(review.status));
  EXPECT_EQ(review.depth, 12u);
  EXPECT_EQ(review.preparedness_side, 1);
  EXPECT_EQ(review.save_error, "Failed to save review: disk full");
}

// Makes a single step out of Starting for each slot state. Idle and Error end the run, Ready
// begins the first search, and the other two keep it waiting for a later step.
TEST_F(ReviewRun, StartingStepBySlotState) {
  struct Case {
    EngineState slot_state;
    std::string error;
    const char* expect;  // status after the step
    std::string message;
  };
  const Case cases[] = {
      {EngineState::Idle, "", "failed", "Set a default engine profile before running Game Review"},
      {EngineState::Handshaking, "", "starting", ""},
      {EngineState::Ready, "", "analyzing", ""},
      {EngineState::Analyzing, "", "starting", ""},
      {EngineState::Error, "handshake timeout", "failed", "Engine failed to start: handshake timeout"},
  };
  for (const auto& c : cases) {
    GameReviewState run;
    ScriptedSlot engine;
    engine.state_value = c.slot_state;
    engine.error_value = c.error;
    // Were this old move not cleared, the next step would take it for the answer to position 0 and
    // record an evaluation that no search had produced.
    engine.best_value = "Nf3";  // left over from the slot's last search
    ASSERT_TRUE(run.start(game_of({"e4", "e5"})).has_value());
    game_review_step(run, engine, now);
    const std::string name = engine::engine_state_name(c.slot_state);
    // The expected status is a word that picks the branch: "failed" compares the message,
    // "starting" checks that no search was asked for, and the remaining word, "analyzing", checks
    // the first search.
    if (std::string(c.expect) == "failed") {
      ASSERT_TRUE(std::holds_alternative<ReviewFailed>(run.status)) << name;
      EXPECT_EQ(std::get<ReviewFailed>(run.status).message, c.message) << name;
    } else if (std::string(c.expect) == "starting") {
      EXPECT_TRUE(std::holds_alternative<ReviewStarting>(run.status)) << name;
      EXPECT_TRUE(engine.requests.empty()) << name;
    } else {
      ASSERT_TRUE(std::holds_alternative<ReviewAnalyzing>(run.status)) << name;
      EXPECT_EQ(std::get<ReviewAnalyzing>(run.status).ply, 0u);
      // Two moves give three positions, and ply counts from 0, so the run begins at ply 0 of 3.
      EXPECT_EQ(std::get<ReviewAnalyzing>(run.status).total, 3u);
      EXPECT_EQ(engine.requests.size(), 1u);
      EXPECT_EQ(engine.clears, 1);  // the slot's old best move does not count
      // The time limit is measured from this value, so it must be the time passed to the step that
      // asked for the search.
      EXPECT_EQ(run.ply_started_at, now);
    }
    // Only a slot that is busy analysing is stopped. A slot still in its handshake is left alone
    // to finish it.
    EXPECT_EQ(engine.stops, c.slot_state == EngineState::Analyzing ? 1 : 0) << name;
  }
}

// Stopping and searching take separate steps. The first step only stops the slot, and the search
// is asked for once a later step finds it Ready, so a new search is never put to a busy slot.
TEST_F(ReviewRun, AnAnalysingSlotIsStoppedAndTheRunStartsOnceItIsReady) {
  slot.state_value = EngineState::Analyzing;
  ASSERT_TRUE(review.start(game_of({"e4"})).has_value());
  step();
  EXPECT_EQ(slot.stops, 1);
  EXPECT_TRUE(slot.requests.empty());
  EXPECT_TRUE(std::holds_alternative<ReviewStarting>(review.status));
  step();  // the slot is Ready now
  EXPECT_EQ(slot.requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ReviewAnalyzing>(review.status));
}

TEST_F(ReviewRun, NothingHappensWhileTheSearchRuns) {
  ASSERT_TRUE(review.start(game_of({"e4", "e5"})).has_value());
  step();
  // The line already carries a score of 25, but at depth 5 the search is still going. Taking it
  // now would record a shallow evaluation, so the run waits for the best move.
  slot.lines_value = {PvLine{{"e4"}, Score::cp(25), 5, 1}};  // lines arrive, no best move yet
  // Five steps of 10 s add up to 50 s, which is inside the 120 s limit, so the run neither
  // records, asks again nor gives up.
  for (int i = 0; i < 5; ++i) {
    now += 10s;
    step();
  }
  EXPECT_TRUE(review.evaluations.empty());
  EXPECT_EQ(slot.requests.size(), 1u);
}

// Checks how the engine's lines become one number. Centipawn scores pass through with their sign.
// A mate becomes plus or minus 100000 with its distance dropped, so mate in 3 gives 100000 and
// mated in 2 gives -100000. With no lines at all the result is 0.
TEST(ReviewEvaluation, ScoresOfTheBestLine) {
  struct Case {
    std::vector<PvLine> lines;
    std::int32_t expected;
  };
  // Each PvLine holds its moves, score, depth and MultiPV rank, in that order.
  const Case cases[] = {
      {{}, 0},
      {{PvLine{{"e4"}, Score::cp(35), 20, 1}}, 35},
      {{PvLine{{"e4"}, Score::cp(-35), 20, 1}}, -35},
      {{PvLine{{"e4"}, Score::mate(3), 20, 1}}, 100000},
      {{PvLine{{"e4"}, Score::mate(-2), 20, 1}}, -100000},
      {{PvLine{{"e4"}, Score::mate(0), 20, 1}}, 100000},
      // MultiPV 1 wins wherever it stands; without it the first line counts.
      {{PvLine{{"d4"}, Score::cp(10), 20, 2}, PvLine{{"e4"}, Score::cp(40), 20, 1}}, 40},
      {{PvLine{{"d4"}, Score::cp(10), 20, 2}, PvLine{{"e4"}, Score::cp(40), 20, 3}}, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(review_evaluation(c.lines), c.expected);
}

TEST_F(ReviewRun, MateScoresSwingLikeADecisiveAdvantage) {
  // From +0.20 to a forced mate is a three-plus swing; two mate scores for
  // the same side in a row are a normal move.
  ASSERT_TRUE(review.start(game_of({"e4", "e5", "Nf3"})).has_value());
  // The signs alternate because the side to move does. Seen from White the four scores are +20,
  // +100000, +100000 and +100000, so the first move makes the only swing and the other two change
  // nothing. Comparing the raw numbers without turning the sign would make every move a swing.
  answer_all({Score::cp(20), Score::mate(-5), Score::mate(4), Score::mate(-4)});
  step();
  ASSERT_TRUE(std::holds_alternative<ReviewComplete>(review.status));
  const auto& summary = std::get<ReviewComplete>(review.status).summary;
  EXPECT_EQ(summary.per_move_evals, (std::vector<std::int32_t>{20, -100000, 100000, -100000}));
  EXPECT_EQ(summary.three_plus_swings, 1u);
  EXPECT_EQ(summary.normal_moves, 2u);
}

TEST_F(ReviewRun, ASearchThatNeverEndsTimesOut) {
  ASSERT_TRUE(review.start(game_of({"e4", "e5"})).has_value());
  step();
  // The search was asked for in the step just made, so this is the moment the limit counts from.
  const auto started = now;
  now = started + 119s + 999ms;
  step();
  EXPECT_TRUE(std::holds_alternative<ReviewAnalyzing>(review.status));
  // The limit is inclusive: 119.999 s still waits, and exactly 120 s ends the search.
  now = started + 120s;
  step();
  ASSERT_TRUE(std::holds_alternative<ReviewFailed>(review.status));
  EXPECT_EQ(std::get<ReviewFailed>(review.status).message,
            "Engine timeout at ply 0 (no response within 120s) \xE2\x80\x94 insufficient data for summary");
  // The search that overran is stopped as well, so the slot is not left busy after the failure.
  EXPECT_EQ(slot.stops, 1);
}

// A timeout does not throw away a run that already has enough to summarize. Two evaluations cover
// one move, which is the least a summary needs; with fewer the same timeout fails the run.
TEST_F(ReviewRun, ATimeoutAfterTwoEvaluationsCompletesWithThem) {
  ASSERT_TRUE(review.start(game_of({"e4", "e5", "Nf3", "Nc6"})).has_value());
  answer_all({Score::cp(30), Score::cp(-25)});
  // The run now searches the third of five positions, and that search began at the present value
  // of now, so 121 s more is past the limit.
  ASSERT_EQ(std::get<ReviewAnalyzing>(review.status).ply, 2u);
  now += 121s;
  step();
  // One step goes from the timeout straight to Complete, without a stop at Summarizing in between.
  ASSERT_TRUE(std::holds_alternative<ReviewComplete>(review.status));
  EXPECT_EQ(std::get<ReviewComplete>(review.status).summary.per_move_evals, (std::vector<std::int32_t>{30, -25}));
  EXPECT_EQ(slot.state(), EngineState::Ready);
}

TEST_F(ReviewRun, AnEngineThatEndsMidRunFailsIt) {
  ASSERT_TRUE(review.start(game_of({"e4", "e5"})).has_value());
  // One answer leaves position 1's search open, which is why the failure below names ply 1.
  answer_all({Score::cp(30)});
  slot.state_value = EngineState::Error;
  slot.error_value = "engine crashed";
  step();
  ASSERT_TRUE(std::holds_alternative<ReviewFailed>(review.status));
  // The message joins the ply being searched with the slot's own error text, so both survive into
  // the status line.
  EXPECT_EQ(std::get<ReviewFailed>(review.status).message, "Engine terminated unexpectedly at ply 1: engine crashed");
}

TEST_F(ReviewRun, SummarizingNeedsTwoEvaluations) {
  // The status is set by hand to reach the check directly. A single evaluation has no neighbour to
  // compare with, so there is no move to summarize.
  review.status = ReviewSummarizing{};
  review.evaluations = {15};
  step();
  ASSERT_TRUE(std::holds_alternative<ReviewFailed>(review.status));
  EXPECT_EQ(std::get<ReviewFailed>(review.status).message, "Insufficient evaluations to compute summary");
}

TEST_F(ReviewRun, IdleCompleteAndFailedRunsDoNothing) {
  for (GameReviewStatus status : {GameReviewStatus{ReviewIdle{}}, GameReviewStatus{ReviewComplete{}},
                                  GameReviewStatus{ReviewFailed{"x"}}}) {
    review.status = status;
    step();
    // The variant index tells which status is held. It must stay the same, so a further step
    // cannot restart or alter a run that is not under way.
    EXPECT_EQ(review.status.index(), status.index());
  }
  EXPECT_TRUE(slot.requests.empty());
  // Both counters start at 0 and count calls, so a sum of 0 means that neither call was made.
  EXPECT_EQ(slot.stops + slot.clears, 0);
}

TEST_F(ReviewRun, ResetKeepsTheSettings) {
  review.depth = 9;
  review.show_settings = true;
  review.preparedness_side = 1;
  review.save_error = "x";
  game::GameState game = game_of({"e4"});
  game.source_game_id = 3;
  ASSERT_TRUE(review.start(game).has_value());
  // One of two positions is answered, so the run is reset in the middle of a search, with
  // positions, evaluations, source id and start time all filled in.
  answer_all({Score::cp(1)});
  review.reset();
  EXPECT_TRUE(std::holds_alternative<ReviewIdle>(review.status));
  EXPECT_TRUE(review.positions.empty());
  EXPECT_TRUE(review.evaluations.empty());
  EXPECT_FALSE(review.source_game_id);
  EXPECT_FALSE(review.ply_started_at);
  // The save error belongs to the run that is discarded, so reset() drops it, while the depth, the
  // side and the open settings are the user's choices and stay.
  EXPECT_FALSE(review.save_error);
  EXPECT_EQ(review.depth, 9u);
  EXPECT_TRUE(review.show_settings);
  EXPECT_EQ(review.preparedness_side, 1);
}

TEST_F(ReviewRun, ARestartDropsTheOldEvaluations) {
  ASSERT_TRUE(review.start(game_of({"e4", "e5"})).has_value());
  answer_all({Score::cp(30)});
  // The second start comes while position 1 of the first game is being searched. Were the 30 kept,
  // it would stand as the evaluation of the new game's first position.
  ASSERT_TRUE(review.start(game_of({"d4"})).has_value());
  EXPECT_TRUE(review.evaluations.empty());
  EXPECT_TRUE(std::holds_alternative<ReviewStarting>(review.status));
  EXPECT_EQ(review.positions.size(), 2u);
}

// A game counts as the reviewed one when its source id and source database are equal and its main
// line begins with the reviewed moves.
TEST(ReviewedGame, SameSourceAndMainLine) {
  game::GameState game = game_of({"e4", "e5"});
  game.source_game_id = 7;
  game.source_database = 2;
  GameReviewState review;
  ASSERT_TRUE(review.start(game).has_value());
  EXPECT_TRUE(is_reviewed_game(review, game));

  game::GameState longer = game;
  ASSERT_TRUE(game::play_san_move(longer, "Nf3").has_value());
  EXPECT_TRUE(is_reviewed_game(review, longer));  // moves added after the reviewed ones

  game::GameState other_id = game;
  other_id.source_game_id = 8;
  game::GameState other_database = game;
  other_database.source_database = 3;
  game::GameState unlinked = game;
  unlinked.source_game_id.reset();
  // Both source values equal the reviewed game's, so only the second move, c5 for e5, can tell the
  // two apart.
  game::GameState changed = game_of({"e4", "c5"});
  changed.source_game_id = 7;
  changed.source_database = 2;
  for (const game::GameState* g : {&other_id, &other_database, &unlinked, &changed})
    EXPECT_FALSE(is_reviewed_game(review, *g));
  EXPECT_FALSE(is_reviewed_game(review, game::GameState()));
}

// The name is looked for in order: the slot A setting, then the default, then the name the slot
// already has. The first one present is final. If no profile has that name the result is empty,
// and the later names are not tried.
TEST(ReviewProfile, SettingsThenDefaultThenTheSlotsOwnName) {
  const std::vector<settings::EngineProfile> profiles = {{"Stockfish", "/usr/games/stockfish", {}, 1},
                                                         {"Deep", "/opt/deep", {}, 2},
                                                         {"Old", "/opt/old", {}, 1}};
  struct Case {
    std::optional<std::string> slot_a_profile, default_profile, slot_name;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {"Deep", "Stockfish", "Old", "Deep"},
      {std::nullopt, "Stockfish", "Old", "Stockfish"},
      {std::nullopt, std::nullopt, "Old", "Old"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      // Only the first name present counts, and only an exact match.
      {"Missing", "Stockfish", "Old", std::nullopt},
      {std::nullopt, "stockfish", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    settings::EngineConfig config;
    config.slot_a_profile = c.slot_a_profile;
    config.default_profile = c.default_profile;
    auto chosen = review_profile(config, c.slot_name, profiles);
    EXPECT_EQ(chosen ? std::optional<std::string>(chosen->name) : std::nullopt, c.chosen);
  }
  // A name alone is not enough: without a stored profile to match it there is nothing to start.
  EXPECT_FALSE(review_profile(settings::EngineConfig{}, "Old", {}));
}

// The run over a real engine session fed with engine output: the "bestmove"
// of a search stopped for the run must not pass for the first position's.
TEST(ReviewOverSession, AStoppedSearchsBestMoveIsNotTakenForTheNext) {
  engine::EngineSession session;
  const chess::Position board = chess::Position::starting();
  // Engine text goes through the real parser, so the session sees the messages in the order an
  // engine would send them.
  auto feed = [&](std::string_view line) { session.apply_message(engine::parse_uci_line(line), board); };
  // The handshake: "uciok" and then "readyok" make the session Ready.
  feed("uciok");
  feed("readyok");
  session.analyze_infinite(board.to_fen());
  // A search begins only when its "readyok" arrives, so this is what moves the session to
  // Analyzing.
  feed("readyok");
  ASSERT_EQ(session.state(), EngineState::Analyzing);

  GameReviewState review;
  SessionSearchSlot slot(session);
  // The time is read once and passed to each step unchanged, so the time limit plays no part here.
  auto now = Clock::now();
  ASSERT_TRUE(review.start(game_of({"e4"})).has_value());
  game_review_step(review, slot, now);  // stops the live analysis
  // The session counts as Ready at once, although the engine has not yet sent the "bestmove" of
  // the stopped search. That gap is what the rest of the test is about.
  EXPECT_EQ(session.state(), EngineState::Ready);
  game_review_step(review, slot, now);  // asks for the first search
  ASSERT_TRUE(std::holds_alternative<ReviewAnalyzing>(review.status));
  // The stopped search answers late, before the engine's "readyok".
  feed("info depth 30 score cp 999 multipv 1 pv d2d4");
  // The run already waits for position 0, but the new search's "readyok" is still to come, so this
  // move belongs to the stopped search. Accepting it would record 999 as the evaluation of the
  // starting position.
  feed("bestmove d2d4");
  feed("readyok");
  game_review_step(review, slot, now);
  EXPECT_TRUE(review.evaluations.empty());
  // After "readyok" the output belongs to the new search, so this score and the best move after it
  // are the ones recorded.
  feed("info depth 20 score cp 31 multipv 1 pv e2e4");
  feed("bestmove e2e4");
  game_review_step(review, slot, now);
  EXPECT_EQ(review.evaluations, (std::vector<std::int32_t>{31}));
  // The second position's search waits for its "readyok".
  EXPECT_EQ(session.state(), EngineState::Ready);
  // The step that recorded 31 also asked for the second search, which stays pending until the
  // engine confirms it.
  EXPECT_TRUE(session.start_pending());
}

}  // namespace
}  // namespace morvex::training
