// An engine's whole output stream through the engine session: whatever the
// engine writes, the session shows at most the requested number of lines,
// one per MultiPV number in ascending order, each a playable line of SAN
// moves from the board, and a best move only when it is legal there.
//
// Input: the first byte picks the MultiPV count and the board, the rest is
// the engine's output, one line per line break.

#include <cstddef>
#include <cstdint>
#include <string>

#include "chess/position.h"
#include "chess/san.h"
#include "engine/engine_session.h"
#include "engine/uci_parser.h"
#include "fuzz_check.h"
#include "util/utf8.h"

namespace {

using namespace morvex;

const char* const kBoards[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "8/P7/8/8/8/8/6k1/4K2R w K - 0 1",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",  // stalemate: no legal move
};

bool playable(chess::Position position, const std::vector<std::string>& moves) {
  for (const std::string& san : moves) {
    auto move = chess::parse_san(position, san);
    if (!move) return false;
    position = position.apply_move(*move);
  }
  return true;
}

void check(const engine::EngineSession& session, const chess::Position& board) {
  const auto& lines = session.lines();
  FUZZ_CHECK(lines.size() <= session.multi_pv());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(lines[i].multipv >= 1 && lines[i].multipv <= session.multi_pv());
    if (i > 0) FUZZ_CHECK(lines[i - 1].multipv < lines[i].multipv);
    FUZZ_CHECK(playable(board, lines[i].moves));
  }
  if (session.best_move()) FUZZ_CHECK(playable(board, {*session.best_move()}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  auto board = chess::Position::from_fen(kBoards[(data[0] >> 4) % std::size(kBoards)]);
  FUZZ_CHECK(board.has_value());
  engine::EngineSession session;
  session.set_multipv(data[0] % 12);
  const std::string text = util::utf8_lossy(fuzz::as_text(data + 1, size - 1));
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    session.apply_message(engine::parse_uci_line(std::string_view(text).substr(at, end - at)), *board);
    check(session, *board);
    at = end + 1;
  }
  return 0;
}
