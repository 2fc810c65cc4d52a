// Seeds of the record decoder: the binary records of the games of the PGN
// seed files. Usage: morvex_fuzz_record_seeds <out folder> <pgn file>...

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "game/record_codec.h"
#include "pgn/game_record_builder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <out folder> <pgn file>...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  int written = 0;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint64_t next_id = 1;
    for (const auto& record : morvex::pgn::parse_pgn_text(text, next_id).games) {
      auto bytes = morvex::game::encode_game_record(record);
      if (!bytes) continue;
      // The number runs on across the PGN files and rises only for a game that has encoded, so the
      // names have no gaps and a later file's seeds don't overwrite those of an earlier one.
      std::ofstream file(out / ("record_" + std::to_string(written++)), std::ios::binary);
      file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
  }
  std::printf("%d record seeds\n", written);
  // With only the output folder given, the loop never runs and the exit code is 1: a run that
  // yields no seed counts as failed.
  return written > 0 ? 0 : 1;
}
