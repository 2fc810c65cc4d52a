// FEN reader: any text either fails cleanly or gives a position whose FEN
// reads back as the same position.

#include <cstddef>
#include <cstdint>

#include "chess/position.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using morvex::chess::Position;
  auto position = Position::from_fen(morvex::fuzz::as_text(data, size));
  if (!position) {
    FUZZ_CHECK(!position.error().reason.empty());
    return 0;
  }
  const std::string fen = position->to_fen();
  auto again = Position::from_fen(fen);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->to_fen() == fen);
  return 0;
}
