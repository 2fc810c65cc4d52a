#pragma once
// Typed channels between threads: many senders, one receiver.
//
//   auto [tx, rx] = util::make_channel<Message>();          // unbounded
//   auto [tx, rx] = util::make_bounded_channel<Message>(64); // send blocks while full
//
// Sender<T> is copyable: every copy is one more sender. Receiver<T> is
// move-only: there is exactly one. Items arrive in the order they were sent
// (per sender; across senders in the order the sends took the lock).
//
// Disconnection:
//  - when every Sender is gone (destroyed, moved-from, or close()d), the
//    receiver still gets the items already queued, then recv() returns
//    nothing and try_recv()/recv_for() return RecvError::Disconnected;
//  - when the Receiver is gone (destroyed or close()d), send() returns false
//    and drops the item, queued items are destroyed, and senders blocked on a
//    full bounded channel wake up.
//
// Thread safety: any number of threads may send at once; the receiver is used
// by one thread at a time. All waiting is on a condition variable: no spinning.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace morvex::util {

enum class RecvError {
  Empty,         // try_recv: nothing waiting, senders still there
  Timeout,       // recv_for / recv_until: nothing arrived in time
  Disconnected,  // nothing waiting and every sender is gone
};

enum class TrySendResult {
  Sent,
  Full,          // bounded channel at capacity; the item was not taken
  Disconnected,  // the receiver is gone; the item was not taken
};

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  std::mutex mutex;
  std::condition_variable readable;  // an item arrived or the last sender left
  std::condition_variable writable;  // room freed (bounded) or the receiver left
  std::deque<T> queue;
  std::size_t capacity;  // 0 = unbounded
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;  // a sender of no channel: every send fails
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      close();
      state_ = other.state_;
      attach();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  ~Sender() { close(); }

  // Queues the item. Bounded: blocks while the channel is full. Returns false
  // (and drops the item) when the receiver is gone or this sender is closed.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    if (state_->capacity != 0) {
      state_->writable.wait(lock, [&] {
        return !state_->receiver_alive || state_->queue.size() < state_->capacity;
      });
    }
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return true;
  }

  // Never blocks. The item is moved from only when the result is Sent.
  TrySendResult try_send(T& value) {
    if (!state_) return TrySendResult::Disconnected;
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return TrySendResult::Disconnected;
    if (state_->capacity != 0 && state_->queue.size() >= state_->capacity) return TrySendResult::Full;
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return TrySendResult::Sent;
  }

  // True when the receiver is gone (or this sender is closed).
  bool is_disconnected() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

  // Gives up this sender now, as destroying it would.
  void close() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->readable.notify_all();
    state_.reset();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel_with_capacity(std::size_t);

  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;  // a receiver of no channel: always disconnected
  Receiver(const Receiver&) = delete;  // one receiver per channel
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Blocks until an item arrives; nothing once the channel is empty and
  // every sender is gone.
  std::optional<T> recv() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked(lock);
  }

  // Never blocks.
  [[nodiscard]] std::expected<T, RecvError> try_recv() {
    if (!state_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty()) {
      return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
    }
    return *pop_locked(lock);
  }

  // Blocks at most `timeout` (steady clock).
  template <class Rep, class Period>
  [[nodiscard]] std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  [[nodiscard]] std::expected<T, RecvError> recv_until(std::chrono::steady_clock::time_point deadline) {
    if (!state_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(state_->mutex);
    bool ready = state_->readable.wait_until(
        lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!ready) return std::unexpected(RecvError::Timeout);
    if (state_->queue.empty()) return std::unexpected(RecvError::Disconnected);
    return *pop_locked(lock);
  }

  // Everything waiting right now, in arrival order; never blocks. Made for
  // the once-per-frame drain of the user-interface thread.
  std::vector<T> try_recv_all() {
    std::vector<T> items;
    if (!state_) return items;
    std::unique_lock lock(state_->mutex);
    items.reserve(state_->queue.size());
    for (auto& item : state_->queue) items.push_back(std::move(item));
    state_->queue.clear();
    lock.unlock();
    if (state_->capacity != 0) state_->writable.notify_all();
    return items;
  }

  // True when an item is waiting now; never blocks. Another thread may ask
  // while the owner is busy elsewhere.
  bool has_waiting() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return !state_->queue.empty();
  }

  // True when nothing is waiting and every sender is gone.
  bool is_disconnected() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->queue.empty() && state_->senders == 0;
  }

  // Gives up the receiver now: later sends fail, queued items are dropped.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;  // destroyed outside the lock
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_->writable.notify_all();
    state_.reset();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel_with_capacity(std::size_t);

  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // Caller holds the lock; returns nothing when the queue is empty.
  std::optional<T> pop_locked(std::unique_lock<std::mutex>& lock) {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> item(std::move(state_->queue.front()));
    state_->queue.pop_front();
    lock.unlock();
    if (state_->capacity != 0) state_->writable.notify_one();
    return item;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// capacity 0 = unbounded.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel_with_capacity(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

// Unbounded: send never blocks.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  return make_channel_with_capacity<T>(0);
}

// At most `capacity` items wait (a capacity of 0 is taken as 1); send blocks
// while full, try_send reports Full.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity) {
  return make_channel_with_capacity<T>(capacity == 0 ? 1 : capacity);
}

}  // namespace morvex::util
