// Reads a PGN file with GameRecordBuilder on one thread and prints one line:
//   games <n> accepted <a> rejected <r> bytes <b> time_ms <t> games_per_second <g> mb_per_second <m>
// The time covers opening the file and reading it block by block into every
// record, as parse_pgn_file does. Accepted records go to a sink that drops
// them, as a streaming import would hand them on, so the figure is not about
// holding 400,000 records. With --keep they stay in the builder's list
// instead.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "pgn/game_record_builder.h"

int main(int argc, char** argv) {
  using namespace morvex;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.pgn [--keep]\n", argv[0]);
    return 2;
  }
  const bool keep = argc > 2 && std::strcmp(argv[2], "--keep") == 0;
  const auto start = std::chrono::steady_clock::now();
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  pgn::GameRecordBuilder builder(1);
  std::uint64_t accepted = 0;
  std::uint64_t moves = 0;
  if (!keep) {
    builder.set_game_sink([&](game::GameRecord&& record) {
      ++accepted;
      moves += record.moves.size();
    });
  }
  if (auto read = pgn::read_pgn_file(in, builder); !read) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], read.error().message().c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::error_code size_error;
  const std::uintmax_t bytes = std::filesystem::file_size(argv[1], size_error);
  if (keep) accepted = builder.games().size();
  const std::uint64_t games = builder.game_number();
  const std::uint64_t rejected = builder.rejected().size();
  std::printf("games %llu accepted %llu rejected %llu bytes %llu time_ms %.0f games_per_second %.0f mb_per_second %.1f\n",
              static_cast<unsigned long long>(games), static_cast<unsigned long long>(accepted),
              static_cast<unsigned long long>(rejected), static_cast<unsigned long long>(size_error ? 0 : bytes),
              seconds * 1e3, static_cast<double>(games) / seconds, static_cast<double>(size_error ? 0 : bytes) / seconds / 1e6);
  return 0;
}
