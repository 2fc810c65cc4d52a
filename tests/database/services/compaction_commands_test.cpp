// The store tidies itself: after many single-game writes the worker compacts
// the store at a quiet moment, every game and every search answer stays as
// it was, and a compaction gives way to a command that arrives meanwhile.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "database/scalable/compaction.h"
#include "worker_fixture.h"

namespace morvex::database::testing {
namespace {

namespace fs = std::filesystem;
using Cmd = WorkerCommand;
using Ev = WorkerEvent;
using namespace std::chrono_literals;

// Games added one by one, then half of them updated: enough delta files for
// a compaction, and tombstones for it to fold in.
constexpr int kAdded = 40;
constexpr int kUpdated = 20;
static_assert(kAdded + kUpdated >= static_cast<int>(kCompactionThreshold));

// A position every game of positions_for() passes through.
constexpr std::uint64_t kCommonHash = 0x9E3779B97F4A7C15ull * 2;

// What a user reads of the store: every game whole, the games of a position
// and its move statistics.
struct Answers {
  std::vector<GameRow> games;
  std::vector<PositionHit> hits;
  std::vector<MoveStat> stats;
  bool operator==(const Answers&) const = default;
};

class StoreTidying : public WorkerTest {
 protected:
  // Quiet moments come soon, yet long enough apart that a loaded machine
  // does not find one inside a burst of commands or between a reply and
  // the test's look at the folder.
  WorkerSettings quickly_idle() {
    WorkerSettings settings;
    settings.idle_compaction_after = 1s;
    return settings;
  }

  // Queues the writes (no quiet moment between them).
  void send_writes() {
    for (int i = 0; i < kAdded; ++i) {
      worker().send(Cmd::AddGame{valid_row(0, "Player " + std::to_string(i)), positions_for(0, 3),
                                 static_cast<std::uint64_t>(100 + i)});
    }
    for (int i = 0; i < kUpdated; ++i) {
      const auto id = static_cast<std::uint64_t>(1 + 2 * i);
      worker().send(Cmd::UpsertGame{valid_row(0, "Updated " + std::to_string(i)), positions_for(0, 4),
                                    static_cast<std::uint64_t>(200 + i), id});
    }
  }
  void take_write_replies() {
    for (int i = 0; i < kAdded; ++i) {
      auto added = reply<Ev::GameAdded>();
      ASSERT_TRUE(added.result) << added.result.error().display();
    }
    for (int i = 0; i < kUpdated; ++i) {
      auto updated = reply<Ev::GameUpserted>();
      ASSERT_TRUE(updated.result) << updated.result.error().display();
    }
  }
  void send_reads() {
    worker().send(Cmd::Search{.filter = {}, .opening = {}, .query_id = 1, .offset = 0, .limit = 1000, .sort = {}});
    worker().send(Cmd::SearchPosition{.query_id = 2, .position_hash = kCommonHash, .limit = 1000, .offset = 0});
    worker().send(Cmd::SearchPositionForStats{.query_id = 3, .position_hash = kCommonHash});
  }
  Answers take_answers() {
    Answers answers;
    auto page = reply<Ev::SearchResult>();
    EXPECT_TRUE(page.result) << page.result.error().display();
    if (page.result) answers.games = page.result->rows;
    auto hits = reply<Ev::PositionResult>();
    EXPECT_TRUE(hits.result) << hits.result.error().display();
    if (hits.result) answers.hits = *hits.result;
    auto stats = reply<Ev::PositionStatsResult>();
    EXPECT_TRUE(stats.result) << stats.result.error().display();
    if (stats.result) answers.stats = *stats.result;
    return answers;
  }
  std::size_t delta_files() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(store_dir() / "delta")) count += entry.path().extension() == ".parquet";
    return count;
  }
};

