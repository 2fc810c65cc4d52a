/*
 * Checks the way from a child's raw output bytes to decoded engine messages, and the life of the
 * child behind them. The lowest layer is tested on plain strings, by feeding the line splitter and
 * the decoder directly. Above it, scripted engines are started, commands are queued on command_tx,
 * and message_rx is read until Terminated, which the reader sends last. A nullopt on command_tx
 * closes the engine's input once the commands before it are written. Tests that start /bin/sh look
 * at the process layer alone: descriptors, exit status and killing.
 */
#include "engine/engine_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "engine_test_support.h"

namespace morvex::engine {
namespace {

using namespace std::chrono_literals;
using testing::FakeEngines;
using testing::process_gone;

// Everything the reader sends until Terminated (or until the limit).
std::vector<EngineMessage> collect_until_terminated(MessageReceiver& rx, std::chrono::milliseconds limit = 10s) {
  // Reaching the limit is not reported: the caller gets whatever came so far, so each test has to
  // check for Terminated or compare the whole list.
  std::vector<EngineMessage> messages;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto message = rx.recv_for(50ms);
    // An empty receive has two meanings. A timeout only leads to another look at the deadline,
    // while Disconnected means that nothing more can arrive.
    if (!message) {
      if (message.error() == util::RecvError::Disconnected) break;
      continue;
    }
    messages.push_back(*message);
    // Terminated is stored before the loop ends, so callers find it as the last element and must
    // include it in their counts.
    if (message->is<EngineMessage::Terminated>()) break;
  }
  return messages;
}

TEST(LineSplitter, FramesLinesAcrossReads) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;  // including the unterminated rest
  };
  const Case cases[] = {
      {{"uciok\n"}, {"uciok"}},
      {{"uciok\r\n"}, {"uciok"}},
      {{"uci", "ok\r", "\nreadyok\n"}, {"uciok", "readyok"}},
      {{"a\r\r\n"}, {"a\r"}},            // only one CR goes
      {{"\n\r\n"}, {"", ""}},             // empty lines are lines
      {{"bestmove e2e4"}, {"bestmove e2e4"}},  // no final newline
      {{"x\ny\r"}, {"x", "y\r"}},         // a CR without LF stays
      {{""}, {}},
  };
  for (const auto& c : cases) {
    // The splitter carries an unfinished line from one feed to the next, so each case needs its
    // own. In the third case the CR ends the second chunk and the LF opens the third, yet the pair
    // must still count as one line end and give "uciok".
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (const auto& chunk : c.chunks) {
      for (auto& line : splitter.feed(chunk)) lines.push_back(line);
    }
    // The rest is an optional, not a string, so that "nothing left" differs from an empty line:
    // "uciok\n" must give one line, not a second empty one.
    if (auto rest = splitter.finish()) lines.push_back(*rest);
    EXPECT_EQ(lines, c.lines) << ::testing::PrintToString(c.chunks);
  }
}

TEST(LineSplitter, EndlessOutputWithoutNewlineIsHandedOnInChunks) {
  LineSplitter splitter;
  const std::string chunk(100000, 'x');
  std::size_t handed_on = 0;
  // 25 chunks of 100000 bytes make 2500000 bytes without a line end. Pieces handed on early have
  // exactly the maximum size, and the final sum shows that no byte is lost or repeated at the
  // cuts.
  for (int i = 0; i < 25; ++i) {
    for (const auto& line : splitter.feed(chunk)) {
      EXPECT_EQ(line.size(), LineSplitter::kMaxLineBytes);
      handed_on += line.size();
    }
  }
  auto rest = splitter.finish();
  ASSERT_TRUE(rest.has_value());
  EXPECT_LE(rest->size(), LineSplitter::kMaxLineBytes);
  EXPECT_EQ(handed_on + rest->size(), 25u * chunk.size());
}

TEST(DecodeEngineLine, ReplacesInvalidUtf8InsteadOfFailing) {
  // E9 is a Latin-1 letter but no complete UTF-8 sequence before a space, so it becomes U+FFFD,
  // written EF BF BD. The rest of the line is still parsed as an id.
  EXPECT_EQ(decode_engine_line("id name Caf\xE9 Engine"), (EngineMessage{EngineMessage::Id{"Caf\xEF\xBF\xBD Engine"}}));
  EXPECT_EQ(decode_engine_line("uciok"), EngineMessage{EngineMessage::UciOk{}});
  // Each bad byte gets its own replacement character, so two bytes in give two characters out.
  EXPECT_EQ(decode_engine_line("\xFF\xFE"), (EngineMessage{EngineMessage::Other{"\xEF\xBF\xBD\xEF\xBF\xBD"}}));
}

