// A process killed at any step of an index compaction leaves a database
// that opens and finds every game once.
#include <gtest/gtest.h>

#include <signal.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "database/kv/database.h"
#include "support/temp_dir.h"

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;

constexpr int kGames = 600;
constexpr const char* kStartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

game::GameRecord game_number(int n) {
  static const std::vector<std::vector<std::string>> lines = {
      {"e4", "e5", "Nf3"}, {"d4", "d5", "c4"}, {"c4", "e5"}, {"Nf3", "d5", "g3"}, {"e4", "c5", "Nf3", "d6"}};
  game::GameRecord r;
  r.metadata.white = "W" + std::to_string(n);
  r.metadata.black = "B";
  r.moves = lines[static_cast<std::size_t>(n) % lines.size()];
  return r;
}

// The child: a database whose index lives on disk, filled in small batches
// (one run each), then merged; it kills itself when the merge reaches
// `step`.
int fill_and_merge(const fs::path& folder, const std::string& step) {
  DatabaseOptions options;
  options.index_threshold = 0;
  options.compaction_step = [step](const char* now) {
    if (step == now) ::kill(::getpid(), SIGKILL);
  };
  auto db = Database::create(folder, options);
  if (!db) return 3;
  for (int at = 0; at < kGames; at += 100) {
    std::vector<game::GameRecord> batch;
    for (int n = at; n < at + 100; ++n) batch.push_back(game_number(n));
    if (!(*db)->save_games(std::move(batch))) return 4;
  }
  if (!(*db)->index().finish_bulk_load()) return 5;
  return 0;
}

// In a fresh child: the database opens and finds every game exactly once.
int check(const fs::path& folder) {
  DatabaseOptions options;
  options.index_threshold = 0;
  auto db = Database::open(folder, options);
  if (!db) {
    std::fprintf(stderr, "open failed: %s\n", db.error().display().c_str());
    return 10;
  }
  if ((*db)->info().game_count != static_cast<std::uint64_t>(kGames)) return 11;
  auto hits = (*db)->search_position(kStartFen);
  if (!hits) return 12;
  std::set<std::uint64_t> games;
  for (const PositionHit& h : *hits) games.insert(h.game_id);
  if (hits->size() != static_cast<std::size_t>(kGames)) {
    std::fprintf(stderr, "%zu hits for %d games\n", hits->size(), kGames);
    return 13;
  }
  return games.size() == static_cast<std::size_t>(kGames) ? 0 : 14;
}

TEST(KillDuringCompactionTest, EveryGameIsFoundOnceAfterAKillAtAnyStep) {
  const std::vector<std::string> steps = {"tier2 written", "staged",    "marker removed", "tier2.idx",
                                          "tier1.idx",     "tier1.offsets", "runs deleted", "done", "none"};
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    morvex::testing::TempDir dir;
    const fs::path folder = dir / "db";
    const testing::ChildEnd filled = testing::run_in_child([&] { return fill_and_merge(folder, step); });
    if (step == "none") {
      ASSERT_EQ(filled.exit_code, 0);
    } else {
      ASSERT_TRUE(filled.killed) << "the child was not stopped at " << step << " (exit " << filled.exit_code << ")";
    }
    EXPECT_EQ(testing::run_in_child([&] { return check(folder); }).exit_code, 0);
  }
}

}  // namespace
}  // namespace morvex::database::kv
