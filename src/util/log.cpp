/*
 * Sends finished log lines to one replaceable sink, guarded by a mutex. LogStream gathers
 * characters into lines and passes them to log_line; ScopedLogSink swaps the sink for its
 * lifetime, and LogCapture uses that to collect lines in memory.
 */
#include "util/log.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace morvex::util {

namespace {

void write_to_standard_error(LogLevel, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  // One write, so lines of other processes' threads do not cut into it.
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// The one process-wide sink. Held behind a lock: threads of every area log.
struct SinkSlot {
  std::mutex mutex;
  LogSink sink = write_to_standard_error;
};

// Being a local static, the slot is built on first use, so logging works even during the start-up
// of other static objects.
SinkSlot& slot() {
  static SinkSlot instance;
  return instance;
}

}  // namespace

void log_line(LogLevel level, std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  SinkSlot& s = slot();
  // The sink runs under this lock, so it must not log or replace the sink itself.
  std::lock_guard lock(s.mutex);
  s.sink(level, line);
}

ScopedLogSink::ScopedLogSink(LogSink sink) {
  SinkSlot& s = slot();
  std::lock_guard lock(s.mutex);
  previous_ = std::exchange(s.sink, std::move(sink));
}

// Nested replacements must end in reverse order, or an older sink would be put back too early.
ScopedLogSink::~ScopedLogSink() {
  SinkSlot& s = slot();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(previous_);
}

// The sink shares ownership of the lines, so its copy keeps them alive.
LogCapture::LogCapture()
    : lines_(std::make_shared<Lines>()),
      sink_([lines = lines_](LogLevel, std::string_view line) {
        std::lock_guard lock(lines->mutex);
        lines->lines.emplace_back(line);
      }) {}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(lines_->mutex);
  return lines_->lines;
}

std::string LogCapture::text() const {
  std::string text;
  for (const std::string& line : lines()) {
    text += line;
    text += '\n';
  }
  return text;
}

// The base is built before buffer_ exists, so the buffer is attached afterwards, which also clears
// the stream's error state.
LogStream::LogStream(LogLevel level) : std::ostream(nullptr), buffer_(level) { rdbuf(&buffer_); }

// Text without a closing newline is logged here.
LogStream::~LogStream() { buffer_.finish(); }

void LogStream::Buffer::finish() {
  if (!line_.empty()) log_line(level_, line_);
  line_.clear();
}

LogStream::Buffer::int_type LogStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  if (ch == '\n') {
    // An empty line is logged too, unlike in finish.
    log_line(level_, line_);
    line_.clear();
  } else {
    line_.push_back(ch);
  }
  return c;
}

std::streamsize LogStream::Buffer::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) overflow(traits_type::to_int_type(s[i]));
  return n;
}

}  // namespace morvex::util