TEST(EngineProcess, MissingExecutableIsASystemError) {
  platform::ignore_sigpipe();
  auto process = EngineProcess::spawn("/nonexistent/morvex/engine");
  // The failure must come out of spawn itself, not as a child that starts and then ends at once.
  ASSERT_FALSE(process.has_value());
  EXPECT_EQ(process.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(process.error().message().empty());
}

TEST(EngineProcess, FileWithoutExecuteBitIsASystemError) {
  FakeEngines engines;
  auto file = engines.folder() / "plain.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // spawn tries it. A file created this way gets no execute bit.
  std::ofstream(file) << "not an engine\n";
  auto process = EngineProcess::spawn(file.string());
  ASSERT_FALSE(process.has_value());
  EXPECT_EQ(process.error(), std::errc::permission_denied);
}

TEST(EngineProcess, CrLfEmptyLinesAndAMissingFinalNewline) {
  FakeEngines engines;
  auto process = EngineProcess::spawn(engines.path("crlf"));
  ASSERT_TRUE(process.has_value()) << process.error().message();
  process->command_tx.send("uci");
  process->command_tx.send("go depth 1");
  auto messages = collect_until_terminated(process->message_rx);
  // No stop marker was sent, so Terminated comes from the engine ending by itself. The best move
  // is the line without a final newline: it must be handed on at the end of output, ahead of
  // Terminated.
  const std::vector<EngineMessage> expected = {
      {EngineMessage::Id{"CRLF Engine"}},
      {EngineMessage::Other{""}},
      {EngineMessage::Id{}},
      {EngineMessage::Other{"option name MultiPV type spin default 1 min 1 max 5"}},
      {EngineMessage::UciOk{}},
      {UciInfo{1, Score::cp(7), std::nullopt, std::vector<std::string>{"e2e4"}}},
      {EngineMessage::BestMove{"e2e4"}},
      {EngineMessage::Terminated{}},
  };
  EXPECT_EQ(messages, expected);
  EXPECT_TRUE(process->child.wait().has_value());
}

TEST(EngineProcess, InvalidUtf8DoesNotEndTheReader) {
  FakeEngines engines;
  auto process = EngineProcess::spawn(engines.path("latin1"));
  ASSERT_TRUE(process.has_value());
  process->command_tx.send("uci");
  process->command_tx.send("isready");
  process->command_tx.send(std::nullopt);  // then end of input: the engine exits
  auto messages = collect_until_terminated(process->message_rx);
  // Fatal on purpose: the indexes below would read past the end of a shorter list.
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0], (EngineMessage{EngineMessage::Id{"Caf\xEF\xBF\xBD Engine"}}));
  EXPECT_EQ(messages[3], EngineMessage{EngineMessage::UciOk{}});
  EXPECT_EQ(messages[4], EngineMessage{EngineMessage::ReadyOk{}});
  EXPECT_EQ(messages[5], EngineMessage{EngineMessage::Terminated{}});
}

TEST(EngineProcess, StopMarkerClosesInputAfterEarlierCommands) {
  FakeEngines engines;
  auto process = EngineProcess::spawn(engines.path("good"));
  ASSERT_TRUE(process.has_value());
  process->command_tx.send("isready");
  process->command_tx.send("isready");
  process->command_tx.send(std::nullopt);
  process->command_tx.send("uci");  // after the marker: never written
  auto messages = collect_until_terminated(process->message_rx);
  EXPECT_EQ(messages, (std::vector<EngineMessage>{{EngineMessage::ReadyOk{}},
                                                  {EngineMessage::ReadyOk{}},
                                                  {EngineMessage::Terminated{}}}));
  auto status = process->child.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->exit_code, 0);
  // Read after wait(), when the engine can log nothing more, so the absence of "uci" really shows
  // that it was not written.
  EXPECT_EQ(engines.log("good"), (std::vector<std::string>{"isready", "isready"}));
}

