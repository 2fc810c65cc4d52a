// Compaction: the threshold, what the store shows before and after, the
// file layout, a run given up, and recovery from a run stopped at every
// step, in the process or by killing it.

#include "database/scalable/compaction.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "database/scalable/file_writers.h"
#include "database/scalable/scalable_database.h"
#include "database/types/position_row.h"
#include "import_fixture.h"
#include "support/killed_child.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using testing::count_of;
using testing::distinct_games;
using testing::file_names;
using testing::live_games;
using testing::make_store_folders;
using testing::rows_in_file;
using testing::TempDir;
using testing::write_text_file;

// A store of `main_games` imported games, `delta_games` games added as delta
// pairs after them, and the ids of `deleted` as tombstones.
void build_store(const fs::path& dir, std::uint64_t main_games, std::uint64_t delta_games,
                 const std::vector<std::uint64_t>& deleted) {
  // Game ids run on from the import: with 20 imported games the delta games get 21, 22 and so on,
  // so a test can pick a tombstone from either side, such as 3 (imported) and 21 (first delta
  // game). The function returns void because the ASSERT_ macros need that.
  make_store_folders(dir);
  if (main_games > 0) {
    // The PGN file lies beside the store folder, not in it, so a copy or a listing of the store
    // does not contain it.
    fs::path file = dir.parent_path() / "main.pgn";
    write_text_file(file, distinct_games(main_games));
    BloomFilter filter = BloomFilter::create(100'000);
    auto imported = import_pgn_file(ImportConfig::create(dir, 10'000, nullptr), file, filter, std::nullopt);
    ASSERT_TRUE(imported) << imported.error().display();
  }
  const std::vector<std::string> moves = {"e4", "c5", "Nf3"};
  auto parquet = ParquetFileWriter::create(1);  // one DuckDB for all the small files
  ASSERT_TRUE(parquet);
  // One writer per game, numbered k, gives one delta pair per game. The number of delta games is
  // therefore also the number of games delta files, which is what the threshold counts.
  for (std::uint64_t k = 0; k < delta_games; ++k) {
    auto writer = DeltaWriter::create(dir, static_cast<std::uint32_t>(k), &*parquet);
    ASSERT_TRUE(writer);
    GameRow row = testing::sample_game(main_games + 1 + k);
    // The move text must spell the same moves as the list the position rows are derived from, or
    // the game and its positions would disagree.
    row.moves = "e4 c5 Nf3";
    auto positions = database::derive_position_rows(chess::ZobristKeys::standard(), row.game_id, moves, row.result);
    ASSERT_TRUE(writer->write_game(row, positions));
  }
  // A tombstone only records the id. The game's rows stay in their Parquet files until a
  // compaction folds the deletion in.
  for (std::uint64_t id : deleted) ASSERT_TRUE(append_deletion_at(dir, id, 1, &*parquet));
}

// What a reader of the store can see, taken before a run and compared afterwards. The row count
// alone would miss position rows that were swapped or altered, so a sum over the hashes goes with
// it.
struct Snapshot {
  std::vector<std::string> games;
  std::int64_t positions = 0;
  std::int64_t position_hash_sum = 0;
};

// The queries name the views and not the files, so games under a tombstone are left out. That is
// why the snapshot must be the same before a run, when deletions are filtered, and after it, when
// they are folded in.
Snapshot snapshot(const fs::path& dir) {
  // Taking each hash modulo 1000003 keeps the sum far inside a BIGINT: a million rows add up to
  // about 10^12 at most, while plain 64-bit hashes would overflow the cast after a few rows.
  return Snapshot{live_games(dir), count_of(dir, "SELECT COUNT(*) FROM positions"),
                  count_of(dir, "SELECT CAST(SUM(position_hash % 1000003) AS BIGINT) FROM positions")};
}

void expect_same(const Snapshot& before, const fs::path& dir) {
  Snapshot after = snapshot(dir);
  EXPECT_EQ(after.games, before.games);
  EXPECT_EQ(after.positions, before.positions);
  EXPECT_EQ(after.position_hash_sum, before.position_hash_sum);
}

// The state after a finished run: staging, journal and both old folders are gone, and so are the
// tombstones and delta files, since their content is now in the main files. Not for a run that was
// cancelled or rolled back, which keeps its delta files and tombstones.
void expect_no_leftovers(const fs::path& dir) {
  for (const char* name : {kCompactionStagingName, kCompactionJournalName, kGamesOldName, kPositionsOldName,
                           "deletions.parquet"}) {
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
  EXPECT_TRUE(file_names(dir / "delta").empty());
}

TEST(Compaction, RunsFromFiftyGamesDeltaFiles) {
  // The two sides of the threshold: 49 delta files leave the store as it is, 50 start a run.
  const std::pair<std::uint64_t, bool> cases[] = {{49, false}, {50, true}};
  for (auto [deltas, compacts] : cases) {
    SCOPED_TRACE(deltas);
    TempDir dir;
    build_store(dir.path(), 20, deltas, {3, 21});
    Snapshot before = snapshot(dir.path());
    // Both tombstones hit a stored game, 3 an imported one and 21 the first delta game. For 49
    // deltas that leaves 20 + 49 - 2 = 67 games, for 50 it leaves 68.
    ASSERT_EQ(before.games.size(), 20 + deltas - 2);
    // run() checks the threshold first and returns whether it compacted, so a store with too few
    // delta files is a success with the value false. compact(), used by the tests below, works on
    // any number of delta files.
    auto ran = Compactor::run(dir.path());
    ASSERT_TRUE(ran) << ran.error().display();
    EXPECT_EQ(*ran, compacts);
    expect_same(before, dir.path());
    if (compacts) {
      expect_no_leftovers(dir.path());
      // The new files are numbered from 0 again, although a games_000000.parquet was there before
      // the run. This works because they are written to the staging folder and then moved in as a
      // whole folder.
      EXPECT_EQ(file_names(dir.path() / "games"), std::vector<std::string>{"games_000000.parquet"});
      EXPECT_EQ(file_names(dir.path() / "positions"), std::vector<std::string>{"positions_000000.parquet"});
      // With the delta folder empty, the numbering of delta files starts over as well.
      EXPECT_EQ(next_delta_number(dir.path()), 0u);
    } else {
      EXPECT_EQ(Compactor(dir.path()).count_delta_files(), deltas);
      EXPECT_TRUE(fs::exists(dir.path() / "deletions.parquet"));
    }
  }
}

TEST(Compaction, DeletedGamesAndTheirPositionsAreGone) {
  TempDir dir;
  build_store(dir.path(), 30, 5, {1, 2, 31});
  ASSERT_TRUE(Compactor(dir.path()).compact(kCompactionMemoryBudgetMb));
  // Reads the Parquet files themselves. The games view would hide a tombstoned game even if its
  // rows were still on disk, so a count through the view could not show that they were dropped.
  auto in_files = [&](const std::string& sql) {
    return count_of(dir.path(), "SELECT COUNT(*) FROM read_parquet(" +
                                    pattern_literal(dir.path() / "games", "*.parquet") + ") " + sql);
  };
  EXPECT_EQ(in_files("WHERE game_id IN (1, 2, 31)"), 0);
  // 30 imported and 5 delta games less the 3 deleted ones.
  EXPECT_EQ(in_files(""), 32);
  EXPECT_EQ(count_of(dir.path(), "SELECT COUNT(*) FROM read_parquet(" +
                                     pattern_literal(dir.path() / "positions", "*.parquet") +
                                     ") WHERE game_id IN (1, 2, 31)"),
            0);
  expect_no_leftovers(dir.path());
}

TEST(Compaction, EveryGameDeletedLeavesEmptyFolders) {
  TempDir dir;
  // No import here: the store consists of three delta games, and each has a tombstone, so the run
  // has no rows to write. It must still succeed, and it leaves no file without rows behind.
  build_store(dir.path(), 0, 3, {1, 2, 3});
  ASSERT_TRUE(Compactor(dir.path()).compact(kCompactionMemoryBudgetMb));
  EXPECT_TRUE(file_names(dir.path() / "games").empty());
  EXPECT_TRUE(file_names(dir.path() / "positions").empty());
  // The views have to work on folders without files too, giving a count of 0 and not an error.
  EXPECT_EQ(count_of(dir.path(), "SELECT COUNT(*) FROM games"), 0);
  expect_no_leftovers(dir.path());
}

TEST(Compaction, SmallBudgetSplitsSortedFiles) {
  TempDir dir;
  // 25,000 imported and 2 delta games without deletions make 25,002 games, which at 10,000 per
  // file fill two files and leave 5,002 for a third.
  build_store(dir.path(), 25'000, 2, {});
  Snapshot before = snapshot(dir.path());
  ASSERT_TRUE(Compactor(dir.path()).compact(1));  // 10,000 games and 100,000 positions per file
  expect_same(before, dir.path());
  EXPECT_EQ(file_names(dir.path() / "games"),
            (std::vector<std::string>{"games_000000.parquet", "games_000001.parquet", "games_000002.parquet"}));
  const std::pair<const char*, std::int64_t> sizes[] = {
      {"games_000000.parquet", 10'000}, {"games_000001.parquet", 10'000}, {"games_000002.parquet", 5'002}};
  for (auto [name, rows] : sizes) EXPECT_EQ(rows_in_file(dir.path() / "games" / name), rows) << name;
  // Positions files start at the last games file's number and follow each
  // other in game order without overlapping: a game's rows stay in one file.
  auto positions = file_names(dir.path() / "positions");
  // With a single positions file the overlap check below would prove nothing. The zero-padded
  // numbers make the order of names the order of the files, which that check relies on.
  ASSERT_GE(positions.size(), 2u);
  EXPECT_EQ(positions.front(), "positions_000002.parquet");
  // Ids start at 1, so the first file passes against 0. The comparison is strict: if a game's rows
  // were split over two files, the second file's smallest id would equal the first one's largest
  // and the test would fail.
  std::uint64_t previous_max = 0;
  for (const auto& name : positions) {
    auto engine = DuckDbEngine::create(dir.path(), 256);
    ASSERT_TRUE(engine);
    auto rows = engine->query_rows("SELECT MIN(game_id), MAX(game_id) FROM read_parquet(" +
                                   file_literal(dir.path() / "positions" / name) + ")");
    ASSERT_TRUE(rows);
    EXPECT_GT((*rows)[0][0].u, previous_max) << name;
    previous_max = (*rows)[0][1].u;
  }
}

// An old folder beside a complete games folder may be someone's last copy, so a run must neither
// overwrite nor delete it. It stops with an Io error before the store is touched and clears its
// own staging folder.
TEST(Compaction, LeftoverOldFolderStopsTheRunAndKeepsTheStore) {
  TempDir dir;
  build_store(dir.path(), 10, 2, {});
  Snapshot before = snapshot(dir.path());
  fs::create_directories(dir.path() / kGamesOldName);
  // The text is no Parquet, which does not matter here: the file's presence is what stops the run.
  write_text_file(dir.path() / kGamesOldName / "games_000000.parquet", "old copy");
  auto compacted = Compactor(dir.path()).compact(kCompactionMemoryBudgetMb);
  ASSERT_FALSE(compacted);
  EXPECT_EQ(compacted.error().kind, StoreError::Kind::Io);
  expect_same(before, dir.path());
  EXPECT_TRUE(fs::exists(dir.path() / kGamesOldName / "games_000000.parquet"));
  EXPECT_FALSE(fs::exists(dir.path() / kCompactionStagingName));
}

// A run stopped at each step as by a crash, then the store opened again.
TEST(Compaction, InterruptedRunIsRecoveredWithoutLosingAGame) {
  // The first step reported is the one where the staging files are complete. From there on the new
  // files hold the whole store, so recovery goes forward at each of these steps and does not roll
  // back.
  const std::pair<CompactionStep, CompactionRecovery> cases[] = {
      {CompactionStep::StagingWritten, CompactionRecovery::Finished},
      {CompactionStep::GamesMovedAside, CompactionRecovery::Finished},
      {CompactionStep::PositionsMovedAside, CompactionRecovery::Finished},
      {CompactionStep::GamesMovedIn, CompactionRecovery::Finished},
      {CompactionStep::PositionsMovedIn, CompactionRecovery::Finished},
      {CompactionStep::CleaningStarted, CompactionRecovery::Finished},
      {CompactionStep::OldFoldersRemoved, CompactionRecovery::Finished},
      {CompactionStep::DeltaFilesRemoved, CompactionRecovery::Finished},
  };
  TempDir original;
  // Ids 41 to 46 are the delta games, so the tombstones hit one imported game (2) and one delta
  // game (42), and 44 games must survive each case.
  build_store(original.path(), 40, 6, {2, 42});
  const Snapshot before = snapshot(original.path());
  for (auto [step, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(step));
    TempDir dir;
    // Each case starts from its own copy of the same store, so one snapshot serves them all and no
    // case sees what another left behind.
    fs::copy(original.path(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Compactor compactor(dir.path());
    // A hook that returns false ends the run right after that step, leaving the files as a crash
    // there would. compact() still reports success, so the stop is not seen as an error.
    compactor.set_step_hook([step](CompactionStep at) { return at != step; });
    ASSERT_TRUE(compactor.compact(kCompactionMemoryBudgetMb));
    auto recovered = recover_compaction(dir.path());
    ASSERT_TRUE(recovered) << recovered.error().display();
    EXPECT_EQ(*recovered, expected);
    expect_same(before, dir.path());
    expect_no_leftovers(dir.path());
    // Recovery can be repeated: once it has finished, a second call finds no journal and no old
    // folder to act on.
    EXPECT_EQ(recover_compaction(dir.path()), CompactionRecovery::Nothing);
  }
}

// A run given up while its new files are written: asked before it starts,
// or while DuckDB copies the games.
TEST(Compaction, ACancelledRunLeavesTheStoreAsItWas) {
  enum class When { BeforeTheRun, WhileWriting };
  TempDir original;
  // The delta games have the ids 3001 to 3050, so again one imported and one delta game are
  // deleted. 50 delta files are also the number that must still be counted after the cancelled
  // run.
  build_store(original.path(), 3000, 50, {2, 3001});
  const Snapshot before = snapshot(original.path());
  for (When when : {When::BeforeTheRun, When::WhileWriting}) {
    SCOPED_TRACE(static_cast<int>(when));
    TempDir dir;
    fs::copy(original.path(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Already true in the first case, so compact() finds the request at its first check and no
    // thread is needed.
    std::atomic<bool> cancel{when == When::BeforeTheRun};
    // Declared after dir and cancel, so it is destroyed before them: its destructor joins the
    // thread, which uses both by reference.
    std::jthread canceller;
    if (when == When::WhileWriting) {
      canceller = std::jthread([&](std::stop_token stop) {
        // The staging games folder is the sign that writing has begun. The stop token ends the
        // wait if compact() returns without that folder having been seen.
        while (!stop.stop_requested() && !fs::exists(dir.path() / kCompactionStagingName / "games")) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        cancel = true;
      });
    }
    auto compacted = Compactor(dir.path()).compact(kCompactionMemoryBudgetMb, &cancel);
    // Assigning an empty jthread asks the running one to stop and joins it. After this line
    // nothing else looks into the store folder or writes the flag while the checks run.
    canceller = std::jthread();
    ASSERT_FALSE(compacted);
    // Cancelled is a kind of its own, so a caller can tell a run that was given up from one that
    // failed.
    EXPECT_EQ(compacted.error().kind, StoreError::Kind::Cancelled) << compacted.error().display();
    expect_same(before, dir.path());
    EXPECT_EQ(Compactor(dir.path()).count_delta_files(), 50u);
    EXPECT_TRUE(fs::exists(dir.path() / "deletions.parquet"));
    // Checked one by one because expect_no_leftovers also wants the delta files and tombstones
    // gone, and after a cancelled run these must still be there.
    for (const char* name : {kCompactionStagingName, kCompactionJournalName, kGamesOldName, kPositionsOldName}) {
      EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    }
    // Nothing is left that stops the next run.
    ASSERT_TRUE(Compactor(dir.path()).compact(kCompactionMemoryBudgetMb));
    expect_same(before, dir.path());
    expect_no_leftovers(dir.path());
  }
}

// ---- a compaction killed as by a crash or the user ----

constexpr const char* kKilledStoreVariable = "MORVEX_KILLED_COMPACTION_STORE";
// The step travels as decimal text, the enum's number or -1, and the child reads it back with
// atoi.
constexpr const char* kKilledStepVariable = "MORVEX_KILLED_COMPACTION_STEP";
// Names the variable that carries the number of the pipe descriptor on which the child reports
// that it is ready.
constexpr const char* kKilledPipeVariable = "MORVEX_KILLED_COMPACTION_PIPE";
constexpr int kWhileCopying = -1;  // no step: killed while the new files are written

// One byte on the pipe is the whole message. If it cannot be written the parent would wait for
// nothing, so the process ends at once with code 3. _Exit runs no destructors, which suits a call
// from the watcher thread while the compaction is still working.
void report_ready(int fd) {
  const char ready = 'k';
  if (::write(fd, &ready, 1) != 1) std::_Exit(3);
}

// The child's side, a process of its own (exec'd by the test below): it
// compacts and, at the step it was given, tells the parent and waits there
// to be killed; or tells it as soon as the first new file is being written.
TEST(KilledCompactionChild, CompactsUntilKilled) {
  const char* store = std::getenv(kKilledStoreVariable);
  const char* step = std::getenv(kKilledStepVariable);
  const char* pipe = std::getenv(kKilledPipeVariable);
  // In an ordinary run of the test program the variables are not set, and the test skips itself
  // instead of waiting forever in the loops below.
  if (!store || !step || !pipe) GTEST_SKIP() << "run by KilledCompaction only";
  const fs::path dir = store;
  const int stop_at = std::atoi(step);
  const int report_fd = std::atoi(pipe);
  std::jthread watcher;
  if (stop_at == kWhileCopying) {
    watcher = std::jthread([&] {
      // Waits for a file, not just the folder, so the kill falls while rows are being written. The
      // loop needs no way out since the process is killed.
      while (file_names(dir / kCompactionStagingName / "games").empty()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      report_ready(report_fd);
    });
  }
  Compactor compactor(dir);
  // The hook runs inside compact(), so blocking in it freezes the store exactly at this step until
  // the kill arrives. For the copy case no step matches and the run goes on while the watcher
  // reports.
  compactor.set_step_hook([&](CompactionStep at) {
    if (static_cast<int>(at) != stop_at) return true;
    report_ready(report_fd);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  });
  (void)compactor.compact(kCompactionMemoryBudgetMb);
  // Reached only when the kill came late in the copy case; the parent checks
  // the store all the same.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(KilledCompaction, TheReopenedStoreHasEveryGameOnce) {
  const int steps[] = {kWhileCopying,
                       static_cast<int>(CompactionStep::StagingWritten),
                       static_cast<int>(CompactionStep::GamesMovedAside),
                       static_cast<int>(CompactionStep::GamesMovedIn),
                       static_cast<int>(CompactionStep::CleaningStarted),
                       static_cast<int>(CompactionStep::DeltaFilesRemoved)};
  TempDir original;
  // 2,000 imported and 50 delta games less two deleted ones: each reopened store must show 2,048
  // games.
  build_store(original.path(), 2000, 50, {2, 2001});
  const Snapshot before = snapshot(original.path());
  for (int step : steps) {
    SCOPED_TRACE(step);
    TempDir dir;
    fs::copy(original.path(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The child is this same test program, asked for a single test by name. It needs a process of
    // its own because a kill ends all its threads and open files at once, which a hook that
    // returns false cannot imitate.
    const morvex::testing::KilledChild child = morvex::testing::run_child_then_kill(
        "KilledCompactionChild.CompactsUntilKilled",
        {{kKilledStoreVariable, dir.path().string()}, {kKilledStepVariable, std::to_string(step)}},
        kKilledPipeVariable);
    ASSERT_TRUE(child.ready) << child.ended;
    // A child that ended by itself would not have been a crash, so being ready is not enough: it
    // must also have died from the kill.
    ASSERT_TRUE(child.killed) << child.ended;
    // (A kill during the copy may come after the run's end on a slow machine.)
    if (step != kWhileCopying) {
      EXPECT_TRUE(fs::exists(dir.path() / kCompactionJournalName)) << "killed mid-run";
    }

    // Opening the store is what recovers it here; the test makes no call to recover_compaction.
    auto opened = ScalableDatabase::open(dir.path());
    ASSERT_TRUE(opened) << opened.error().display();
    // The store is closed before the checks and the next compaction, so that no open engine is
    // left on the files they read and replace.
    ASSERT_TRUE(std::move(*opened).close());
    expect_same(before, dir.path());
    // Delta files and tombstones are not checked yet: a run killed while copying is rolled back
    // and keeps them. They must be gone after the run below.
    for (const char* name : {kCompactionStagingName, kCompactionJournalName, kGamesOldName, kPositionsOldName}) {
      EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    }
    // The next run starts clean and folds everything in.
    ASSERT_TRUE(Compactor(dir.path()).compact(kCompactionMemoryBudgetMb));
    expect_same(before, dir.path());
    expect_no_leftovers(dir.path());
  }
}

TEST(Compaction, UnfinishedStagingIsRolledBack) {
  TempDir dir;
  build_store(dir.path(), 10, 3, {4});
  Snapshot before = snapshot(dir.path());
  fs::create_directories(dir.path() / kCompactionStagingName / "games");
  // Number 7 does not occur in so small a store, so if a later run took this file over, its name
  // would show up in the listing at the end.
  write_text_file(dir.path() / kCompactionStagingName / "games" / "games_000007.parquet", "half written");
  // The journal as it stands before staging is complete. With the phase still at staging the old
  // files are the full store, so recovery discards the new ones.
  write_text_file(dir.path() / kCompactionJournalName, "morvex compaction journal 1\nphase staging\n");
  EXPECT_EQ(recover_compaction(dir.path()), CompactionRecovery::RolledBack);
  EXPECT_FALSE(fs::exists(dir.path() / kCompactionStagingName));
  EXPECT_FALSE(fs::exists(dir.path() / kCompactionJournalName));
  expect_same(before, dir.path());
  EXPECT_EQ(Compactor(dir.path()).count_delta_files(), 3u);
  // A later run does not pick up the stale staging file.
  ASSERT_TRUE(Compactor(dir.path()).compact(kCompactionMemoryBudgetMb));
  EXPECT_EQ(file_names(dir.path() / "games"), std::vector<std::string>{"games_000000.parquet"});
  expect_same(before, dir.path());
}

TEST(Compaction, OldFolderThatHoldsTheOnlyCopyIsPutBack) {
  TempDir dir;
  build_store(dir.path(), 10, 0, {});
  Snapshot before = snapshot(dir.path());
  // No journal is written: recovery has to conclude from the missing games folder alone that the
  // old one holds the only copy, and rename it back.
  fs::rename(dir.path() / "games", dir.path() / kGamesOldName);
  EXPECT_EQ(recover_compaction(dir.path()), CompactionRecovery::RolledBack);
  EXPECT_FALSE(fs::exists(dir.path() / kGamesOldName));
  expect_same(before, dir.path());
}

TEST(Compaction, TombstonesAddedAfterAnInterruptedRunStay) {
  TempDir dir;
  build_store(dir.path(), 10, 2, {1});
  Compactor compactor(dir.path());
  // At this step the new folders are in place and the tombstone for game 1 is folded in, but the
  // deletions file still exists. Recovery therefore has to tell folded tombstones from new ones.
  compactor.set_step_hook([](CompactionStep at) { return at != CompactionStep::CleaningStarted; });
  ASSERT_TRUE(compactor.compact(kCompactionMemoryBudgetMb));
  // The store goes on before it is opened again: another game is deleted.
  ASSERT_TRUE(append_deletion_at(dir.path(), 5, 2));
  EXPECT_EQ(recover_compaction(dir.path()), CompactionRecovery::Finished);
  // Removing the whole file, as a plain finish does, would bring game 5 back, since its rows are
  // in the new main files.
  EXPECT_TRUE(fs::exists(dir.path() / "deletions.parquet"));
  EXPECT_EQ(count_of(dir.path(), "SELECT COUNT(*) FROM games WHERE game_id = 5"), 0);
  EXPECT_EQ(count_of(dir.path(), "SELECT COUNT(*) FROM games"), 10);  // 12 - 1 folded - 1 new
}

// A journal that cannot be understood gives no hint which files are complete. Recovery reports it
// as corrupted and keeps it, instead of guessing and deleting games.
TEST(Compaction, UnreadableJournalIsLeftAlone) {
  TempDir dir;
  make_store_folders(dir.path());
  write_text_file(dir.path() / kCompactionJournalName, "something else\n");
  auto recovered = recover_compaction(dir.path());
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().kind, StoreError::Kind::CorruptedFile);
  EXPECT_TRUE(fs::exists(dir.path() / kCompactionJournalName));
}

TEST(DeltaFiles, ParseDeltaNumber) {
  // The number has to fit 32 bits: 4294967295 is the largest, one more gives nothing and does not
  // wrap to 0. One leading plus is accepted, while a minus, a space, a missing digit or a further
  // suffix is not. Positions files give nothing, so a pair is counted once.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"games_delta_000.parquet", 0u},        {"games_delta_007.parquet", 7u},
      {"games_delta_+7.parquet", 7u},         {"games_delta_4294967295.parquet", 4294967295u},
      {"games_delta_4294967296.parquet", {}}, {"games_delta_.parquet", {}},
      {"games_delta_x7.parquet", {}},         {"games_delta_-7.parquet", {}},
      {"games_delta_ 7.parquet", {}},         {"games_delta_+.parquet", {}},
      {"positions_delta_007.parquet", {}},    {"games_delta_007.parquet.tmp", {}},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(parse_delta_number(name), expected) << name;
}

// Having nothing to remove counts as success, so the removal can be repeated after an
// interruption. In the delta folder just the finished games and positions files go; a temporary
// file and a foreign one stay.
TEST(DeltaFiles, RemovalLeavesOtherFiles) {
  TempDir dir;
  EXPECT_TRUE(remove_delta_files(dir.path()));  // no delta folder
  EXPECT_TRUE(remove_deletions_file(dir.path()));
  fs::create_directories(dir.path() / "delta");
  for (const char* name : {"games_delta_001.parquet", "positions_delta_001.parquet", "notes.txt",
                           "games_delta_001.parquet.tmp"}) {
    write_text_file(dir.path() / "delta" / name, "x");
  }
  write_text_file(dir.path() / "deletions.parquet", "x");
  ASSERT_TRUE(remove_delta_files(dir.path()));
  EXPECT_EQ(file_names(dir.path() / "delta"), (std::vector<std::string>{"games_delta_001.parquet.tmp", "notes.txt"}));
  ASSERT_TRUE(remove_deletions_file(dir.path()));
  EXPECT_FALSE(fs::exists(dir.path() / "deletions.parquet"));
}

}  // namespace
}  // namespace morvex::database
