// Binary game record decoder: any bytes either fail cleanly or decode to a
// record that encodes and decodes again to the same record.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "game/record_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace morvex::game;
  auto record = decode_game_record(std::span<const std::uint8_t>(data, size));
  if (!record) return 0;
  auto encoded = encode_game_record(*record);
  FUZZ_CHECK(encoded.has_value());
  auto again = decode_game_record(*encoded);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *record);
  return 0;
}
