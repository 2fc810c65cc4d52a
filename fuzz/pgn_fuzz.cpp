// PGN reader with the record builder: every accepted game encodes and
// decodes to the same record, and written as PGN reads back as the same
// record.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "game/record_codec.h"
#include "pgn/game_record_builder.h"
#include "pgn/pgn_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace morvex;
  std::uint64_t next_id = 1;
  pgn::ParsedPgn parsed = pgn::parse_pgn_text(fuzz::as_text(data, size), next_id);
  for (const game::GameRecord& record : parsed.games) {
    auto encoded = game::encode_game_record(record);
    FUZZ_CHECK(encoded.has_value());
    auto decoded = game::decode_game_record(*encoded);
    FUZZ_CHECK(decoded.has_value());
    FUZZ_CHECK(*decoded == record);

    const std::string written = pgn::write_record_pgn(pgn::kPgnLineWidth, record);
    std::uint64_t same_id = record.id;
    pgn::ParsedPgn again = pgn::parse_pgn_text(written, same_id);
    FUZZ_CHECK(again.rejected.empty());
    FUZZ_CHECK(again.games.size() == 1);
    FUZZ_CHECK(again.games.front() == record);
  }
  return 0;
}
