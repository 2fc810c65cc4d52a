/*
 * Checks both ends of a channel: items leave the Receiver in the order they were sent, and each
 * end notices when the other is gone. The receiver counts as disconnected only when no sender is
 * left and the queue is empty, so items already sent are still delivered. Some tests step through
 * these states on one thread; others use real threads to check that blocked calls wake up. A
 * bounded channel adds a capacity, at which try_send reports Full and send waits.
 */
#include "util/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace morvex::util {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndReportsEmptyThenDisconnected) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_FALSE(rx.has_waiting());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tx.send(i));
  EXPECT_TRUE(rx.has_waiting());
  for (int i = 0; i < 5; ++i) {
    auto got = rx.try_recv();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, i);
  }
  EXPECT_FALSE(rx.has_waiting());
  // The queue is just as empty here as after the close below; the error depends on whether a
  // sender is left.
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
  EXPECT_FALSE(rx.is_disconnected());
  tx.close();
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
  EXPECT_TRUE(rx.is_disconnected());
  // With a sender still open this call would wait, so it comes after the close.
  EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, QueuedItemsSurviveTheLastSender) {
  auto [tx, rx] = make_channel<std::string>();
  tx.send("a");
  tx.send("b");
  { auto gone = std::move(tx); }  // the moved-to sender ends here; the moved-from one holds nothing
  // No sender is left, but two items are queued, and they hold back the disconnection until both
  // are taken.
  EXPECT_FALSE(rx.is_disconnected());
  EXPECT_EQ(rx.recv(), "a");
  EXPECT_EQ(rx.try_recv().value(), "b");
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
}

TEST(Channel, CopiesAreSendersOfTheirOwn) {
  auto [tx, rx] = make_channel<int>();
  {
    // Covers copy construction and copy assignment; each must add a sender, or closing tx would
    // disconnect the channel. Both copies end with the block, yet the 7 sent before that still
    // arrives.
    Sender<int> second = tx;
    Sender<int> third;
    third = second;
    tx.close();
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);  // two senders still there
    third.send(7);
  }
  EXPECT_EQ(rx.try_recv().value(), 7);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneAndQueuedItemsAreDestroyed) {
  auto [tx, rx] = make_channel<std::shared_ptr<int>>();
  auto item = std::make_shared<int>(1);
  // A weak pointer does not keep the item alive. After the move the queue holds the only owner, so
  // expiry shows that closing the receiver destroyed what was waiting.
  std::weak_ptr<int> watch = item;
  ASSERT_TRUE(tx.send(std::move(item)));
  EXPECT_FALSE(tx.is_disconnected());
  rx.close();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(tx.is_disconnected());
  EXPECT_FALSE(tx.send(std::make_shared<int>(2)));
  auto kept = std::make_shared<int>(3);
  EXPECT_EQ(tx.try_send(kept), TrySendResult::Disconnected);
  EXPECT_NE(kept, nullptr);  // not taken
}

TEST(Channel, DefaultConstructedEndsBelongToNoChannel) {
  Sender<int> tx;
  Receiver<int> rx;
  EXPECT_FALSE(tx.send(1));
  EXPECT_TRUE(tx.is_disconnected());
  // Neither recv nor recv_for may wait here, since no sender could ever wake them.
  EXPECT_FALSE(rx.recv().has_value());
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
  EXPECT_EQ(rx.recv_for(1ms).error(), RecvError::Disconnected);
  EXPECT_TRUE(rx.try_recv_all().empty());
}

TEST(Channel, RecvForTimesOutThenReceivesAndSeesDisconnection) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.recv_for(5ms).error(), RecvError::Timeout);
  std::thread producer([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(10ms);
    tx.send(42);
  });  // the sender ends with the thread's lambda
  // The 10s is only an upper limit: the call returns when 42 arrives, after about 10ms.
  auto got = rx.recv_for(10s);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, 42);
  producer.join();
  EXPECT_EQ(rx.recv_for(10s).error(), RecvError::Disconnected);
}

TEST(Channel, BlockingRecvWakesWhenTheLastSenderLeaves) {
  auto [tx, rx] = make_channel<int>();
  std::thread closer([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(10ms);
    tx.close();
  });
  // The delay in the thread makes it likely that recv is already waiting when the sender closes.
  // The expected result is the same if it is not.
  EXPECT_FALSE(rx.recv().has_value());
  closer.join();
}

