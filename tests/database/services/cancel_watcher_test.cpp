// The cancel watcher: a signal reaches the flag while watched work runs,
// further signals change nothing, and queued signals can be drained.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "database/services/cancel_watcher.h"

namespace morvex::database {
namespace {

using namespace std::chrono_literals;

// Waits (up to 5 s) for the flag; the watcher polls every millisecond.
bool wait_for(const std::atomic<bool>& flag) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(CancelWatcher, SignalDuringWatchedWorkSetsTheFlag) {
  auto [tx, rx] = util::make_channel<CancelSignal>();
  std::atomic<bool> flag{false};
  CancelWatch watch(rx, flag);
  EXPECT_FALSE(flag.load());
  tx.send({});
  tx.send({});  // a second signal has no further effect
  EXPECT_TRUE(wait_for(flag));
  watch.finish();
  watch.finish();  // idempotent
  EXPECT_TRUE(flag.load());
}

TEST(CancelWatcher, NoSignalLeavesTheFlagAndFinishReturns) {
  auto [tx, rx] = util::make_channel<CancelSignal>();
  std::atomic<bool> flag{false};
  {
    CancelWatch watch(rx, flag);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(flag.load());
  // After the watch the receiver belongs to its owner again.
  tx.send({});
  EXPECT_TRUE(rx.try_recv().has_value());
}

TEST(CancelWatcher, DrainTakesEveryQueuedSignal) {
  auto [tx, rx] = util::make_channel<CancelSignal>();
  EXPECT_EQ(drain_cancel_signals(rx), 0u);
  tx.send({});
  tx.send({});
  EXPECT_EQ(drain_cancel_signals(rx), 2u);
  EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(CancelWatcher, EndsWhenWorkIsDoneEvenWithoutSenders) {
  auto [tx, rx] = util::make_channel<CancelSignal>();
  tx.close();  // the handle is gone: the watcher must still end on work_done
  std::atomic<bool> flag{false};
  std::atomic<bool> done{false};
  std::thread watcher([&] { cancel_watcher(done, rx, flag); });
  std::this_thread::sleep_for(3ms);
  done.store(true);
  watcher.join();
  EXPECT_FALSE(flag.load());
}

}  // namespace
}  // namespace morvex::database