TEST_F(StoreTidying, ManyWritesAreCompactedAtAQuietMomentAndEveryAnswerStays) {
  start({}, quickly_idle());
  send_writes();
  send_reads();  // queued behind the writes: read before any quiet moment
  take_write_replies();
  const Answers before = take_answers();
  ASSERT_EQ(before.games.size(), static_cast<std::size_t>(kAdded));
  ASSERT_EQ(before.hits.size(), static_cast<std::size_t>(kAdded));
  EXPECT_EQ(delta_files(), 2u * (kAdded + kUpdated));
  EXPECT_TRUE(fs::exists(store_dir() / "deletions.parquet"));

  // Nothing more is asked: the worker compacts by itself.
  auto compacted = reply<Ev::CompactionComplete>();
  ASSERT_TRUE(compacted.result) << compacted.result.error().display();
  EXPECT_EQ(delta_files(), 0u);
  EXPECT_FALSE(fs::exists(store_dir() / "deletions.parquet"));
  EXPECT_FALSE(fs::exists(store_dir() / kCompactionStagingName));
  EXPECT_FALSE(fs::exists(store_dir() / kCompactionJournalName));

  send_reads();
  EXPECT_EQ(take_answers(), before);

  // The store goes on: the next game takes the next id and is found.
  worker().send(Cmd::AddGame{valid_row(0, "After"), positions_for(0, 3), 300});
  auto added = reply<Ev::GameAdded>();
  ASSERT_TRUE(added.result) << added.result.error().display();
  EXPECT_EQ(added.game_id, static_cast<std::uint64_t>(kAdded + kUpdated + 1));
  send_reads();
  EXPECT_EQ(take_answers().games.size(), before.games.size() + 1);

  // Reopened, the store shows the same games.
  std::move(*handle_).shutdown();
  handle_.reset();
  auto reopened = ScalableDatabase::open(store_dir());
  ASSERT_TRUE(reopened) << reopened.error().display();
  auto handle = spawn_store_worker(std::move(*reopened));
  ASSERT_TRUE(handle) << handle.error();
  handle_.emplace(std::move(*handle));
  send_reads();
  EXPECT_EQ(take_answers().games.size(), before.games.size() + 1);
}

TEST_F(StoreTidying, ACompactionGivesWayToACommandAndIsDoneLater) {
  // The Compact command is held until a search waits behind it.
  std::mutex mutex;
  std::condition_variable search_sent;
  bool sent = false;
  WorkerHooks hooks;
  hooks.before_command = [&](const WorkerCommand& command) {
    if (!command.is<Cmd::Compact>()) return;
    std::unique_lock lock(mutex);
    search_sent.wait(lock, [&] { return sent; });
  };
  start(std::move(hooks), quickly_idle());
  // One burst: no quiet moment before the Compact command.
  send_writes();
  send_reads();
  worker().send(Cmd::Compact{});
  send_reads();
  {
    std::lock_guard lock(mutex);
    sent = true;
  }
  search_sent.notify_all();
  take_write_replies();
  const Answers before = take_answers();
  auto gave_way = reply<Ev::CompactionComplete>();
  ASSERT_FALSE(gave_way.result);
  EXPECT_EQ(gave_way.result.error().kind, StoreError::Kind::Cancelled);
  EXPECT_EQ(take_answers(), before);
  EXPECT_EQ(delta_files(), 2u * (kAdded + kUpdated)) << "the store is as it was";
  EXPECT_FALSE(fs::exists(store_dir() / kCompactionStagingName));
  EXPECT_FALSE(fs::exists(store_dir() / kCompactionJournalName));

  // At the next quiet moment it is done.
  auto compacted = reply<Ev::CompactionComplete>();
  ASSERT_TRUE(compacted.result) << compacted.result.error().display();
  EXPECT_EQ(delta_files(), 0u);
  send_reads();
  EXPECT_EQ(take_answers(), before);
}

TEST_F(StoreTidying, WithoutQuietCompactionOnlyTheCommandCompacts) {
  WorkerSettings settings;
  settings.idle_compaction_after.reset();
  start({}, settings);
  send_writes();
  take_write_replies();
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(worker().try_recv_event());
  EXPECT_EQ(delta_files(), 2u * (kAdded + kUpdated));
  worker().send(Cmd::Compact{});
  auto compacted = reply<Ev::CompactionComplete>();
  ASSERT_TRUE(compacted.result) << compacted.result.error().display();
  EXPECT_EQ(delta_files(), 0u);
}

}  // namespace
}  // namespace morvex::database::testing
