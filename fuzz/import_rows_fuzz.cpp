// The columnar import's row builder: every game it accepts replays, from its
// start position, through exactly the moves it kept, and the position hashes
// it gave while checking them are the hashes of that replay.

#include <cstddef>
#include <cstdint>

#include "chess/position.h"
#include "chess/position_hashes.h"
#include "chess/san.h"
#include "chess/zobrist.h"
#include "fuzz_check.h"
#include "pgn/game_row_builder.h"
#include "pgn/pgn_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace morvex;
  const chess::ZobristKeys& keys = chess::ZobristKeys::standard();
  pgn::GameRowBuilder builder(std::nullopt, std::nullopt, pgn::GameRowBuilder::Clock::now());
  builder.hash_positions(keys);
  pgn::read_pgn(fuzz::as_text(data, size), builder);
  for (const pgn::ParsedPgnItem& item : builder.items()) {
    if (!item) {
      FUZZ_CHECK(!item.error().empty());  // a refused game says why
      continue;
    }
    const pgn::ParsedPgnGame& game = *item;
    auto start = game.start_fen ? chess::Position::from_fen(*game.start_fen) : chess::Position::starting();
    FUZZ_CHECK(start.has_value());
    chess::Position position = *start;
    FUZZ_CHECK(game.position_hashes.size() == game.moves.size() + 1);
    auto hashes_of = [&](const chess::Position& p) {
      return chess::PositionHashPair{chess::zobrist_hash(keys, p), chess::pawn_structure_hash(keys, p)};
    };
    FUZZ_CHECK(game.position_hashes.front() == hashes_of(position));
    for (std::size_t i = 0; i < game.moves.size(); ++i) {
      auto move = chess::parse_san(position, game.moves[i]);
      FUZZ_CHECK(move.has_value());
      position = position.apply_move(*move);
      FUZZ_CHECK(game.position_hashes[i + 1] == hashes_of(position));
    }
  }
  return 0;
}
