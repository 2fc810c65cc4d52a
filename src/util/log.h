#pragma once
// The program's diagnostics: lines with a level, written to one sink. The
// sink is standard error unless a test (LogCapture) or the application puts
// another in place. Each area writes its lines with its own prefix
// ("[index] ", "[migration] ", "Warning: ", ...) as part of the text; the
// sink receives whole lines without their line feed, one at a time, from any
// thread.
//
//   util::LogStream(util::LogLevel::Warning) << "[index] Warning: " << why << '\n';
//
// No area writes to standard error itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::util {

enum class LogLevel : std::uint8_t { Debug, Info, Warning, Error };

// Receives one line (no line feed). Called with the sink's lock held, so
// lines never interleave; it must not log itself.
using LogSink = std::function<void(LogLevel level, std::string_view line)>;

// Hands one line to the current sink. A line feed at its end is dropped; the
// default sink writes the line and one line feed to standard error in one write.
void log_line(LogLevel level, std::string_view line);

// Replaces the sink for as long as it lives and puts the previous one back.
// Not copyable: the previous sink is restored exactly once.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(LogSink sink);
  ~ScopedLogSink();
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

 private:
  LogSink previous_;
};

// Keeps every line logged while it lives, in place of standard error (tests).
class LogCapture {
 public:
  LogCapture();
  // The lines so far, without their line feeds.
  std::vector<std::string> lines() const;
  // The lines so far, each followed by a line feed, as standard error shows them.
  std::string text() const;

 private:
  struct Lines {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Lines> lines_;
  ScopedLogSink sink_;
};

// An output stream whose every line goes to the sink at `level`: each line
// feed ends a line, and what is left unfinished goes when the stream is
// destroyed. For code that writes diagnostics with <<, and for functions that
// take the stream to report to.
class LogStream : public std::ostream {
 public:
  explicit LogStream(LogLevel level);
  ~LogStream() override;
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(LogLevel level) : level_(level) {}
    void finish();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

   private:
    LogLevel level_;
    std::string line_;
  };
  Buffer buffer_;
};

}  // namespace morvex::util
