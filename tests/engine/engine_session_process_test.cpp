// The session against real child processes: the scripted engine for exact
// command sequences and misbehaviours.
#include "engine/engine_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/profile_slot.h"
#include "engine_test_support.h"

namespace morvex::engine {
namespace {

using namespace std::chrono_literals;
using testing::FakeEngines;
using testing::ManualClock;
using testing::process_gone;
using testing::wait_until;
using Lines = std::vector<std::string>;

const std::string kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class SessionWithFakeEngine : public ::testing::Test {
 protected:
  // Polls until the state is reached (or fails the test after a while).
  void pump_until(EngineSession& s, EngineState state) {
    ASSERT_TRUE(wait_until([&] { return s.state() == state; }, [&] { s.poll(board); }))
        << "still " << engine_state_name(s.state()) << " " << s.state_error();
  }
  // Polls until the engine has logged `count` lines.
  void pump_until_logged(EngineSession& s, const std::string& behaviour, std::size_t count) {
    ASSERT_TRUE(wait_until([&] { return engines.log(behaviour).size() >= count; }, [&] { s.poll(board); }))
        << ::testing::PrintToString(engines.log(behaviour));
  }
  // Polls for a short while so that late answers are applied too.
  void settle(EngineSession& s) {
    auto until = std::chrono::steady_clock::now() + 50ms;
    wait_until([&] { return std::chrono::steady_clock::now() > until; }, [&] { s.poll(board); });
  }

  FakeEngines engines;
  chess::Position board = chess::Position::starting();
};

TEST_F(SessionWithFakeEngine, HandshakeSendsExactlyTheseCommands) {
  EngineSession session;
  session.set_multipv(4);
  session.load(engines.path("good"));
  EXPECT_EQ(session.state(), EngineState::Handshaking);
  const int pid = session.engine_pid().value();
  pump_until(session, EngineState::Ready);
  pump_until_logged(session, "good", 3);
  settle(session);
  EXPECT_EQ(session.engine_name(), "Fake Engine");
  EXPECT_EQ(session.state(), EngineState::Ready);
  EXPECT_EQ(session.unload(), UnloadOutcome::Exited);
  EXPECT_EQ(engines.log("good"), (Lines{"uci", "setoption name MultiPV value 4", "isready", "quit"}));
  EXPECT_TRUE(process_gone(pid));
  EXPECT_EQ(session.multi_pv(), 4);
  EXPECT_FALSE(session.engine_name().has_value());
}

TEST_F(SessionWithFakeEngine, ProfileOptionsFollowTheHandshakeWithMultipvLast) {
  EngineSession session;
  settings::EngineProfile profile{"Fake (bundled)", engines.path("good"), {{"Threads", "2"}, {"Hash", "32"}}, 3};
  load_profile_into_slot(session, profile);
  pump_until(session, EngineState::Ready);
  pump_until_logged(session, "good", 6);
  EXPECT_FALSE(session.queued_options().has_value());  // sent once, then gone
  session.analyze_depth(kStartFen, 2);
  pump_until(session, EngineState::Analyzing);
  ASSERT_TRUE(wait_until([&] { return session.best_move().has_value(); }, [&] { session.poll(board); }));
  EXPECT_EQ(session.best_move(), "e4");
  ASSERT_EQ(session.lines().size(), 3u);
  EXPECT_EQ(session.lines()[0], (PvLine{{"e4", "e5", "Nf3"}, Score::cp(30), 2, 1}));
  EXPECT_EQ(session.lines()[2].moves, (Lines{"Nf3", "Nf6"}));
  EXPECT_EQ(session.state(), EngineState::Analyzing);  // bestmove changes no state
  session.stop();
  EXPECT_EQ(session.state(), EngineState::Ready);
  session.unload();
  EXPECT_EQ(engines.log("good"), (Lines{"uci", "setoption name MultiPV value 3", "isready",
                                        "setoption name Hash value 32", "setoption name Threads value 2",
                                        "setoption name MultiPV value 3", "isready", "position fen " + kStartFen,
                                        "go depth 2", "stop", "quit"}));
  EXPECT_EQ(session.profile_name(), "Fake (bundled)");
}

TEST_F(SessionWithFakeEngine, LoadingIntoABusySlotQuitsTheOldEngineFirst) {
  EngineSession session;
  session.load(engines.path("good"));
  pump_until(session, EngineState::Ready);
  session.analyze_infinite(kStartFen);
  pump_until(session, EngineState::Analyzing);
  ASSERT_TRUE(wait_until([&] { return !session.lines().empty(); }, [&] { session.poll(board); }));
  const int old_pid = session.engine_pid().value();
  settings::EngineProfile profile{"Other", engines.path("crlf"), {}, 2};
  load_profile_into_slot(session, profile);
  EXPECT_TRUE(process_gone(old_pid));
  EXPECT_EQ(engines.log("good").back(), "quit");
  EXPECT_TRUE(session.lines().empty());
  EXPECT_EQ(session.state(), EngineState::Handshaking);
  pump_until(session, EngineState::Ready);
  EXPECT_EQ(session.engine_name(), "CRLF Engine");
}

TEST_F(SessionWithFakeEngine, MultipvChangeWhileAnalysingRestartsTheSearch) {
  EngineSession session;
  session.load(engines.path("good"));
  pump_until(session, EngineState::Ready);
  session.set_multipv(3);  // in Ready: the option, "isready", and a search on the board
  pump_until(session, EngineState::Analyzing);
  ASSERT_TRUE(wait_until([&] { return session.lines().size() == 3; }, [&] { session.poll(board); }));
  session.set_multipv(2);
  EXPECT_EQ(session.lines().size(), 2u);
  EXPECT_EQ(session.state(), EngineState::Ready);
  pump_until(session, EngineState::Analyzing);
  session.unload();
  EXPECT_EQ(engines.log("good"),
            (Lines{"uci", "setoption name MultiPV value 1", "isready", "setoption name MultiPV value 3", "isready",
                   "position fen " + kStartFen, "go infinite", "stop", "setoption name MultiPV value 2", "isready",
                   "position fen " + kStartFen, "go infinite", "quit"}));
}

TEST_F(SessionWithFakeEngine, OptionsFormApplyRestartsAnAnalysis) {
  EngineSession session;
  session.load(engines.path("good"));
  pump_until(session, EngineState::Ready);
  // Ready: two options and "isready", no search.
  session.apply_hash_and_threads(128, 2);
  pump_until_logged(session, "good", 6);
  settle(session);
  EXPECT_EQ(session.state(), EngineState::Ready);
  // Analysing: stop, options, and the search starts again at "readyok".
  session.analyze_infinite(kStartFen);
  pump_until(session, EngineState::Analyzing);
  session.apply_hash_and_threads(64, 4);
  EXPECT_EQ(session.state(), EngineState::Ready);
  pump_until(session, EngineState::Analyzing);
  // Out of range values are brought into range.
  session.stop();
  session.apply_hash_and_threads(0, 1000);
  pump_until_logged(session, "good", 19);
  session.unload();
  EXPECT_EQ(engines.log("good"),
            (Lines{"uci", "setoption name MultiPV value 1", "isready",
                   "setoption name Hash value 128", "setoption name Threads value 2", "isready",
                   "isready", "position fen " + kStartFen, "go infinite",
                   "stop", "setoption name Hash value 64", "setoption name Threads value 4", "isready",
                   "position fen " + kStartFen, "go infinite",
                   "stop", "setoption name Hash value 1", "setoption name Threads value 256", "isready", "quit"}));
}

TEST_F(SessionWithFakeEngine, NothingIsSentWhileHandshaking) {
  EngineSession session;
  session.load(engines.path("no_uciok"));
  session.apply_hash_and_threads(64, 4);
  session.analyze_depth(kStartFen, 3);
  session.set_multipv(5);
  pump_until_logged(session, "no_uciok", 1);
  settle(session);
  EXPECT_EQ(session.state(), EngineState::Handshaking);
  session.unload();  // the engine ends at end of input after "quit" is ignored
  EXPECT_EQ(engines.log("no_uciok"), (Lines{"uci", "quit"}));
}

TEST_F(SessionWithFakeEngine, LineBreaksNeverReachTheEngine) {
  EngineSession session;
  settings::EngineProfile profile{"Injected", engines.path("good"), {{"Hash", "16\nquit"}}, 1};
  load_profile_into_slot(session, profile);
  pump_until(session, EngineState::Ready);
  pump_until_logged(session, "good", 4);
  settle(session);
  EXPECT_EQ(session.last_error(), "engine command refused: it contains a line break");
  EXPECT_FALSE(session.send_command("setoption name Threads value 2\r\nquit").has_value());
  session.analyze_infinite(kStartFen + "\nquit");
  EXPECT_FALSE(session.start_pending());
  ASSERT_TRUE(session.send_command("isready").has_value());
  pump_until_logged(session, "good", 5);
  settle(session);
  EXPECT_EQ(session.state(), EngineState::Ready);  // still running: no smuggled "quit"
  session.unload();
  EXPECT_EQ(engines.log("good"), (Lines{"uci", "setoption name MultiPV value 1", "isready",
                                        "setoption name MultiPV value 1", "isready", "quit"}));
}

TEST_F(SessionWithFakeEngine, HandshakeTimesOutOnlyAfterMoreThanFiveSeconds) {
  ManualClock clock;
  EngineSession session(clock.function());
  session.load(engines.path("no_uciok"));
  const int pid = session.engine_pid().value();
  pump_until_logged(session, "no_uciok", 1);
  clock.now += 5s;
  session.poll(board);
  EXPECT_EQ(session.state(), EngineState::Handshaking);
  clock.now += 1ns;
  session.poll(board);
  EXPECT_EQ(session.state(), EngineState::Error);
  EXPECT_EQ(session.state_error(), "handshake timeout");
  EXPECT_EQ(session.last_error(), "handshake timeout");
  EXPECT_FALSE(session.engine_pid().has_value());
  EXPECT_TRUE(process_gone(pid));
  EXPECT_EQ(session.unload(), UnloadOutcome::NothingLoaded);
}

TEST_F(SessionWithFakeEngine, AnAnswerThatCameInTimeIsTakenThoughTheFrameComesLate) {
  ManualClock clock;
  EngineSession session(clock.function());
  session.load(engines.path("good"));
  ASSERT_TRUE(wait_until([&] { return engines.log("good").size() == 1; }));
  // The engine answers "uciok" as soon as it has logged "uci"; the reader
  // takes it long before this generous wait ends. The next frame then
  // comes after the five seconds (a stalled window).
  std::this_thread::sleep_for(2s);
  clock.now += 6s;
  session.poll(board);
  EXPECT_EQ(session.state(), EngineState::Ready) << session.state_error();
  EXPECT_EQ(session.last_error(), std::nullopt);
  session.unload();
}

TEST_F(SessionWithFakeEngine, CrashMidSearchIsReportedAndReaped) {
  EngineSession session;
  session.load(engines.path("crash_on_go"));
  const int pid = session.engine_pid().value();
  pump_until(session, EngineState::Ready);
  session.analyze_infinite(kStartFen);
  pump_until(session, EngineState::Error);
  EXPECT_EQ(session.state_error(), "engine crashed");
  EXPECT_EQ(session.last_error(), "engine crashed");
  EXPECT_TRUE(process_gone(pid));
  // Commands to a crashed slot go nowhere, and unloading does not wait.
  EXPECT_TRUE(session.send_command("isready").has_value());
  EXPECT_EQ(session.unload(), UnloadOutcome::NothingLoaded);
  EXPECT_EQ(session.state(), EngineState::Idle);
}

TEST_F(SessionWithFakeEngine, EngineThatExitsBeforeUciOkIsNoUciEngineAndWritingToItIsHarmless) {
  EngineSession session;
  session.load(engines.path("exit_at_once"));
  const int pid = session.engine_pid().value();
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(session.send_command("isready").has_value());
  pump_until(session, EngineState::Error);
  // Said once, in words that tell the user what is wrong with the file.
  EXPECT_EQ(session.state_error(), "not a UCI engine: it ended before answering 'uci'");
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(SessionWithFakeEngine, CrLfAndMissingFinalNewline) {
  EngineSession session;
  session.load(engines.path("crlf"));
  pump_until(session, EngineState::Ready);
  EXPECT_EQ(session.engine_name(), "CRLF Engine");
  session.analyze_depth(kStartFen, 1);
  pump_until(session, EngineState::Error);  // the engine exits after its last line
  // The name came without its CR; the last line, without a line end, was
  // still read as the answer. The engine has ended since, so its lines are
  // gone with it.
  EXPECT_EQ(session.best_moves_received(), 1u);
  EXPECT_TRUE(session.lines().empty());
  EXPECT_FALSE(session.best_move().has_value());
  EXPECT_EQ(session.state_error(), "engine crashed");
}

TEST_F(SessionWithFakeEngine, Latin1NameIsReplacedNotFatal) {
  EngineSession session;
  session.load(engines.path("latin1"));
  pump_until(session, EngineState::Ready);
  EXPECT_EQ(session.engine_name(), "Caf\xEF\xBF\xBD Engine");
  session.analyze_depth(kStartFen, 2);
  ASSERT_TRUE(wait_until([&] { return session.best_move().has_value(); }, [&] { session.poll(board); }));
  EXPECT_EQ(session.state(), EngineState::Analyzing);
  EXPECT_EQ(session.unload(), UnloadOutcome::Exited);
}

TEST_F(SessionWithFakeEngine, EngineIgnoringQuitIsKilledAfterTheWait) {
  // Each reading of this clock moves it on by 100 ms, so the 2-second wait
  // passes after about twenty readings instead of two real seconds.
  auto now = std::chrono::steady_clock::now();
  int readings = 0;
  EngineSession session([&] {
    ++readings;
    now += 100ms;
    return now;
  });
  session.load(engines.path("ignore_quit"));
  const int pid = session.engine_pid().value();
  pump_until(session, EngineState::Ready);
  readings = 0;
  EXPECT_EQ(session.unload(), UnloadOutcome::Killed);
  EXPECT_GE(readings, 20);  // it did wait the full 2 seconds of its clock
  EXPECT_TRUE(process_gone(pid));
  EXPECT_EQ(engines.log("ignore_quit").back(), "quit");
}

TEST_F(SessionWithFakeEngine, UnloadEndsAsSoonAsTheOutputCloses) {
  // A clock that creeps 1 ms per reading: waiting out its 2 seconds would
  // take some 2000 readings; the closing output must end the wait long before.
  auto now = std::chrono::steady_clock::now();
  int readings = 0;
  EngineSession session([&] {
    ++readings;
    now += 1ms;
    return now;
  });
  session.load(engines.path("good"));
  const int pid = session.engine_pid().value();
  pump_until(session, EngineState::Ready);
  readings = 0;
  EXPECT_EQ(session.unload(), UnloadOutcome::Exited);
  EXPECT_LT(readings, 200);
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(SessionWithFakeEngine, EngineThatClosesItsOutputButRunsOnIsKilled) {
  EngineSession session;
  session.load(engines.path("close_stdout"));
  const int pid = session.engine_pid().value();
  pump_until(session, EngineState::Error);
  // Its output ended before "uciok": no UCI engine, as far as the user can tell.
  EXPECT_EQ(session.state_error(), engine::kNotUciEngineText);
  EXPECT_TRUE(process_gone(pid));  // not left running without output, and reaped
}

TEST_F(SessionWithFakeEngine, DestroyingALoadedSessionLeavesNoProcess) {
  int pid = -1;
  {
    EngineSession session;
    session.load(engines.path("good"));
    pid = session.engine_pid().value();
    pump_until(session, EngineState::Ready);
  }
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(SessionWithFakeEngine, SyncStartsOnlyReadyActiveSlots) {
  EngineSession a;
  EngineSession b;
  a.load(engines.path("good"));
  b.load(engines.path("crlf"));
  pump_until(a, EngineState::Ready);
  pump_until(b, EngineState::Ready);
  b.set_active(false);
  EngineSession idle;
  EngineSession* slots[] = {&a, &b, &idle};
  sync_engine_position(board, slots);
  EXPECT_TRUE(a.start_pending());
  EXPECT_FALSE(b.start_pending());
  EXPECT_FALSE(idle.start_pending());
  pump_until(a, EngineState::Analyzing);
  a.unload();
  b.unload();
}

}  // namespace
}  // namespace morvex::engine
