#pragma once
// What a user has on disk before the program starts, for the window tests:
// databases holding games, puzzles and repertoire lines, and a settings
// folder that opens them with their designations.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "chess/zobrist.h"
#include "database/columns/marker_split.h"
#include "database/columns/opening_fields.h"
#include "database/scalable/scalable_database.h"
#include "settings/manager_config.h"
#include "support/files.h"

namespace morvex::app::testing {

// A puzzle as the puzzle features store it: a game from `fen` whose moves
// are the solution, the rating as White's rating.
inline database::GameRow puzzle_game(const char* fen, const char* solution, std::uint16_t rating) {
  database::GameRow row;
  row.white = "Puzzle";
  row.black = "Puzzle";
  row.result = "*";
  row.moves = solution;
  row.white_elo = rating;
  database::OpeningFields start;
  start.start_fen = fen;
  row.opening_tags = start.to_json();
  return row;
}

// A repertoire line as the repertoire features store it, for `side`
// ("White", "Black" or "Both").
inline database::GameRow line_game(const char* moves, const char* side, const char* opening) {
  database::GameRow row;
  row.white = "Repertoire";
  row.black = "Repertoire";
  row.event = "Opening Repertoire";
  row.result = "*";
  row.moves = moves;
  row.round = side;
  database::OpeningFields names;
  names.opening = opening;
  row.opening_tags = names.to_json();
  return row;
}

// A database the user made earlier, holding `games` (numbered from 1).
inline void make_database(const std::filesystem::path& folder, std::vector<database::GameRow> games = {}) {
  auto db = database::ScalableDatabase::create(folder);
  ASSERT_TRUE(db) << db.error().display();
  std::uint64_t id = 1;
  for (database::GameRow& row : games) {
    row.game_id = id++;
    ASSERT_TRUE(db->add_game(row, database::derive_row_positions(chess::ZobristKeys::standard(), row)));
  }
  ASSERT_TRUE(std::move(*db).close());
}

// The settings folder (home/settings) of a user whose databases are `entries`.
inline std::filesystem::path settings_with(const std::filesystem::path& home,
                                           std::vector<settings::DatabaseEntry> entries) {
  const std::filesystem::path settings = home / "settings";
  std::filesystem::create_directories(settings);
  morvex::testing::write_file(settings / settings::kManagerConfigFileName,
                              settings::ManagerConfig{std::move(entries)}.serialize());
  return settings;
}

}  // namespace morvex::app::testing