TEST(Channel, TryRecvAllTakesEverythingWaiting) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_TRUE(rx.try_recv_all().empty());
  for (int i = 0; i < 4; ++i) tx.send(i);
  EXPECT_EQ(rx.try_recv_all(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
}

TEST(Channel, ManyProducersLoseNothingAndKeepEachSendersOrder) {
  constexpr int kProducers = 4;
  constexpr int kEach = 2000;
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, tx]() mutable {
      for (int i = 0; i < kEach; ++i) tx.send({p, i});
    });
  }
  // Each thread has its own copy of the sender. The original must go too, or the receive loop
  // below would wait forever once the producers are done.
  tx.close();
  std::vector<int> next(kProducers, 0);
  int total = 0;
  while (auto item = rx.recv()) {
    // next holds the number expected from each producer. Items of different producers may mix
    // freely, but within one producer a gap, repeat or swap fails here.
    EXPECT_EQ(item->second, next[item->first]);
    next[item->first] = item->second + 1;
    ++total;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(total, kProducers * kEach);
}

TEST(BoundedChannel, TrySendReportsFullAndLeavesTheItem) {
  auto [tx, rx] = make_bounded_channel<std::string>(2);
  std::string a = "a", b = "b", c = "c";
  EXPECT_EQ(tx.try_send(a), TrySendResult::Sent);
  EXPECT_EQ(tx.try_send(b), TrySendResult::Sent);
  EXPECT_EQ(tx.try_send(c), TrySendResult::Full);
  EXPECT_EQ(c, "c");
  EXPECT_EQ(rx.recv(), "a");
  EXPECT_EQ(tx.try_send(c), TrySendResult::Sent);
  EXPECT_EQ(rx.try_recv_all(), (std::vector<std::string>{"b", "c"}));
}

TEST(BoundedChannel, SendBlocksWhileFullUntilTheReceiverTakesOne) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<bool> second_sent = false;
  std::thread producer([&, tx]() mutable {
    tx.send(2);
    second_sent = true;
  });
  // Gives the producer time to reach the blocking send. If it starts late the flag is still false,
  // so a slow machine cannot fail the check.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second_sent.load());  // still blocked: the channel holds one item
  EXPECT_EQ(rx.recv(), 1);
  // The flag is set after send returns, so it is certain to be true only once the thread has been
  // joined.
  producer.join();
  EXPECT_TRUE(second_sent.load());
  EXPECT_EQ(rx.recv(), 2);
}

TEST(BoundedChannel, BlockedSenderWakesWhenTheReceiverLeaves) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  // -1 means that send has not returned yet, 0 that it failed and 1 that it succeeded. Item 1 is
  // never taken, so only the receiver's close can end the wait.
  std::atomic<int> result = -1;
  std::thread producer([&, tx]() mutable { result = tx.send(2) ? 1 : 0; });
  std::this_thread::sleep_for(10ms);
  rx.close();
  producer.join();
  EXPECT_EQ(result.load(), 0);
}

TEST(BoundedChannel, CapacityZeroIsTakenAsOne) {
  auto [tx, rx] = make_bounded_channel<int>(0);
  int one = 1, two = 2;
  EXPECT_EQ(tx.try_send(one), TrySendResult::Sent);
  EXPECT_EQ(tx.try_send(two), TrySendResult::Full);
}

TEST(BoundedChannel, ProducersAndConsumerAgreeUnderPressure) {
  auto [tx, rx] = make_bounded_channel<int>(3);
  constexpr int kCount = 5000;
  // The producer owns the only sender, so the loop below ends when the thread does. With room for
  // three of 5000 items, the two sides have to wait for each other.
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < kCount; ++i) tx.send(i);
  });
  long long sum = 0;
  int received = 0;
  while (auto item = rx.recv()) {
    EXPECT_EQ(*item, received);
    sum += *item;
    ++received;
  }
  producer.join();
  EXPECT_EQ(received, kCount);
  // The sum of 0 to 4999 is 12497500.
  EXPECT_EQ(sum, static_cast<long long>(kCount) * (kCount - 1) / 2);
}

}  // namespace
}  // namespace morvex::util
