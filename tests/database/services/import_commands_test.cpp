// Imports and index builds through the worker: event order, several files
// with a missing one, cancellation, and imports that fail part-way.

#include <gtest/gtest.h>

#include <algorithm>

#include "chess/position.h"
#include "chess/zobrist.h"
#include "database/scalable/summary.h"
#include "util/log.h"
#include "worker_fixture.h"

namespace morvex::database::testing {
namespace {

using namespace std::chrono_literals;
using Cmd = WorkerCommand;
using Ev = WorkerEvent;

// The event names with runs of progress events folded into one "+" entry.
std::string shape(const std::vector<WorkerEvent>& events) {
  std::string text;
  std::string_view previous;
  for (const auto& e : events) {
    bool progress = e.is<Ev::ImportProgress>() || e.is<Ev::IndexProgress>() || e.is<Ev::ImportFilesProgress>();
    if (progress && e.name() == previous) continue;
    text += std::string(e.name()) + (progress ? "+ " : " ");
    previous = e.name();
  }
  return text;
}

class ImportTest : public WorkerTest {
 protected:
  std::filesystem::path pgn_file(const std::string& name, int games, const std::string& prefix = "P") {
    auto path = temp_.path() / name;
    write_file(path, pgn_games(games, prefix));
    return path;
  }
  std::int64_t stored_games() {
    worker().send(Cmd::Search{.filter = {}, .opening = {}, .query_id = 1, .offset = 0, .limit = 1, .sort = {}});
    auto page = reply<Ev::SearchResult>();
    EXPECT_TRUE(page.result);
    return page.result ? static_cast<std::int64_t>(page.result->total_count) : -1;
  }
  std::uint64_t metadata_count() {
    auto metadata = DatabaseMetadata::load(store_dir());
    EXPECT_TRUE(metadata);
    return metadata ? metadata->total_game_count : 0;
  }
};

TEST_F(ImportTest, ImportPgnSendsProgressThenCompleteThenIndexProgressThenRebuilt) {
  start();
  worker().send(Cmd::ImportPgn{pgn_file("games.pgn", 300), 500});
  auto events = events_until<Ev::IndexRebuilt>();
  EXPECT_EQ(shape(events), "ImportProgress+ ImportComplete IndexProgress+ IndexRebuilt ");
  auto complete = std::find_if(events.begin(), events.end(), [](auto& e) { return e.template is<Ev::ImportComplete>(); });
  ASSERT_NE(complete, events.end());
  const auto& summary = complete->get_if<Ev::ImportComplete>()->result;
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(summary->games_imported, 300u);
  EXPECT_FALSE(summary->cancelled);
  const auto& rebuilt = events.back().get_if<Ev::IndexRebuilt>()->result;
  ASSERT_TRUE(rebuilt) << rebuilt.error().display();
  EXPECT_GT(rebuilt->rows_indexed, 0u);
  EXPECT_EQ(metadata_count(), 300u) << "metadata.json saved after the import";
  EXPECT_EQ(stored_games(), 300);
  EXPECT_FALSE(worker().try_recv_event());

  // A game added afterwards gets an id past the imported ones.
  worker().send(Cmd::AddGame{valid_row(0, "After import"), positions_for(0, 1), 8});
  auto added = reply<Ev::GameAdded>();
  ASSERT_TRUE(added.result) << added.result.error().display();
  worker().send(Cmd::GetGame{.request_id = 9, .game_id = 301});
  auto loaded = reply<Ev::GameLoaded>();
  ASSERT_TRUE(loaded.result && loaded.result->has_value());
  EXPECT_EQ((*loaded.result)->white, "After import");
}

TEST_F(ImportTest, ImportPgnOfAMissingFileAnswersWithTheErrorAndNoRebuild) {
  start();
  worker().send(Cmd::ImportPgn{temp_.path() / "absent.pgn", 10000});
  worker().send(Cmd::GetGame{.request_id = 5, .game_id = 1});
  auto events = events_until<Ev::GameLoaded>();
  EXPECT_EQ(shape(events), "ImportComplete GameLoaded ");
  const auto& result = events.front().get_if<Ev::ImportComplete>()->result;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, StoreError::Kind::Io);
  EXPECT_EQ(metadata_count(), 0u);
}

TEST_F(ImportTest, ACancelSentWhileIdleDoesNotStopTheNextImport) {
  start();
  worker().send(Cmd::Cancel{});
  worker().send(Cmd::GetGame{.request_id = 1, .game_id = 1});
  EXPECT_TRUE(reply<Ev::GameLoaded>().result);
  worker().send(Cmd::ImportPgn{pgn_file("games.pgn", 200), 10000});
  auto events = events_until<Ev::IndexRebuilt>();
  auto complete = std::find_if(events.begin(), events.end(), [](auto& e) { return e.template is<Ev::ImportComplete>(); });
  ASSERT_NE(complete, events.end());
  const auto& summary = complete->get_if<Ev::ImportComplete>()->result;
  ASSERT_TRUE(summary);
  EXPECT_FALSE(summary->cancelled);
  EXPECT_EQ(summary->games_imported, 200u);
  EXPECT_TRUE(events.back().get_if<Ev::IndexRebuilt>()->result);
}

TEST_F(ImportTest, ImportFilesWithAMissingMiddleFile) {
  start();
  auto a = pgn_file("a.pgn", 120, "A");
  auto c = pgn_file("c.pgn", 80, "C");
  worker().send(Cmd::ImportFiles{{a, temp_.path() / "b.pgn", c}, 10000});
  auto events = events_until<Ev::ImportFilesComplete>();
  EXPECT_EQ(shape(events), "ImportFilesProgress+ IndexProgress+ IndexRebuilt ImportFilesComplete ");

  std::vector<std::uint64_t> indices;
  for (const auto& e : events) {
    if (auto* p = e.get_if<Ev::ImportFilesProgress>()) {
      if (indices.empty() || indices.back() != p->file_index) indices.push_back(p->file_index);
      EXPECT_EQ(p->files_total, 3u);
      EXPECT_EQ(p->failed_so_far, p->file_index == 2 ? 1u : 0u);
      EXPECT_EQ(p->current_file, p->file_index == 0 ? "a.pgn" : "c.pgn");
    }
  }
  EXPECT_EQ(indices, (std::vector<std::uint64_t>{0, 2}));

  const auto& done = *events.back().get_if<Ev::ImportFilesComplete>();
  EXPECT_EQ(done.failed_files, std::vector<std::string>{"b.pgn"});
  ASSERT_EQ(done.imported_files.size(), 2u);
  EXPECT_EQ(done.imported_files[0], (FileImportResult{"a.pgn", 120, 0, 0, {}, {}}));
  EXPECT_EQ(done.imported_files[1], (FileImportResult{"c.pgn", 80, 0, 0, {}, {}}));
  EXPECT_EQ(done.games_imported, 200u);
  EXPECT_EQ(done.files_imported, 2u);
  EXPECT_EQ(done.files_total, 3u);
  EXPECT_FALSE(done.cancelled);
  EXPECT_EQ(metadata_count(), 200u);
  EXPECT_EQ(stored_games(), 200);
}

TEST_F(ImportTest, ImportFilesEdgeRuns) {
  start();
  // An empty list: one complete event with zeros.
  worker().send(Cmd::ImportFiles{{}, 0});
  auto events = events_until<Ev::ImportFilesComplete>();
  EXPECT_EQ(shape(events), "ImportFilesComplete ");
  const auto& empty = *events.back().get_if<Ev::ImportFilesComplete>();
  EXPECT_EQ(empty.files_total, 0u);
  EXPECT_EQ(empty.games_imported, 0u);
  EXPECT_FALSE(empty.cancelled);

  // Every file fails: no rebuild.
  worker().send(Cmd::ImportFiles{{temp_.path() / "x.pgn", temp_.path() / "y.pgn"}, 0});
  events = events_until<Ev::ImportFilesComplete>();
  EXPECT_EQ(shape(events), "ImportFilesComplete ");
  const auto& failed = *events.back().get_if<Ev::ImportFilesComplete>();
  EXPECT_EQ(failed.failed_files, (std::vector<std::string>{"x.pgn", "y.pgn"}));
  EXPECT_EQ(failed.failure_reasons.size(), 2u) << "each file not read says why";
  EXPECT_EQ(failed.files_imported, 0u);
  EXPECT_EQ(failed.files_total, 2u);
  EXPECT_FALSE(failed.cancelled);
}

// An import indexes only the games it added: a file imported again adds
// none and ends with its outcome, no index work after it; a file with new
// games adds their positions to the index, which then finds every game.
TEST_F(ImportTest, AnImportIndexesOnlyTheGamesItAdded) {
  start();
  const auto first = pgn_file("first.pgn", 300, "A");
  worker().send(Cmd::ImportFiles{{first}, 10000});
  auto events = events_until<Ev::ImportFilesComplete>();
  EXPECT_EQ(shape(events), "ImportFilesProgress+ IndexProgress+ IndexRebuilt ImportFilesComplete ");
  const auto first_rebuilt = std::find_if(events.begin(), events.end(), [](auto& e) { return e.template is<Ev::IndexRebuilt>(); });
  ASSERT_TRUE(first_rebuilt->template get_if<Ev::IndexRebuilt>()->result);
  const std::uint64_t rows_first = first_rebuilt->template get_if<Ev::IndexRebuilt>()->result->rows_indexed;

  // The same file again: every game a duplicate, nothing to index.
  worker().send(Cmd::ImportFiles{{first}, 10000});
  events = events_until<Ev::ImportFilesComplete>();
  EXPECT_EQ(shape(events).find("Index"), std::string::npos) << shape(events);
  EXPECT_EQ(events.back().get_if<Ev::ImportFilesComplete>()->duplicates_skipped, 300u);
  worker().send(Cmd::ImportPgn{first, 10000});
  events = events_until<Ev::ImportComplete>();
  worker().send(Cmd::GetGame{.request_id = 3, .game_id = 1});
  auto after = events_until<Ev::GameLoaded>();
  EXPECT_EQ(shape(after), "GameLoaded ") << "no index work follows an import that added nothing";

  // A few new games: only their positions are added (the many held stay).
  const auto second = pgn_file("second.pgn", 20, "B");
  worker().send(Cmd::ImportPgn{second, 10000});
  events = events_until<Ev::IndexRebuilt>();
  const auto& added = events.back().get_if<Ev::IndexRebuilt>()->result;
  ASSERT_TRUE(added) << added.error().display();
  EXPECT_GT(added->rows_indexed, rows_first);
  std::uint64_t ingest_total = 0;
  for (const auto& e : events) {
    if (const auto* p = e.get_if<Ev::IndexProgress>(); p && p->progress.phase == IndexBuildPhase::Ingesting) {
      ingest_total = p->progress.rows_total;
    }
  }
  EXPECT_EQ(ingest_total, added->rows_indexed - rows_first) << "only the new rows were copied";
  EXPECT_EQ(stored_games(), 320);
  // The index finds the new games.
  const std::uint64_t start_position =
      chess::zobrist_hash(chess::ZobristKeys::standard(), chess::Position::starting());
  worker().send(Cmd::SearchPosition{.query_id = 4, .position_hash = start_position, .limit = 1000, .offset = 0});
  auto hits = reply<Ev::PositionResult>();
  ASSERT_TRUE(hits.result);
  EXPECT_EQ(hits.result->size(), 320u);
  EXPECT_EQ(hits.total, 320u);
}

// A cancel that arrives after every game was read stops nothing: the
// outcome says the import is complete.
// Every game of the file was read, its last batch is being written: the
// cancel drops that batch (the user asked to stop, and reading is long
// over), and it does not reach the next import.
TEST_F(ImportTest, ACancelAfterTheLastGameWasReadDropsTheBatchStillWritten) {
  WorkerHooks hooks;
  std::atomic<int> batches{0};
  hooks.configure_import = [this, &batches](ImportConfig& config) {
    config.before_write = [this, &batches](std::uint32_t, ImportFileKind kind, int) -> std::optional<StoreError> {
      // Writing the first file's only batch: every game of it has been read.
      if (kind == ImportFileKind::Games && batches++ == 0) {
        worker().send(WorkerCommand::Cancel{});
        // The watcher moves the cancel into the flag within a millisecond;
        // the import, waiting for this batch, sees it meanwhile.
        std::this_thread::sleep_for(2s);
      }
      return std::nullopt;
    };
  };
  start(std::move(hooks));
  worker().send(Cmd::ImportFiles{{pgn_file("small.pgn", 40)}, 10000});
  auto events = events_until<Ev::ImportFilesComplete>();
  const auto& done = *events.back().get_if<Ev::ImportFilesComplete>();
  EXPECT_TRUE(done.cancelled);
  EXPECT_EQ(done.games_imported, 0u);
  worker().send(Cmd::ImportPgn{pgn_file("more.pgn", 30, "M"), 10000});
  events = events_until<Ev::ImportComplete>();
  const auto& summary = events.back().get_if<Ev::ImportComplete>()->result;
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_FALSE(summary->cancelled);
  EXPECT_EQ(summary->games_imported, 30u);
}

TEST_F(ImportTest, ImportFilesCancelledDuringTheFirstFileStopsBeforeTheSecond) {
  WorkerHooks hooks;
  // A cancel arrives while the first file's game 10 is taken in; the
  // watcher moves it into the flag.
  std::atomic<bool> sent{false};
  hooks.configure_import = [this, &sent](ImportConfig& config) {
    config.on_game = [this, &sent](std::uint64_t game_index) {
      if (game_index == 10 && !sent.exchange(true)) {
        worker().send(WorkerCommand::Cancel{});
        std::this_thread::sleep_for(50ms);
      }
    };
  };
  start(std::move(hooks));
  worker().send(Cmd::ImportFiles{{pgn_file("a.pgn", 60, "A"), pgn_file("b.pgn", 60, "B")}, 0});
  auto events = events_until<Ev::ImportFilesComplete>();
  EXPECT_EQ(shape(events), "ImportFilesProgress+ IndexProgress+ IndexRebuilt ImportFilesComplete ")
      << "the games kept are indexed";
  const auto& done = *events.back().get_if<Ev::ImportFilesComplete>();
  EXPECT_TRUE(done.cancelled);
  ASSERT_EQ(done.imported_files.size(), 1u) << "the second file is not started";
  EXPECT_EQ(done.imported_files[0].file_name, "a.pgn");
  EXPECT_EQ(done.games_imported, 10u) << "what the first file imported is counted";
  EXPECT_EQ(stored_games(), 10);
}

TEST_F(ImportTest, AnImportThatFailsPartWayReportsAndIndexesTheGamesItWrote) {
  WorkerHooks hooks;
  // Every attempt to write the second batch fails.
  hooks.configure_import = [](ImportConfig& config) {
    config.before_write = [](std::uint32_t batch, ImportFileKind, int) -> std::optional<StoreError> {
      if (batch == 1) return StoreError::parquet_write("disk full");
      return std::nullopt;
    };
  };
  start(std::move(hooks));
  worker().send(Cmd::ImportPgn{pgn_file("big.pgn", 10'003), 10'000});
  auto events = events_until<Ev::IndexRebuilt>();
  // Progress items may or may not come before the failure; never after it.
  auto complete = std::find_if(events.begin(), events.end(), [](auto& e) { return e.template is<Ev::ImportComplete>(); });
  ASSERT_NE(complete, events.end());
  EXPECT_EQ(shape({complete, events.end()}), "ImportComplete IndexProgress+ IndexRebuilt ");
  const auto& result = complete->get_if<Ev::ImportComplete>()->result;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, StoreError::Kind::ImportAborted);
  EXPECT_EQ(result.error().games_written, 10'000u) << "the batch that was written is reported";
  const auto& rebuilt = events.back().get_if<Ev::IndexRebuilt>()->result;
  ASSERT_TRUE(rebuilt) << rebuilt.error().display();
  EXPECT_EQ(metadata_count(), 10'000u);
  EXPECT_EQ(stored_games(), 10'000);
}

TEST_F(ImportTest, ImportPgnCancelledMidwayKeepsWhatItWroteAndStillRebuilds) {
  WorkerHooks hooks;
  // The cancel arrives while game 500 is taken in; the import stops there.
  hooks.configure_import = [this](ImportConfig& config) {
    config.on_game = [this](std::uint64_t game_index) {
      if (game_index == 500) {
        worker().send(WorkerCommand::Cancel{});
        std::this_thread::sleep_for(50ms);  // the watcher polls every millisecond
      }
    };
  };
  start(std::move(hooks));
  worker().send(Cmd::ImportPgn{pgn_file("games.pgn", 800), 0});
  auto events = events_until<Ev::IndexRebuilt>();
  auto complete = std::find_if(events.begin(), events.end(), [](auto& e) { return e.template is<Ev::ImportComplete>(); });
  ASSERT_NE(complete, events.end());
  EXPECT_EQ(shape({complete, events.end()}), "ImportComplete IndexProgress+ IndexRebuilt ");
  const auto& summary = complete->get_if<Ev::ImportComplete>()->result;
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_TRUE(summary->cancelled);
  EXPECT_EQ(summary->games_imported, 500u);
  EXPECT_TRUE(events.back().get_if<Ev::IndexRebuilt>()->result);
  EXPECT_EQ(metadata_count(), 500u);
  EXPECT_EQ(stored_games(), 500);
}

TEST_F(ImportTest, ShutdownWaitsForTheRunningImportAndItsRebuild) {
  start();
  worker().send(Cmd::ImportPgn{pgn_file("games.pgn", 400), 0});
  std::move(worker()).shutdown();  // no Cancel: the import runs to its end first
  handle_.reset();
  auto metadata = DatabaseMetadata::load(store_dir());
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->total_game_count, 400u);
  auto reopened = ScalableDatabase::open(store_dir());
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ(reopened->index_status(), IndexStatus::Ready) << "the rebuild finished before the store was closed";
}

TEST_F(ImportTest, BuildIndexCancelReachesTheRebuild) {
  std::atomic<bool> armed{false};
  WorkerHooks hooks;
  hooks.before_event = [this, &armed](const WorkerEvent& event) {
    auto* progress = event.get_if<WorkerEvent::IndexProgress>();
    if (progress && progress->progress.phase == IndexBuildPhase::Counting && armed.exchange(false)) {
      worker().send(WorkerCommand::Cancel{});
      std::this_thread::sleep_for(50ms);  // the watcher polls every millisecond
    }
  };
  start(std::move(hooks));
  worker().send(Cmd::ImportPgn{pgn_file("games.pgn", 100), 0});
  auto imported = events_until<Ev::IndexRebuilt>();
  ASSERT_TRUE(imported.back().get_if<Ev::IndexRebuilt>()->result);

  armed = true;
  util::LogCapture log;
  worker().send(Cmd::BuildIndex{.with_stats = true});
  auto events = events_until<Ev::IndexRebuilt>();
  const auto& result = events.back().get_if<Ev::IndexRebuilt>()->result;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, StoreError::Kind::Cancelled);
  // Cancelled at the first cancel point, the old index stays attached, and
  // the log says so.
  const std::vector<std::string> lines = log.lines();
  const auto failed = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.starts_with("[index] Rebuild FAILED: "); });
  ASSERT_NE(failed, lines.end());
  EXPECT_TRUE(failed->ends_with(", index_attached=true")) << *failed;
  auto metadata = DatabaseMetadata::load(store_dir());
  ASSERT_TRUE(metadata);
  EXPECT_TRUE(metadata->stats_summary_enabled) << "the choice is saved before the rebuild";

  // The store still answers position searches (from the positions files).
  const std::uint64_t start_hash = 0;
  worker().send(Cmd::SearchPosition{.query_id = 3, .position_hash = start_hash, .limit = 10, .offset = 0});
  EXPECT_TRUE(reply<Ev::PositionResult>().result);

  // A later BuildIndex without a cancel completes with statistics.
  worker().send(Cmd::BuildIndex{.with_stats = true});
  events = events_until<Ev::IndexRebuilt>();
  const auto& again = events.back().get_if<Ev::IndexRebuilt>()->result;
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_TRUE(again->stats_available);
}

}  // namespace
}  // namespace morvex::database::testing
