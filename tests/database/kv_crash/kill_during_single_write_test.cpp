// A process killed between the steps of one game's save, update or delete
// leaves a database whose on-disk position index agrees with the stored
// games: every stored game is found at each of its positions exactly once,
// and no removed game or replaced line is found at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "database/kv/database.h"
#include "support/temp_dir.h"

namespace morvex::database::kv {
namespace {

namespace fs = std::filesystem;

using Line = std::vector<std::string>;

const std::vector<Line>& stored_lines() {
  static const std::vector<Line> lines = {
      {"e4", "e5", "Nf3"}, {"d4", "d5", "c4"}, {"c4", "e5"}, {"Nf3", "d5", "g3"}, {"e4", "c5", "Nf3", "d6"}};
  return lines;
}

// Lines no game has before an update, so a replaced game's old and new
// positions never meet.
const std::vector<Line>& updated_lines() {
  static const std::vector<Line> lines = {{"b3", "e5", "Bb2"}, {"g3", "d5", "Bg2", "Nf6"}};
  return lines;
}

game::GameRecord game_number(int n) {
  game::GameRecord r;
  r.metadata.white = "W" + std::to_string(n);
  r.metadata.black = "B";
  r.moves = stored_lines()[static_cast<std::size_t>(n) % stored_lines().size()];
  return r;
}

game::GameRecord updated(std::uint64_t id) {
  game::GameRecord r;
  r.id = id;
  r.metadata.white = "Updated " + std::to_string(id);
  r.metadata.black = "B";
  r.moves = updated_lines()[id % updated_lines().size()];
  return r;
}

enum class Operation { Save, Update, Delete };

struct KillCase {
  Operation operation;
  const char* step;  // none: the operation is left to finish and the database closed
  int occurrence;    // which time the step is reached (a delete of two games reaches each twice)
};

DatabaseOptions on_disk_options() {
  DatabaseOptions options;
  options.index_threshold = 0;
  return options;
}

// Options whose write steps kill the process at the `occurrence`th `step`
// once `*armed` is set.
DatabaseOptions killing_options(const bool* armed, const KillCase& kill) {
  DatabaseOptions options = on_disk_options();
  options.write_step = [armed, left = kill.occurrence, step = std::string(kill.step)](const char* now) mutable {
    if (*armed && step == now && --left == 0) ::kill(::getpid(), SIGKILL);
  };
  return options;
}

// Games 1..12 merged into tiers.
std::unique_ptr<Database> seeded(const fs::path& folder, const DatabaseOptions& options) {
  auto db = Database::create(folder, options);
  if (!db) return nullptr;
  std::vector<game::GameRecord> seed;
  for (int n = 0; n < 12; ++n) seed.push_back(game_number(n));
  if (!(*db)->save_games(std::move(seed)) || !(*db)->index().finish_bulk_load()) return nullptr;
  return std::move(*db);
}

// The child: a database with games in merged tiers and in runs of their own
// (a single save, an update and a delete before the one that is killed),
// then the operation under test, stopped at its step.
int write_and_die(const fs::path& folder, const KillCase& kill) {
  bool armed = false;
  std::unique_ptr<Database> db = seeded(folder, killing_options(&armed, kill));
  if (!db) return 3;
  auto single = db->save_game(game_number(12));
  if (!single) return 6;
  if (!db->update_game(updated(2))) return 7;
  if (!db->delete_games({3})) return 8;

  armed = true;
  switch (kill.operation) {
    case Operation::Save:
      if (!db->save_game(game_number(14))) return 20;
      break;
    case Operation::Update:
      if (!db->update_game(updated(4))) return 21;
      break;
    case Operation::Delete:
      if (!db->delete_games({6, *single})) return 22;
      break;
  }
  armed = false;
  return Database::close(std::move(db)) ? 0 : 9;
}

// The child: a save whose run cannot be written (a file stands where the
// runs folder was) fails with its game stored and its entries only in
// memory; the folder comes back and the next save is killed once stored.
int fail_then_die(const fs::path& folder) {
  bool armed = false;
  std::unique_ptr<Database> db = seeded(folder, killing_options(&armed, {Operation::Save, "stored", 1}));
  if (!db) return 3;
  const fs::path runs = folder / "index" / "runs";
  const fs::path away = folder / "index" / "runs.away";
  std::error_code ec;
  fs::rename(runs, away, ec);
  if (ec) return 4;
  if (FILE* blocker = std::fopen(runs.c_str(), "w")) {
    std::fclose(blocker);
  } else {
    return 5;
  }
  if (db->save_game(game_number(20))) return 6;
  fs::remove(runs, ec);
  fs::rename(away, runs, ec);
  if (ec) return 7;
  armed = true;
  if (!db->save_game(game_number(21))) return 8;
  return 9;
}

// Every position any game of this test ever had.
std::vector<chess::PositionHashPair> probed_positions(const chess::ZobristKeys& keys) {
  std::vector<chess::PositionHashPair> positions;
  for (const auto* lines : {&stored_lines(), &updated_lines()}) {
    for (const Line& line : *lines) {
      game::GameRecord r;
      r.moves = line;
      for (const chess::PositionHashPair& p : record_position_hashes(r, keys)) positions.push_back(p);
    }
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

bool hit_less(const PositionHit& a, const PositionHit& b) {
  return a.game_id != b.game_id ? a.game_id < b.game_id : a.ply < b.ply;
}

// The index's hits of every probed position are exactly the stored games'
// occurrences of it.
int index_agrees_with_store(Database& db) {
  std::vector<GameHashes> stored;
  auto walked = db.store().for_each_game([&](game::GameRecord&& g) {
    stored.push_back({g.id, record_position_hashes(g, db.keys())});
    return true;
  });
  if (!walked) return 12;
  for (const chess::PositionHashPair& position : probed_positions(db.keys())) {
    std::vector<PositionHit> expected;
    for (const GameHashes& g : stored) {
      for (std::size_t ply = 0; ply < g.hashes.size(); ++ply) {
        if (g.hashes[ply] == position) expected.push_back({g.game_id, static_cast<std::uint16_t>(ply)});
      }
    }
    auto hits = db.index().search_position(position.first, position.second);
    if (!hits) return 13;
    std::sort(hits->begin(), hits->end(), hit_less);
    std::sort(expected.begin(), expected.end(), hit_less);
    if (*hits != expected) {
      std::fprintf(stderr, "position %016llx: %zu hits, %zu stored occurrences:", static_cast<unsigned long long>(position.first),
                   hits->size(), expected.size());
      for (const PositionHit& h : *hits) std::fprintf(stderr, " %llu@%u", static_cast<unsigned long long>(h.game_id), h.ply);
      std::fprintf(stderr, " | expected");
      for (const PositionHit& h : expected) std::fprintf(stderr, " %llu@%u", static_cast<unsigned long long>(h.game_id), h.ply);
      std::fprintf(stderr, "\n");
      return 14;
    }
  }
  return 0;
}

// In a fresh child: opened twice in a row (the repair at the first open must
// hold at the next), the index agrees with the store each time.
int check(const fs::path& folder) {
  for (int round = 0; round < 2; ++round) {
    auto db = Database::open(folder, on_disk_options());
    if (!db) {
      std::fprintf(stderr, "open failed: %s\n", db.error().display().c_str());
      return 10;
    }
    if (!(*db)->index().on_disk()) return 11;
    if (const int agreed = index_agrees_with_store(**db); agreed != 0) return agreed + round * 10;
    if (!Database::close(std::move(*db))) return 30;
  }
  return 0;
}

const char* name_of(Operation operation) {
  switch (operation) {
    case Operation::Save: return "save";
    case Operation::Update: return "update";
    case Operation::Delete: return "delete";
  }
  return "?";
}

TEST(KillDuringSingleWriteTest, IndexAgreesWithStoredGamesAfterAKillAtEveryStep) {
  // stored: the store's transaction committed, the index not yet told;
  // removed: the game's old entries hidden, its new ones not yet written;
  // indexed: everything written (what a reopen repairs must not double).
  const std::vector<KillCase> cases = {
      {Operation::Save, "stored", 1},    {Operation::Save, "indexed", 1},   {Operation::Save, "none", 0},
      {Operation::Update, "stored", 1},  {Operation::Update, "removed", 1}, {Operation::Update, "indexed", 1},
      {Operation::Update, "none", 0},    {Operation::Delete, "stored", 1},  {Operation::Delete, "removed", 1},
      {Operation::Delete, "stored", 2},  {Operation::Delete, "removed", 2}, {Operation::Delete, "none", 0},
  };
  for (const KillCase& kill : cases) {
    SCOPED_TRACE(std::string(name_of(kill.operation)) + " at " + kill.step + " #" + std::to_string(kill.occurrence));
    morvex::testing::TempDir dir;
    const fs::path folder = dir / "db";
    const testing::ChildEnd written = testing::run_in_child([&] { return write_and_die(folder, kill); });
    if (std::string(kill.step) == "none") {
      EXPECT_EQ(written.exit_code, 0);
    } else if (!written.killed) {
      ADD_FAILURE() << "the child was not stopped (exit " << written.exit_code << ")";
      continue;
    }
    EXPECT_EQ(testing::run_in_child([&] { return check(folder); }).exit_code, 0);
  }
}

TEST(KillDuringSingleWriteTest, AGameWhoseIndexWriteFailedIsIndexedAfterALaterKill) {
  morvex::testing::TempDir dir;
  const fs::path folder = dir / "db";
  const testing::ChildEnd written = testing::run_in_child([&] { return fail_then_die(folder); });
  ASSERT_TRUE(written.killed) << "the child was not stopped (exit " << written.exit_code << ")";
  EXPECT_EQ(testing::run_in_child([&] { return check(folder); }).exit_code, 0);
}

}  // namespace
}  // namespace morvex::database::kv
