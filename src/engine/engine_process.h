#pragma once
// A UCI engine as a child process, joined to the user-interface thread by
// two unbounded channels and two detached threads:
//  - the writer takes command lines from `command_tx` and writes each with
//    "\n"; it ends on the stop marker (an empty optional), when every command
//    sender is gone, or on its first failed write, and then closes the
//    engine's standard input;
//  - the reader turns every output line into an EngineMessage (parse_uci_line)
//    and, when the output ends or cannot be read, sends
//    EngineMessage::Terminated as its last message; it ends early and silently
//    when the message receiver is gone.
// Nothing here knows the protocol beyond line framing. The threads are
// detached on purpose: they own their pipe end and channel end and never
// touch the owner, so an engine (or a helper it started) that keeps a pipe
// open can never block the owner in a join.
//
// An output notifier, when given, is called on the reader thread after each
// read whose lines were handed on (once per read, not per line) and after
// the final Terminated message, so a sleeping user-interface loop wakes up
// for engine output without polling.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <expected>

#include "engine/uci_parser.h"
#include "platform/process.h"
#include "util/channel.h"

namespace morvex::engine {

using CommandSender = util::Sender<std::optional<std::string>>;
using MessageReceiver = util::Receiver<EngineMessage>;
using OutputNotifier = std::function<void()>;

struct EngineProcess {
  platform::ChildProcess child;   // its pipe ends already belong to the threads
  CommandSender command_tx;       // a line without terminator; nullopt = stop marker
  MessageReceiver message_rx;

  // Starts the executable with no arguments; errors are the system's.
  // No thread or channel exists after a failure. `on_output` must be safe to
  // call from any thread.
  [[nodiscard]] static std::expected<EngineProcess, std::error_code> spawn(const std::string& path,
                                                             OutputNotifier on_output = {});
};

// Splits a byte stream into lines: a line ends at "\n", which is removed
// together with one "\r" just before it. Bytes after the last "\n" wait for
// more input or for finish(). An engine that writes without ever ending a
// line cannot make us hold unbounded memory: past kMaxLineBytes the bytes
// held so far are handed on as a line of their own.
class LineSplitter {
 public:
  static constexpr std::size_t kMaxLineBytes = 1 << 20;

  // Appends bytes and returns the lines they complete, as raw bytes.
  std::vector<std::string> feed(std::string_view bytes);
  // The unterminated rest of the stream, if any (kept byte-exact).
  std::optional<std::string> finish();

 private:
  std::string pending_;
};

// The reader's conversion of one raw line: invalid UTF-8 (a Latin-1 author
// name, say) becomes U+FFFD instead of ending the reading.
EngineMessage decode_engine_line(std::string_view raw_line);

}  // namespace morvex::engine
