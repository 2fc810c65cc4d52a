// The import monitor over a real store worker: idle without one, and with
// one it keeps the progress and the outcome of each import.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/database/import_monitor.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace morvex::app {
namespace {

using morvex::testing::TempDir;
using morvex::testing::write_file;
using Cmd = database::WorkerCommand;

// `count` games of different players.
std::string games(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "[Event \"Club\"]\n[White \"Player " + std::to_string(i) +
            "\"]\n[Black \"Opponent\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n\n";
  }
  return text;
}

// Polls until the monitor holds an outcome (a minute at most).
bool poll_until_outcome(ImportMonitor& monitor) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!monitor.outcome) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    monitor.poll_events();
  }
  return true;
}

TEST(ImportMonitor, WithoutAWorkerPollingDoesNothing) {
  ImportMonitor monitor;
  monitor.poll_events();
  EXPECT_FALSE(monitor.has_worker());
  EXPECT_FALSE(monitor.worker());
  EXPECT_FALSE(monitor.running);
  EXPECT_FALSE(monitor.progress);
  EXPECT_FALSE(monitor.outcome);
}

TEST(ImportMonitor, KeepsTheProgressAndTheOutcomeOfEachImport) {
  TempDir dir("morvex-import-monitor");
  auto store = database::ScalableDatabase::create(dir / "store");
  ASSERT_TRUE(store) << store.error().display();
  auto worker = database::spawn_store_worker(std::move(*store));
  ASSERT_TRUE(worker) << worker.error();
  ImportMonitor monitor(std::move(*worker));
  ASSERT_TRUE(monitor.has_worker());

  write_file(dir / "games.pgn", games(4));
  monitor.worker()->send(Cmd::ImportPgn{dir / "games.pgn", 0});
  ASSERT_TRUE(poll_until_outcome(monitor));
  EXPECT_FALSE(monitor.running);
  ASSERT_TRUE(monitor.outcome->has_value()) << monitor.outcome->error();
  EXPECT_EQ((*monitor.outcome)->games_imported, 4u);
  ASSERT_TRUE(monitor.progress);
  EXPECT_EQ(monitor.progress->games_imported + monitor.progress->duplicates_skipped, 4u);

  // A file that is not there: the store's text.
  monitor.outcome.reset();
  monitor.worker()->send(Cmd::ImportPgn{dir / "absent.pgn", 0});
  ASSERT_TRUE(poll_until_outcome(monitor));
  ASSERT_FALSE(monitor.outcome->has_value());
  EXPECT_EQ(monitor.outcome->error(), "I/O error: No such file or directory");
}

}  // namespace
}  // namespace morvex::app
