/*
 * Makes game records in memory and creates or opens databases for tests, with FEN texts for the
 * starting position and the one after 1. e4. A database that cannot be made or opened is reported
 * as a test failure here and comes back as null, so callers check the pointer before they use it.
 */
#pragma once
// Small games and databases for the key-value store's tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "database/kv/database.h"
#include "game/game_record.h"
#include "support/temp_dir.h"

namespace morvex::database::kv::testing {

// The moves are stored as given, without a check that they can be played.
inline game::GameRecord make_game(std::string white, std::string black, std::vector<std::string> moves,
                                  game::GameResult result = game::GameResult::Draw) {
  game::GameRecord r;
  r.metadata.white = std::move(white);
  r.metadata.black = std::move(black);
  r.metadata.result = result;
  r.moves = std::move(moves);
  return r;
}

inline game::CalendarDate date(int year, int month, int day) {
  return game::CalendarDate{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

inline constexpr const char* kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
inline constexpr const char* kAfterE4Fen = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";

inline std::unique_ptr<Database> create_db(const std::filesystem::path& path, DatabaseOptions options = {}) {
  auto db = Database::create(path, options);
  // EXPECT lets the function go on to return null; error() is read only on failure, since a
  // successful result holds none.
  EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().display());
  return db ? std::move(*db) : nullptr;
}

inline std::unique_ptr<Database> open_db(const std::filesystem::path& path, DatabaseOptions options = {}) {
  auto db = Database::open(path, options);
  EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().display());
  return db ? std::move(*db) : nullptr;
}

}  // namespace morvex::database::kv::testing
