#pragma once
// Helpers of the open-store tests: real games with their real position rows,
// main files written through the store's own writers, and file times.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "database/types/position_row.h"
#include "chess/zobrist.h"
#include "database/scalable/file_writers.h"
#include "database/types/position_row.h"
#include "database/types/store_row.h"

namespace morvex::database::testing {

inline GameRow game_with(std::uint64_t id, std::string white, std::string black, std::string moves,
                         std::string result) {
  GameRow g;
  g.game_id = id;
  g.white = std::move(white);
  g.black = std::move(black);
  g.moves = std::move(moves);
  g.result = std::move(result);
  return g;
}

inline std::vector<PositionRow> rows_of(const GameRow& game) {
  return database::derive_position_rows(chess::ZobristKeys::standard(), game.game_id, std::string_view(game.moves),
                                     game.result);
}

inline std::vector<PositionRow> rows_of(std::span<const GameRow> games) {
  std::vector<PositionRow> all;
  for (const GameRow& g : games) {
    auto rows = rows_of(g);
    all.insert(all.end(), rows.begin(), rows.end());
  }
  return all;
}

// Writes games/games_<n>.parquet and positions/positions_<n>.parquet.
inline void write_main_pair(const std::filesystem::path& dir, std::uint32_t number, std::span<const GameRow> games) {
  auto writer = MainFileWriter::create(dir, number);
  ASSERT_TRUE(writer) << writer.error().display();
  ASSERT_TRUE(writer->write_games_batch(games));
  auto rows = rows_of(games);
  if (!rows.empty()) {
    ASSERT_TRUE(writer->write_positions_batch(rows));
  }
}

// Sets a file's modification time to a fixed point plus `seconds`.
inline void set_time(const std::filesystem::path& path, int seconds) {
  static const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  std::filesystem::last_write_time(path, base + std::chrono::seconds(seconds));
}

// Short games from the standard start with varied moves and results.
inline const std::vector<std::string>& opening_lines() {
  static const std::vector<std::string> lines = {
      "e4 e5 Nf3 Nc6 Bb5 a6",
      "e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6",
      "d4 d5 c4 e6 Nc3 Nf6 Bg5",
      "e4 e5 Nf3 Nc6 Bc4 Bc5",
      "d4 Nf6 c4 g6 Nc3 Bg7 e4 d6",
      "Nf3 Nf6 Ng1 Ng8 Nf3 Nf6",  // the start position's pieces come back: repeats
      "e4 c5",
      "",
  };
  return lines;
}

inline std::string result_for(std::uint64_t id) {
  static const char* results[] = {"1-0", "0-1", "1/2-1/2", "*"};
  return results[id % 4];
}

}  // namespace morvex::database::testing