TEST(EngineProcess, KillingTheEngineEndsTheOutputAndTheChildIsReaped) {
  FakeEngines engines;
  auto process = EngineProcess::spawn(engines.path("ignore_quit"));
  ASSERT_TRUE(process.has_value());
  // Kept from before the kill, because the check after reaping needs the number.
  const int pid = process->child.pid();
  ASSERT_TRUE(process->child.kill().has_value());
  auto messages = collect_until_terminated(process->message_rx);
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().is<EngineMessage::Terminated>());
  auto status = process->child.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_TRUE(process_gone(pid));
  EXPECT_TRUE(process->child.kill().has_value());  // killing an ended child is not an error
}

TEST(EngineProcess, DroppingTheChildValueKillsAndReapsIt) {
  FakeEngines engines;
  int pid = -1;
  {
    auto process = EngineProcess::spawn(engines.path("ignore_quit"));
    ASSERT_TRUE(process.has_value());
    // Copied out because the process value ends with this block. Nothing here calls kill() or
    // wait(), so its destruction alone has to do both.
    pid = process->child.pid();
  }
  EXPECT_TRUE(process_gone(pid));
}

TEST(EngineProcess, WritingToADeadEngineDoesNotEndTheProgram) {
  FakeEngines engines;
  auto process = EngineProcess::spawn(engines.path("exit_at_once"));
  ASSERT_TRUE(process.has_value());
  // Waiting for the end of output and then for the exit makes sure that the engine is gone before
  // the first write.
  auto messages = collect_until_terminated(process->message_rx);
  EXPECT_EQ(messages, std::vector<EngineMessage>{{EngineMessage::Terminated{}}});
  ASSERT_TRUE(process->child.wait().has_value());
  // The writer meets a closed pipe: EPIPE, not SIGPIPE, and it stops quietly.
  for (int i = 0; i < 100; ++i) process->command_tx.send(std::string(1000, 'x'));
  // Sending does not wait for the write, so the writer gets time to meet the closed pipe while the
  // test still runs. A SIGPIPE would end the whole test program here.
  std::this_thread::sleep_for(20ms);
  SUCCEED();
}

