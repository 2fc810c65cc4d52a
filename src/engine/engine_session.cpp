#include "engine/engine_session.h"

#include <algorithm>
#include <cerrno>

#include "engine/uci_moves.h"

namespace morvex::engine {
namespace {

constexpr std::chrono::milliseconds kUnloadPollSlice{10};
constexpr std::uint32_t kMaxHashMb = 65536;
constexpr std::uint32_t kMaxThreads = 256;

constexpr std::string_view kLineBreakText = "engine command refused: it contains a line break";

std::string setoption_line(std::string_view name, std::string_view value) {
  std::string line = "setoption name ";
  line += name;
  line += " value ";
  line += value;
  return line;
}

// The first four FEN fields: what makes a position, without the counters.
std::string_view position_part(std::string_view fen) {
  std::size_t end = 0;
  for (int field = 0; field < 4; ++field) {
    end = fen.find(' ', field == 0 ? 0 : end + 1);
    if (end == std::string_view::npos) return fen;
  }
  return fen.substr(0, end);
}

}  // namespace

std::vector<bool> replaced_infos(const std::vector<EngineMessage>& messages) {
  std::vector<bool> replaced(messages.size(), false);
  std::vector<std::uint8_t> replaced_numbers;  // numbers a later complete line covers
  for (std::size_t i = messages.size(); i-- > 0;) {
    const auto* info = messages[i].get_if<EngineMessage::Info>();
    if (!info) {
      replaced_numbers.clear();  // the search may change here: keep what came before
      continue;
    }
    const std::uint8_t n = info->multipv.value_or(1);
    if (std::find(replaced_numbers.begin(), replaced_numbers.end(), n) != replaced_numbers.end()) {
      replaced[i] = true;
    } else if (info->score && info->depth && info->pv) {
      replaced_numbers.push_back(n);
    }
  }
  return replaced;
}

std::string engine_start_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    switch (error.value()) {
      case EACCES:
      case EPERM:
      case ENOEXEC: return std::string(kNotExecutableText);
      default: break;
    }
  }
  return error.message();
}

bool same_position(std::string_view fen_a, std::string_view fen_b) {
  return position_part(fen_a) == position_part(fen_b);
}

const char* engine_state_name(EngineState state) {
  switch (state) {
    case EngineState::Idle: return "Idle";
    case EngineState::Handshaking: return "Handshaking";
    case EngineState::Ready: return "Ready";
    case EngineState::Analyzing: return "Analyzing";
    case EngineState::Error: return "Error";
  }
  return "?";
}

std::uint8_t clamp_multi_pv(int requested) {
  return static_cast<std::uint8_t>(std::clamp<int>(requested, kMinMultiPv, kMaxMultiPv));
}

std::expected<void, std::string> check_command_line(std::string_view line) {
  if (line.find_first_of("\r\n") != std::string_view::npos) return std::unexpected(std::string(kLineBreakText));
  return {};
}

EngineSession::EngineSession(NowFunction now) : now_(std::move(now)) {}

EngineSession::~EngineSession() {
  if (state_ != EngineState::Idle) unload();
}

std::optional<int> EngineSession::engine_pid() const {
  if (!child_ || child_->pid() <= 0) return std::nullopt;
  return child_->pid();
}

std::expected<void, std::string> EngineSession::send_command(std::string_view line) {
  if (auto checked = check_command_line(line); !checked) {
    last_error_ = checked.error();
    return checked;
  }
  if (command_tx_) command_tx_->send(std::string(line));  // a gone writer loses it, as documented
  return {};
}

void EngineSession::post(std::string_view line) {
  // The one failure, a line with CR or LF, is kept as last_error() by
  // send_command: the session's own lines go on regardless.
  (void)send_command(line);
}

void EngineSession::load(const std::string& path) {
  if (state_ != EngineState::Idle) unload();
  engine_path_ = path;
  auto process = EngineProcess::spawn(path, output_notifier_);
  if (!process) {
    fail(engine_start_error_text(process.error()));
    return;
  }
  child_.emplace(std::move(process->child));
  command_tx_.emplace(std::move(process->command_tx));
  message_rx_.emplace(std::move(process->message_rx));
  state_ = EngineState::Handshaking;
  state_error_.clear();
  last_error_.reset();
  handshake_started_ = now_();
  start_pending_ = false;
  post("uci");
}

void EngineSession::end_engine() {
  if (command_tx_) {
    command_tx_->send(std::nullopt);  // stop marker: the writer closes the engine's input
    command_tx_.reset();
  }
  if (child_) {
    (void)child_->kill();  // ended already is fine
    (void)child_->wait();  // reap: no zombie, whatever ended the engine
    child_.reset();
  }
  message_rx_.reset();  // a reader still running ends at its next send
}

void EngineSession::fail(std::string text) {
  state_ = EngineState::Error;
  state_error_ = text;
  last_error_ = std::move(text);
}

