// An import that runs out of disk space: a batch's games and positions files
// go into the store together or not at all, so after the failure every game
// the store holds is found by position search.

#include <gtest/gtest.h>

#include <set>

#include "database/scalable/import.h"
#include "database/scalable/scalable_database.h"
#include "database/scalable/store_builder.h"
#include "import_fixture.h"
#include "support/random_moves.h"
#include "support/small_disk.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::make_store_folders;
using testing::pgn_game;
using testing::test_config;
using testing::write_text_file;

// Games of random legal moves: their positions are all different, so the
// positions file of a batch is many times its games file.
std::string random_games(std::uint64_t count, std::uint32_t seed) {
  std::string text;
  for (std::uint64_t g = 0; g < count; ++g) {
    const auto moves = morvex::testing::random_moves(static_cast<std::uint32_t>(seed * 1'000'003 + g), 80);
    std::string movetext;
    for (std::size_t ply = 0; ply < moves.size(); ++ply) {
      if (ply % 2 == 0) movetext += std::to_string(ply / 2 + 1) + ". ";
      movetext += moves[ply] + " ";
    }
    text += pgn_game("Random " + std::to_string(seed) + "/" + std::to_string(g), "Other", movetext, "*");
  }
  return text;
}

std::expected<ImportSummary, StoreError> import_into(const fs::path& store, const fs::path& pgn) {
  BloomFilter filter = BloomFilter::create(100'000);
  auto [tx, rx] = util::make_channel<ImportProgress>();
  return import_pgn_file(test_config(store), pgn, filter, std::move(tx));
}

std::uint64_t file_size_or_zero(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

// Exit codes of the child, for the parent's message.
enum ChildEnd : int { kFailedAsExpected = 0, kSetupFailed = 2, kSecondImportSucceeded = 3, kCopyFailed = 4 };

TEST(DiskFull, ABatchThatDoesNotFitLeavesNeitherFileAndEveryStoredGameIsFound) {
  testing::TempDir outside;
  const fs::path first_pgn = outside.root() / "first.pgn";
  const fs::path second_pgn = outside.root() / "second.pgn";
  write_text_file(first_pgn, random_games(30, 1));
  write_text_file(second_pgn, random_games(2'000, 2));
  const fs::path copy = outside.path() / "copy";

  auto end = morvex::testing::run_on_small_disk(outside.path() / "disk", 48u << 20, [&](const fs::path& disk) {
    // The sizes of the second batch's two files, from an import on a roomy disk.
    const fs::path probe = outside.path() / "probe";
    make_store_folders(probe);
    if (!import_into(probe, second_pgn)) return kSetupFailed;
    const std::uint64_t games_bytes = file_size_or_zero(probe / "games" / "games_000000.parquet");
    const std::uint64_t positions_bytes = file_size_or_zero(probe / "positions" / "positions_000000.parquet");
    if (games_bytes == 0 || positions_bytes < 4 * games_bytes) return kSetupFailed;

    const fs::path store = disk / "store";
    make_store_folders(store);
    if (!import_into(store, first_pgn)) return kSetupFailed;
    // Room for the games file, not for the positions beside it.
    if (!morvex::testing::fill_disk_leaving(disk, 2 * games_bytes + (64u << 10))) return kSetupFailed;
    if (import_into(store, second_pgn)) return kSecondImportSucceeded;
    std::error_code ec;
    fs::remove(disk / "filler", ec);  // the user makes room, then opens the store again
    fs::copy(store, copy, fs::copy_options::recursive, ec);
    return ec ? kCopyFailed : kFailedAsExpected;
  });
  if (end.no_mount) GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
  ASSERT_EQ(end.exit_code, kFailedAsExpected);

  auto db = ScalableDatabase::open(copy);
  ASSERT_TRUE(db) << db.error().display();
  auto rows = db->engine().query_rows("SELECT game_id, moves FROM games ORDER BY game_id");
  ASSERT_TRUE(rows) << rows.error().display();
  EXPECT_GE(rows->size(), 30u) << "the first import's games stay";
  std::set<std::uint64_t> stored;
  for (const auto& row : *rows) {
    const std::uint64_t id = row[0].u;
    stored.insert(id);
    GameRow game = testing::game_with(id, "W", "B", row[1].text, "*");
    const std::uint64_t hash = testing::rows_of(game).back().position_hash;
    auto hits = db->search_position(hash, 100'000, 0);
    ASSERT_TRUE(hits) << hits.error().display();
    bool found = false;
    for (const PositionHit& hit : *hits) found = found || hit.game_id == id;
    EXPECT_TRUE(found) << "game " << id << " is not found by position search";
  }
  auto orphans = db->engine().query_count(
      "SELECT COUNT(*) FROM positions WHERE game_id NOT IN (SELECT game_id FROM games)");
  ASSERT_TRUE(orphans);
  EXPECT_EQ(*orphans, 0) << "no positions without their game";
  (void)std::move(*db).close();
}

}  // namespace
}  // namespace morvex::database
