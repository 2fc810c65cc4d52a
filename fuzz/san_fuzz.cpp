// SAN reader: the input is a FEN line and a SAN text (a start position when
// the first line is no FEN). A SAN that reads gives a legal move, written
// back it reads as the same move; every legal move's SAN reads as itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "chess/position.h"
#include "chess/san.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace morvex::chess;
  std::string_view text = morvex::fuzz::as_text(data, size);
  Position position = Position::starting();
  if (std::size_t line_end = text.find('\n'); line_end != std::string_view::npos) {
    if (auto given = Position::from_fen(text.substr(0, line_end))) {
      position = std::move(*given);
      text.remove_prefix(line_end + 1);
    }
  }
  const std::vector<ChessMove> legal = position.legal_moves();
  auto move = parse_san(position, text);
  if (move) {
    FUZZ_CHECK(std::find(legal.begin(), legal.end(), *move) != legal.end());
    auto again = parse_san(position, move_to_san(position, *move));
    FUZZ_CHECK(again.has_value() && *again == *move);
  } else {
    FUZZ_CHECK(!move.error().reason.empty());
  }
  for (const ChessMove& each : legal) {
    auto read = parse_san(position, move_to_san(position, each));
    FUZZ_CHECK(read.has_value() && *read == each);
  }
  return 0;
}