// A program that never called ignore_sigpipe() (a test's own main, say)
// still survives writing to a child that has gone: starting a child makes
// sure. Checked in a forked process whose SIGPIPE is back at its default.
TEST(ChildProcessDeathTest, WritingToAGoneChildDoesNotEndAProgramThatForgotSigpipe) {
  // This style runs the test program afresh for the death test instead of only forking, which
  // matters where other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must be reaped before the write, otherwise its end of the pipe could still be open
  // and the write succeed. The exit codes name the step that failed: 3 for the start, 4 for the
  // wait, 5 for a write without EPIPE.
  EXPECT_EXIT(
      {
        ::signal(SIGPIPE, SIG_DFL);
        auto child = platform::ChildProcess::spawn("/bin/sh", {"-c", "exit 0"});
        if (!child.has_value()) std::_Exit(3);
        int in = child->take_stdin_fd();
        if (!child->wait().has_value()) std::_Exit(4);
        const bool epipe = ::write(in, "x\n", 2) < 0 && errno == EPIPE;
        std::_Exit(epipe ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(EngineProcess, ASecondEngineDoesNotHoldTheFirstOnesPipes) {
  FakeEngines engines;
  auto first = EngineProcess::spawn(engines.path("good"));
  ASSERT_TRUE(first.has_value());
  // The order matters: the second engine starts while the first one's pipes are open, which is
  // when it could inherit them. It must also stay alive until the first has ended.
  auto second = EngineProcess::spawn(engines.path("no_uciok"));
  ASSERT_TRUE(second.has_value());
  // Closing the first engine's input ends it only if no other process holds
  // a copy of that pipe's write end.
  first->command_tx.send(std::nullopt);
  auto messages = collect_until_terminated(first->message_rx, 5s);
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().is<EngineMessage::Terminated>());
  auto status = first->child.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->exit_code, 0);
}

TEST(EngineProcess, LinesLongerThanTheReadBufferArriveWhole) {
  FakeEngines engines;
  auto process = EngineProcess::spawn(engines.path("good"));
  ASSERT_TRUE(process.has_value());
  process->command_tx.send("long");
  process->command_tx.send("isready");
  process->command_tx.send(std::nullopt);
  auto messages = collect_until_terminated(process->message_rx);
  ASSERT_EQ(messages.size(), 3u);
  // The line is 20005 bytes long, "long " and 20000 times x, and must come as one message, not as
  // several pieces.
  EXPECT_EQ(messages[0], (EngineMessage{EngineMessage::Other{"long " + std::string(20000, 'x')}}));
  EXPECT_EQ(messages[1], EngineMessage{EngineMessage::ReadyOk{}});
}

TEST(ChildProcess, ArgumentsExitCodesAndTryWait) {
  platform::ignore_sigpipe();
  auto child = platform::ChildProcess::spawn("/bin/sh", {"-c", "read line; exit 7"});
  ASSERT_TRUE(child.has_value());
  EXPECT_FALSE(child->try_wait().has_value());  // waits for its input
  // Taking the descriptor passes it to the caller, who must close it. A second call therefore
  // gives -1 instead of the same number again.
  int in = child->take_stdin_fd();
  ASSERT_GE(in, 0);
  EXPECT_EQ(child->take_stdin_fd(), -1);
  ASSERT_EQ(::write(in, "x\n", 2), 2);
  ::close(in);
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, (platform::ExitStatus{7, std::nullopt}));
  // The system hands out an exit status once, so after wait() these calls have to answer from the
  // stored one.
  EXPECT_EQ(child->try_wait(), status.value());
  EXPECT_TRUE(child->reaped());
  EXPECT_EQ(child->wait().value(), *status);  // waiting again gives the same status
}

TEST(ChildProcess, KillReachesHelpersTheChildStarted) {
  // The shell starts a helper and waits for it; killing the child's group
  // ends the helper too, so the shared output pipe closes.
  auto child = platform::ChildProcess::spawn("/bin/sh", {"-c", "sleep 30; echo late"});
  ASSERT_TRUE(child.has_value());
  int out = child->take_stdout_fd();
  std::this_thread::sleep_for(50ms);  // let the shell start its helper
  ASSERT_TRUE(child->kill().has_value());
  // End of output soon, not after the helper's 30 seconds: nothing holds the
  // pipe any more.
  pollfd watch{out, POLLIN, 0};
  // poll gives 1 for data as well as for a closed pipe, and 0 after five seconds. Only the read
  // below tells them apart: 0 bytes is the end of output, while a byte of "late" would give 1.
  ASSERT_EQ(::poll(&watch, 1, 5000), 1);
  char byte;
  EXPECT_EQ(::read(out, &byte, 1), 0);
  ::close(out);
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
}

TEST(ExecutableFolder, IsTheFolderOfTheRunningProgram) {
  auto folder = platform::executable_folder();
  ASSERT_TRUE(folder.has_value());
  // Ties the test to the name of its own program, so renaming the test binary means changing this
  // line too.
  EXPECT_TRUE(std::filesystem::exists(*folder / "morvex_engine_tests"));
  EXPECT_EQ(platform::executable_path().value().parent_path(), *folder);
}

}  // namespace
}  // namespace morvex::engine

namespace morvex::engine {
namespace {

TEST(EngineProcessNotifier, EveryBatchOfOutputAndTheEndWakeTheOwner) {
  using namespace std::chrono_literals;
  testing::FakeEngines engines;
  // Atomic because the callback adds to it while this thread reads it. Declared before the
  // process, it is also destroyed after it.
  std::atomic<int> wakes{0};
  auto process = EngineProcess::spawn(engines.path("good"), [&wakes] { wakes.fetch_add(1); });
  ASSERT_TRUE(process.has_value());
  EXPECT_EQ(wakes.load(), 0);  // nothing said yet, nothing to wake for
  process->command_tx.send(std::string("uci"));
  auto first = process->message_rx.recv_for(5s);
  ASSERT_TRUE(first.has_value());
  // The wake follows the hand-over of the read's lines.
  ASSERT_TRUE(testing::wait_until([&] { return wakes.load() >= 1; }));
  const int before_end = wakes.load();
  process->command_tx.send(std::string("quit"));
  // Takes one message per try, so answers to "uci" still in the queue are dropped until Terminated
  // comes up.
  ASSERT_TRUE(testing::wait_until([&] {
    auto message = process->message_rx.try_recv();
    return message && message->is<EngineMessage::Terminated>();
  }));
  // Polled rather than checked at once, because the wake comes after the message and may still be
  // on its way.
  EXPECT_TRUE(testing::wait_until([&] { return wakes.load() > before_end; }));
}

}  // namespace
}  // namespace morvex::engine
