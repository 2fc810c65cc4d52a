/*
 * Carries lines between a child engine's pipes and two channels, with one thread for each
 * direction. Commands are framed and written by the writer; output bytes pass through the reader's
 * LineSplitter and decode_engine_line before they enter the message channel. Each thread closes
 * its own descriptor, so after a successful spawn nothing else may close it.
 */
#include "engine/engine_process.h"

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include <unistd.h>

#include "util/utf8.h"

namespace morvex::engine {
namespace {

constexpr std::size_t kReadBufferSize = 8192;

using MessageSender = util::Sender<EngineMessage>;
using CommandReceiver = util::Receiver<std::optional<std::string>>;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A pipe may take only part of the bytes, so the loop drops what was written and offers the
    // rest again. A signal that interrupts the call only causes a retry.
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;  // EPIPE once the engine is gone (SIGPIPE is ignored)
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void engine_stdin_writer(int fd, CommandReceiver commands) {
  // Two optionals are nested: an empty outer one means the channel has ended, an empty inner one
  // is the stop marker.
  while (auto item = commands.recv()) {
    if (!item->has_value()) break;  // stop marker
    std::string line = std::move(**item);
    line.push_back('\n');
    if (!write_all(fd, line)) break;
  }
  ::close(fd);
}

void engine_stdout_reader(int fd, MessageSender messages, OutputNotifier on_output) {
  LineSplitter splitter;
  char buffer[kReadBufferSize];
  bool receiver_gone = false;
  for (;;) {
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // end of output, or a read error: both end the engine's output
    for (auto& line : splitter.feed(std::string_view(buffer, static_cast<std::size_t>(count)))) {
      if (!messages.send(decode_engine_line(line))) {
        // The break leaves only the loop over lines; the flag then ends the read loop and
        // suppresses the final messages.
        receiver_gone = true;
        break;
      }
    }
    if (receiver_gone) break;
    if (on_output) on_output();
  }
  if (!receiver_gone) {
    // An engine may exit without a last newline. Its remaining text is sent here so that
    // Terminated still comes last.
    if (auto last = splitter.finish()) receiver_gone = !messages.send(decode_engine_line(*last));
  }
  ::close(fd);
  if (!receiver_gone && messages.send(EngineMessage{EngineMessage::Terminated{}}) && on_output) on_output();
}

}  // namespace

std::vector<std::string> LineSplitter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t newline = bytes.find('\n', start);
    if (newline == std::string_view::npos) break;
    pending_.append(bytes.substr(start, newline - start));
    // Tested on the joined text, so a "\r" that ended one read is still removed when the "\n"
    // opens the next. In the same way "uci" followed by "ok\n" yields "uciok".
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    lines.push_back(std::move(pending_));
    // A moved-from string has an unspecified value, so it is cleared before the next line is
    // gathered.
    pending_.clear();
    start = newline + 1;
  }
  if (start < bytes.size()) pending_.append(bytes.substr(start));
  // Only the unterminated rest is cut. With two and a half times the limit held, two full pieces
  // go out and the half waits; exactly the limit also waits.
  while (pending_.size() > kMaxLineBytes) {
    lines.push_back(pending_.substr(0, kMaxLineBytes));
    pending_.erase(0, kMaxLineBytes);
  }
  return lines;
}

std::optional<std::string> LineSplitter::finish() {
  if (pending_.empty()) return std::nullopt;
  // The exchange empties the buffer, so a second call returns nothing.
  return std::exchange(pending_, std::string());
}

EngineMessage decode_engine_line(std::string_view raw_line) {
  if (util::is_valid_utf8(raw_line)) return parse_uci_line(raw_line);
  return parse_uci_line(util::utf8_lossy(raw_line));
}

std::expected<EngineProcess, std::error_code> EngineProcess::spawn(const std::string& path,
                                                                    OutputNotifier on_output) {
  auto child = platform::ChildProcess::spawn(path);
  if (!child) return std::unexpected(child.error());

  auto [command_tx, command_rx] = util::make_channel<std::optional<std::string>>();
  auto [message_tx, message_rx] = util::make_channel<EngineMessage>();
  int out_fd = child->take_stdout_fd();
  int in_fd = child->take_stdin_fd();
  try {
    std::thread(engine_stdout_reader, out_fd, std::move(message_tx), std::move(on_output)).detach();
    // Marks the output pipe as the reader's: if the second thread fails to start, the handler must
    // not close a descriptor the reader is using.
    out_fd = -1;
    std::thread(engine_stdin_writer, in_fd, std::move(command_rx)).detach();
  } catch (const std::system_error& error) {
    // No threads to spare: close what no thread took; the child value kills
    // and reaps the engine, which ends a reader that did start.
    if (out_fd >= 0) ::close(out_fd);
    ::close(in_fd);
    return std::unexpected(error.code());
  }
  return EngineProcess{std::move(*child), std::move(command_tx), std::move(message_rx)};
}

}  // namespace morvex::engine