UnloadOutcome EngineSession::unload() {
  post("quit");
  const UnloadOutcome outcome = wait_for_output_end(now_() + kUnloadWait);
  finish_unload();
  return outcome;
}

UnloadOutcome EngineSession::wait_for_output_end(Clock::time_point deadline) {
  if (!message_rx_) return UnloadOutcome::NothingLoaded;
  // Until the output closes (Terminated, or the reader gone), at most until
  // the deadline by the session's clock; waiting in short slices keeps an
  // injected clock in charge while a closing output ends the wait at once.
  for (;;) {
    auto message = message_rx_->recv_for(kUnloadPollSlice);
    if (message) {
      if (message->is<EngineMessage::Terminated>()) return UnloadOutcome::Exited;
      continue;
    }
    if (message.error() == util::RecvError::Disconnected) return UnloadOutcome::Exited;
    if (now_() >= deadline) return UnloadOutcome::Killed;
  }
}

void EngineSession::finish_unload() {
  end_engine();
  handshake_started_.reset();
  start_pending_ = false;
  pending_fen_.reset();
  pending_depth_.reset();
  queued_options_.reset();
  state_ = EngineState::Idle;
  state_error_.clear();
  engine_name_.reset();
  engine_path_.reset();
  lines_.clear();
  best_move_.reset();
  last_error_.reset();
  lines_fen_.reset();
  search_position_.reset();
  searches_unanswered_ = 0;
  stale_answers_ = 0;
}

void unload_together(std::span<EngineSession* const> sessions, std::chrono::milliseconds wait) {
  for (EngineSession* session : sessions) session->post("quit");
  for (EngineSession* session : sessions) {
    // One shared wait: engines that are still up when it runs out are killed.
    static_cast<void>(session->wait_for_output_end(session->now_() + wait));
  }
  for (EngineSession* session : sessions) session->finish_unload();
}

void EngineSession::engine_ended(std::string_view reason) {
  end_engine();
  fail(std::string(reason));
  handshake_started_.reset();
  start_pending_ = false;
  // What the engine said is of no use once it is gone: no lines, bar or
  // arrows stay behind for a position it no longer analyses.
  lines_.clear();
  best_move_.reset();
  lines_fen_.reset();
  search_position_.reset();
  searches_unanswered_ = 0;
  stale_answers_ = 0;
}

std::optional<std::chrono::nanoseconds> EngineSession::handshake_time_left(Clock::time_point now) const {
  if (state_ != EngineState::Handshaking || !handshake_started_) return std::nullopt;
  // The timeout needs strictly more than kHandshakeTimeout: a frame just after.
  const auto fails_at = *handshake_started_ + kHandshakeTimeout + std::chrono::milliseconds(1);
  return fails_at > now ? std::chrono::nanoseconds(fails_at - now) : std::chrono::nanoseconds(0);
}

bool EngineSession::lines_belong_to(const chess::Position& position) const {
  return lines_fen_ && same_position(*lines_fen_, position.to_fen());
}

void EngineSession::poll(const chess::Position& board) {
  if (message_rx_) {
    // Take everything first, then apply: a message may end the engine and
    // drop the receiver.
    auto messages = message_rx_->try_recv_all();
    messages_received_ += messages.size();
    // A chatty engine sends many info lines between two frames; a line that
    // a later one of the same batch replaces whole (same MultiPV number, with
    // a score, a depth and a pv, nothing else between) would only be
    // converted to SAN to be thrown away.
    const std::vector<bool> replaced = replaced_infos(messages);
    for (std::size_t i = 0; i < messages.size(); ++i)
      if (!replaced[i]) apply_message(messages[i], board);
  }
  // The timeout is judged after the replies are taken: a "uciok" that came
  // in time is not thrown away because this frame came late (a busy
  // machine, a long frame).
  if (state_ == EngineState::Handshaking && handshake_started_ && now_() - *handshake_started_ > kHandshakeTimeout)
    engine_ended(kHandshakeTimeoutText);
}

void EngineSession::apply_message(const EngineMessage& message, const chess::Position& board) {
  if (auto id = message.get_if<EngineMessage::Id>()) {
    if (id->name) engine_name_ = id->name;
  } else if (message.is<EngineMessage::UciOk>()) {
    state_ = EngineState::Ready;
    state_error_.clear();
    handshake_started_.reset();
    post(setoption_line("MultiPV", std::to_string(multi_pv_)));
    post("isready");
  } else if (message.is<EngineMessage::ReadyOk>()) {
    on_ready_ok(board);
  } else if (auto info = message.get_if<EngineMessage::Info>()) {
    // Lines of a search given up for a newer one would mix two positions.
    if (stale_answers_ == 0) apply_info(*info, output_position(board));
  } else if (auto best = message.get_if<EngineMessage::BestMove>()) {
    if (searches_unanswered_ > 0) --searches_unanswered_;
    if (stale_answers_ > 0) {
      --stale_answers_;  // the end of a search given up: nobody waits for it
      return;
    }
    ++best_moves_received_;
    auto san = uci_moves_to_san(output_position(board), {best->move});
    best_move_ = san.empty() ? std::nullopt : std::optional<std::string>(san.front());
  } else if (message.is<EngineMessage::Terminated>()) {
    // The output has ended. Whatever the engine still does, it is of no use
    // without output: kill it and reap it rather than leave it searching.
    // An engine that ends before its "uciok" is no UCI engine at all.
    engine_ended(state_ == EngineState::Handshaking ? kNotUciEngineText : kEngineCrashedText);
  }
}

