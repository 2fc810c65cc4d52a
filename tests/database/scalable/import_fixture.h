#pragma once
// Helpers of the import and compaction tests: generated PGN text, a fresh
// store folder and queries over the store through its own engine.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "database/scalable/bloom_filter.h"
#include "database/scalable/duckdb_engine.h"
#include "database/scalable/import.h"
#include "store_fixture.h"

namespace morvex::database::testing {

// Short legal main lines; games differ by their players as well.
inline const std::vector<std::string>& sample_lines() {
  static const std::vector<std::string> lines = {
      "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6",
      "1. d4 d5 2. c4 e6 3. Nc3 Nf6",
      "1. e4 c5 2. Nf3 d6 3. d4 cxd4 4. Nxd4 Nf6",
      "1. c4 e5 2. g3 Nf6",
      "1. Nf3 d5 2. g3 Nf6 3. Bg2 e6 4. O-O Be7",
  };
  return lines;
}

// One game in PGN; `moves` is movetext without the result.
inline std::string pgn_game(const std::string& white, const std::string& black, const std::string& moves,
                            const std::string& result = "1-0", const std::string& date = "2024.01.01") {
  return "[Event \"Test\"]\n[Site \"Here\"]\n[Date \"" + date + "\"]\n[Round \"1\"]\n[White \"" + white +
         "\"]\n[Black \"" + black + "\"]\n[Result \"" + result + "\"]\n\n" + moves + " " + result + "\n\n";
}

// `count` distinct games, numbered from `first` (player names carry the number).
inline std::string distinct_games(std::uint64_t count, std::uint64_t first = 0) {
  std::string text;
  text.reserve(count * 200);
  const auto& lines = sample_lines();
  for (std::uint64_t i = first; i < first + count; ++i) {
    text += pgn_game("Player " + std::to_string(i), "Opponent " + std::to_string(i), lines[i % lines.size()]);
  }
  return text;
}

// A created store folder (the three folders of a new store).
inline void make_store_folders(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "games");
  std::filesystem::create_directories(dir / "positions");
  std::filesystem::create_directories(dir / "delta");
}

inline ImportConfig test_config(const std::filesystem::path& dir, std::uint64_t batch_size = 10'000) {
  return ImportConfig::create(dir, batch_size, nullptr);
}

inline std::int64_t count_of(const std::filesystem::path& dir, const std::string& sql) {
  auto engine = DuckDbEngine::create(dir, 256);
  EXPECT_TRUE(engine) << (engine ? "" : engine.error().display());
  if (!engine) return -1;
  auto n = engine->query_count(sql);
  EXPECT_TRUE(n) << sql << ": " << (n ? "" : n.error().display());
  return n ? *n : -1;
}

// (game_id, white, black, moves) of every live game, by id.
inline std::vector<std::string> live_games(const std::filesystem::path& dir) {
  auto engine = DuckDbEngine::create(dir, 256);
  EXPECT_TRUE(engine) << (engine ? "" : engine.error().display());
  if (!engine) return {};
  auto rows = engine->query_rows("SELECT game_id, white, black, moves FROM games ORDER BY game_id");
  EXPECT_TRUE(rows) << (rows ? "" : rows.error().display());
  std::vector<std::string> out;
  if (!rows) return out;
  for (const auto& row : *rows) {
    out.push_back(std::to_string(row[0].u) + "|" + row[1].text + "|" + row[2].text + "|" + row[3].text);
  }
  return out;
}

inline std::vector<std::string> file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::int64_t rows_in_file(const std::filesystem::path& file) {
  auto engine = DuckDbEngine::create(file.parent_path(), 256);
  if (!engine) return -1;
  auto n = engine->query_count("SELECT COUNT(*) FROM read_parquet(" + file_literal(file) + ")");
  return n ? *n : -1;
}

}  // namespace morvex::database::testing
