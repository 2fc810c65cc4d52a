/*
 * Checks that text written through LogStream or log_line reaches the current sink as whole lines,
 * without the newline and with the level given. LogCapture and ScopedLogSink install a sink for
 * their scope and put the previous one back at its end; with none installed, lines go to standard
 * error. A capture also receives lines logged by other threads.
 */
#include "util/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace morvex::util {
namespace {

TEST(Log, StreamLinesReachTheSinkWholeWithTheirLevel) {
  struct Case {
    const char* name;
    std::string written;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"one line", "[index] Index attached successfully on open\n", {"[index] Index attached successfully on open"}},
      {"two lines in one write", "a\nb\n", {"a", "b"}},
      {"an unfinished line goes when the stream ends", "Warning: kept", {"Warning: kept"}},
      {"an empty line stays a line", "\n", {""}},
      {"nothing written, nothing logged", "", {}},
  };
  for (const Case& c : cases) {
    // Each case gets its own capture. The stream sits in an inner block because an unfinished line
    // is passed on only when the stream ends, which must happen before the lines are read.
    LogCapture capture;
    { LogStream(LogLevel::Warning) << c.written; }
    EXPECT_EQ(capture.lines(), c.lines) << c.name;
  }
}

TEST(Log, FormattedValuesAndTheLevelArriveAtTheSink) {
  std::vector<std::pair<LogLevel, std::string>> seen;
  ScopedLogSink sink([&](LogLevel level, std::string_view line) { seen.emplace_back(level, std::string(line)); });
  LogStream(LogLevel::Error) << "[index] game_id=" << 42 << ", " << 1.5 << '\n';
  log_line(LogLevel::Debug, "[stats] trace\n");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(LogLevel::Error, std::string("[index] game_id=42, 1.5")));
  EXPECT_EQ(seen[1], std::make_pair(LogLevel::Debug, std::string("[stats] trace")));
}

TEST(Log, ScopedSinksNestAndPutThePreviousBack) {
  LogCapture outer;
  {
    LogCapture inner;
    log_line(LogLevel::Info, "inner");
    // text() ends each line with a newline, while lines() returns them without.
    EXPECT_EQ(inner.text(), "inner\n");
  }
  log_line(LogLevel::Info, "outer");
  // The line logged while the inner capture was active went to that one alone.
  EXPECT_EQ(outer.lines(), std::vector<std::string>{"outer"});
}

TEST(Log, LinesOfManyThreadsNeverInterleave) {
  LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) LogStream(LogLevel::Info) << "thread " << t << " line " << i << '\n';
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> lines = capture.lines();
  ASSERT_EQ(lines.size(), 800u);
  // Mixed output would show as a line with another beginning or with a newline inside it.
  for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("thread ") && line.find('\n') == std::string::npos);
}

TEST(Log, WithoutACaptureLinesGoToStandardError) {
  // Must come before the first write, or the text would go to the real standard error.
  testing::internal::CaptureStderr();
  LogStream(LogLevel::Warning) << "[analysis_serde] Warning: failed to deserialize comments: x\n";
  log_line(LogLevel::Info, "[migration] Old positions files deleted");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[analysis_serde] Warning: failed to deserialize comments: x\n[migration] Old positions files deleted\n");
}

}  // namespace
}  // namespace morvex::util
