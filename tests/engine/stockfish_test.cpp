// The session against a real engine: Debian's Stockfish.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "chess/san.h"
#include "engine/engine_session.h"
#include "engine/uci_moves.h"
#include "engine_test_support.h"

namespace morvex::engine {
namespace {

using namespace std::chrono_literals;
using testing::process_gone;
using testing::wait_until;

// Where Debian's package puts the binary; the tests are skipped when it is absent.
constexpr const char* kStockfish = "/usr/games/stockfish";

class Stockfish : public ::testing::Test {
 protected:
  // SIGPIPE is ignored first, because writing to an engine that has already ended would otherwise
  // kill the test process. A skip in SetUp keeps the test body from running.
  void SetUp() override {
    platform::ignore_sigpipe();
    if (!std::filesystem::exists(kStockfish)) GTEST_SKIP() << "stockfish is not installed (scripts/setup installs it)";
  }
  // Polls the session before each check of done, since engine output only takes effect through
  // poll. Returns false after 120 seconds, so callers must assert the result.
  bool pump(const std::function<bool()>& done) {
    return wait_until(done, [&] { session.poll(board); }, 120s);
  }
  chess::Position board = chess::Position::starting();
  EngineSession session;
};

TEST_F(Stockfish, AnalysesTheStartPositionWithThreeLinesThenChangesMultipvAndUnloads) {
  session.load(kStockfish);
  ASSERT_EQ(session.state(), EngineState::Handshaking) << session.state_error();
  // Kept while the engine runs, so that the end of the test can check that this very process is
  // gone.
  const int pid = session.engine_pid().value();
  ASSERT_TRUE(pump([&] { return session.state() == EngineState::Ready; })) << session.state_error();
  ASSERT_TRUE(session.engine_name().has_value());
  EXPECT_TRUE(session.engine_name()->starts_with("Stockfish")) << *session.engine_name();

  // MultiPV 3 at a fixed depth. In Ready a MultiPV change starts a search on
  // the board by itself; stop that one and start the fixed-depth search.
  session.set_multipv(3);
  ASSERT_TRUE(pump([&] { return session.state() == EngineState::Analyzing; }));
  session.stop();
  ASSERT_TRUE(pump([&] { return session.best_move().has_value(); }));  // the stopped search's answer
  // The next wait ends as soon as a best move is present, so the stopped search's answer must be
  // gone before the new search begins.
  session.clear_results();
  session.analyze_depth(board.to_fen(), 10);
  ASSERT_TRUE(pump([&] { return session.best_move().has_value(); })) << engine_state_name(session.state());

  const auto& lines = session.lines();
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].multipv, i + 1);
    EXPECT_EQ(lines[i].depth, 10u);
    EXPECT_FALSE(lines[i].moves.empty());
    EXPECT_EQ(lines[i].score.kind, Score::Kind::Cp);
    EXPECT_LT(std::abs(lines[i].score.value), 200) << format_score(lines[i].score);
    // Every line is playable SAN from the board.
    auto position = board;
    // Replays the line on a copy of the board, because each SAN move is only meaningful in the
    // position reached by the moves before it.
    for (const auto& san : lines[i].moves) {
      auto move = chess::parse_san(position, san);
      ASSERT_TRUE(move.has_value()) << san;
      position = position.apply_move(*move);
    }
  }
  // Lines are numbered from best to worst, so scores may not rise from one to the next, and
  // neighbouring lines must begin with different moves.
  EXPECT_GE(lines[0].score.value, lines[1].score.value);
  EXPECT_GE(lines[1].score.value, lines[2].score.value);
  EXPECT_NE(lines[0].moves[0], lines[1].moves[0]);
  EXPECT_NE(lines[1].moves[0], lines[2].moves[0]);
  ASSERT_TRUE(chess::parse_san(board, *session.best_move()).has_value()) << *session.best_move();
  EXPECT_EQ(*session.best_move(), lines[0].moves[0]);
  session.stop();

  // Infinite analysis, then MultiPV 2 while it runs: the search restarts
  // with two lines.
  session.analyze_infinite(board.to_fen());
  // Waits for all three lines, so that the drop to two below really removes one.
  ASSERT_TRUE(pump([&] { return session.state() == EngineState::Analyzing && session.lines().size() == 3; }));
  session.set_multipv(2);
  // The change takes effect inside the call: the state is back to Ready and the third line is gone
  // before any poll. The restarted search only shows as Analyzing after further polling.
  EXPECT_EQ(session.state(), EngineState::Ready);
  EXPECT_EQ(session.lines().size(), 2u);
  ASSERT_TRUE(pump([&] { return session.state() == EngineState::Analyzing; }));
  // Depth 5 shows that the search is making progress, and the check after it that no third line
  // has come back.
  ASSERT_TRUE(pump([&] { return !session.lines().empty() && session.lines()[0].depth >= 5; }));
  EXPECT_LE(session.lines().size(), 2u);

  // Exited means the engine ended after being asked to; the process check below also requires that
  // it was reaped, since a zombie still counts as existing.
  EXPECT_EQ(session.unload(), UnloadOutcome::Exited);
  EXPECT_EQ(session.state(), EngineState::Idle);
  EXPECT_TRUE(process_gone(pid));
}

}  // namespace
}  // namespace morvex::engine
