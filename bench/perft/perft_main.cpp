// Counts the leaves `depth` plies below a position and prints the count,
// the time and the speed:
//   morvex_perft [depth] [fen]
// Last line: "nodes <n> time_ms <t> nodes_per_second <s>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chess/perft.h"
#include "chess/position.h"

int main(int argc, char** argv) {
  using namespace morvex::chess;
  const int depth = argc > 1 ? std::atoi(argv[1]) : 6;
  const std::string fen = argc > 2 ? argv[2] : Position::starting().to_fen();
  const auto position = Position::from_fen(fen);
  if (!position) {
    std::fprintf(stderr, "%s\n", position.error().display().c_str());
    return 2;
  }
  // Best of three runs, as the first one also warms the attack tables into cache.
  std::uint64_t nodes = 0;
  double best_seconds = 1e30;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    nodes = perft(*position, depth);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() < best_seconds) best_seconds = elapsed.count();
  }
  std::printf("nodes %llu time_ms %.1f nodes_per_second %.0f\n", static_cast<unsigned long long>(nodes),
              best_seconds * 1000.0, static_cast<double>(nodes) / best_seconds);
  return 0;
}
