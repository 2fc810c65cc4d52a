/*
 * Gives a store test a private folder to write in, rows to put there, and a second database to
 * read the files back with. The row makers are pure functions of their arguments, so a test can
 * call them again to get the expected values instead of keeping what it wrote. The inspector has
 * its own in-memory database and thus looks at the files independently of the store under test. A
 * TempDir has to outlive whatever still uses its files, since its destructor deletes the whole
 * tree.
 */
#pragma once
// Helpers of the store tests: a temporary folder, sample rows and a plain
// DuckDB connection for inspecting written files.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "database/duckdb/connection.h"
#include "database/types/position_row.h"
#include "database/types/store_row.h"
#include "support/files.h"

namespace morvex::database::testing {

// A fresh folder under the system temporary folder, removed at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& leaf = "store") {
    // The counter separates several folders within one process, and the process id separates test
    // programs running at the same time.
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("morvex_store_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // Process ids come round again, so a run that was killed before its destructor may have left a
    // folder of this name.
    std::filesystem::remove_all(root_);
    // The store sits one level below the root, so a test can put files beside it, outside the
    // store, and still have them removed.
    path_ = root_ / leaf;
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would delete the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path path_;
};

inline GameRow sample_game(std::uint64_t id) {
  GameRow g;
  g.game_id = id;
  g.white = "White " + std::to_string(id);
  g.black = "Black " + std::to_string(id);
  // The cast keeps 16 bits, so the rating follows the id only up to 63535, where 2000 + id reaches
  // 65535.
  g.white_elo = static_cast<std::uint16_t>(2000 + id);
  g.black_elo = static_cast<std::uint16_t>(1900 + id);
  // The day runs from 1 to 28 and is padded to two digits: id 8 gives "09", id 9 gives "10" and id
  // 28 starts again at "01".
  g.date = "2024.01." + std::string(id % 28 + 1 < 10 ? "0" : "") + std::to_string(id % 28 + 1);
  g.event = "Event";
  g.site = "Site";
  g.round = "1";
  g.eco = "B01";
  g.result = "1-0";
  g.moves = "e4 d5 exd5";
  g.comments = R"([{"move_number":1,"text":"hi"}])";
  g.nags = R"([{"move_index":1,"value":1}])";
  g.variations = "[]";
  g.opening_tags = R"({"Opening":"Scandinavian"})";
  return g;
}

// A game with only the never-null fields set.
inline GameRow bare_game(std::uint64_t id) {
  GameRow g;
  g.game_id = id;
  g.white = "W";
  g.black = "B";
  g.result = "*";
  g.moves = "";
  return g;
}

// Returns plies + 1 rows, because the position before the first move counts too: plies = 2 gives
// move numbers 0, 1 and 2, with next moves "m0", "m1" and none.
inline std::vector<PositionRow> sample_positions(std::uint64_t game_id, int plies) {
  std::vector<PositionRow> rows;
  for (int ply = 0; ply <= plies; ++ply) {
    PositionRow row;
    row.game_id = game_id;
    row.move_number = static_cast<std::uint16_t>(ply);
    // The product is formed before the XOR and wraps in 64 bits. The factor is odd, so different
    // plies of one game get different hashes.
    row.position_hash = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(ply + 1) ^ game_id;
    row.pawn_structure_hash = static_cast<std::uint64_t>(ply) * 31;
    // No move follows the last position, so its next_move stays unset.
    if (ply != plies) row.next_move = std::string("m").append(std::to_string(ply));
    row.game_result = "1-0";
    rows.push_back(row);
  }
  return rows;
}

inline void write_text_file(const std::filesystem::path& path, const std::string& bytes) {
  morvex::testing::write_file(path, bytes);
}
inline std::string read_text_file(const std::filesystem::path& path) { return morvex::testing::read_file(path); }

// A separate in-memory DuckDB for looking at written files.
class Inspector {
 public:
  Inspector() {
    auto db = duckdb::Database::open(":memory:");
    db_.emplace(std::move(*db));
    auto con = db_->connect();
    con_.emplace(std::move(*con));
  }
  std::vector<duckdb::SqlRow> rows(const std::string& sql) {
    auto result = con_->query(sql);
    // A failed query is recorded with its SQL but does not stop the test; the caller gets no rows
    // and should check the size before indexing.
    EXPECT_TRUE(result) << sql << "\n" << (result ? "" : result.error().message);
    if (!result) return {};
    return result->rows();
  }
  duckdb::Connection& connection() { return *con_; }

 private:
  // Declared before the connection, so that the connection is destroyed first and its database
  // last.
  std::optional<duckdb::Database> db_;
  std::optional<duckdb::Connection> con_;
};

}  // namespace morvex::database::testing