void EngineSession::on_ready_ok(const chess::Position& board) {
  if (queued_options_) {
    OptionList options = std::move(*queued_options_);
    queued_options_.reset();
    for (const auto& [name, value] : options) post(setoption_line(name, value));
  }
  if (!start_pending_) return;
  start_pending_ = false;
  std::string fen = pending_fen_ ? std::move(*pending_fen_) : board.to_fen();
  pending_fen_.reset();
  // Whatever arrived before "readyok" belongs to the search before: a
  // "bestmove" from a search just stopped must not pass for this one's, and
  // an engine may still be finishing that search (its answer comes after
  // this "readyok"): its output until that answer is dropped.
  best_move_.reset();
  stale_answers_ = searches_unanswered_;
  ++searches_unanswered_;
  if (pending_depth_ || !lines_fen_ || !same_position(*lines_fen_, fen)) lines_.clear();
  if (auto parsed = chess::Position::from_fen(fen)) {
    search_position_ = *parsed;
  } else {
    search_position_ = board;  // the engine was given this text: convert against the board as before
  }
  lines_fen_ = fen;
  post("position fen " + fen);
  if (pending_depth_) {
    post("go depth " + std::to_string(*pending_depth_));
  } else {
    post("go infinite");
  }
  pending_depth_.reset();
  state_ = EngineState::Analyzing;
}

void EngineSession::apply_info(const UciInfo& info, const chess::Position& board) {
  const std::uint8_t n = info.multipv.value_or(1);
  // Lines are numbered from 1: "multipv 0" names no line (it would show
  // one line more than asked for).
  if (n == 0 || n > multi_pv_) return;
  auto existing = std::find_if(lines_.begin(), lines_.end(), [n](const PvLine& line) { return line.multipv == n; });
  Score score = info.score ? *info.score : (existing != lines_.end() ? existing->score : Score::cp(0));
  std::uint32_t depth = info.depth.value_or(0);
  std::vector<std::string> moves;
  if (info.pv) {
    moves = uci_moves_to_san(board, *info.pv);
  } else if (existing != lines_.end()) {
    moves = existing->moves;
  }
  if (existing != lines_.end()) {
    existing->score = score;
    existing->depth = depth;
    existing->moves = std::move(moves);
    return;
  }
  lines_.push_back(PvLine{std::move(moves), score, depth, n});
  std::stable_sort(lines_.begin(), lines_.end(),
                   [](const PvLine& a, const PvLine& b) { return a.multipv < b.multipv; });
}

void EngineSession::stop() {
  if (state_ != EngineState::Analyzing) return;
  post("stop");
  state_ = EngineState::Ready;
  start_pending_ = false;
}

void EngineSession::request_start(std::string fen, std::optional<std::uint32_t> depth) {
  if (state_ != EngineState::Ready) return;
  if (auto checked = check_command_line(fen); !checked) {
    last_error_ = checked.error();  // never start a search on a smuggled command
    return;
  }
  pending_fen_ = std::move(fen);
  pending_depth_ = depth;
  post("isready");
  start_pending_ = true;
}

void EngineSession::analyze_infinite(std::string fen) { request_start(std::move(fen), std::nullopt); }

void EngineSession::analyze_depth(std::string fen, std::uint32_t depth) { request_start(std::move(fen), depth); }

void EngineSession::set_multipv(int requested) {
  const std::uint8_t m = clamp_multi_pv(requested);
  if (m < multi_pv_) std::erase_if(lines_, [m](const PvLine& line) { return line.multipv > m; });
  multi_pv_ = m;
  if (state_ == EngineState::Analyzing) {
    post("stop");
    state_ = EngineState::Ready;
  } else if (state_ != EngineState::Ready) {
    return;
  }
  post(setoption_line("MultiPV", std::to_string(m)));
  post("isready");
  start_pending_ = true;
}

void EngineSession::apply_hash_and_threads(std::uint32_t hash_mb, std::uint32_t threads) {
  const bool was_analyzing = state_ == EngineState::Analyzing;
  if (was_analyzing) stop();
  if (state_ != EngineState::Ready) return;
  post(setoption_line("Hash", std::to_string(std::clamp<std::uint32_t>(hash_mb, 1, kMaxHashMb))));
  post(setoption_line("Threads", std::to_string(std::clamp<std::uint32_t>(threads, 1, kMaxThreads))));
  if (was_analyzing) start_pending_ = true;
  post("isready");
}

}  // namespace morvex::engine
