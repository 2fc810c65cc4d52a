#pragma once
// Cancellation of long store work.
//
// One atomic cancel flag per store worker. Cancel signals arrive on their own
// channel; while cancellable work runs on the worker thread, a watcher thread
// polls that channel every millisecond and moves a signal into the flag,
// which the work reads at its own check points.

#include <atomic>
#include <memory>
#include <thread>

#include "util/channel.h"

namespace morvex::database {

// A bare cancel signal (no payload).
struct CancelSignal {};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Watcher thread body: until `work_done` is set, takes cancel signals without
// blocking and sets `cancel_flag` for each (further signals change nothing),
// sleeping 1 ms between polls.
void cancel_watcher(const std::atomic<bool>& work_done, util::Receiver<CancelSignal>& cancel_receiver,
                    std::atomic<bool>& cancel_flag);

// Takes every signal queued now and returns how many there were. A cancellable
// command calls it when it starts: a cancel sent while nothing was listening
// belongs to work that has already ended and must not stop the new work.
std::size_t drain_cancel_signals(util::Receiver<CancelSignal>& cancel_receiver);

// Runs a cancel_watcher for as long as it lives: started by the constructor,
// stopped and joined by finish() or the destructor. The receiver is lent to
// the watcher meanwhile; the owner must not read it until then.
class CancelWatch {
 public:
  CancelWatch(util::Receiver<CancelSignal>& cancel_receiver, std::atomic<bool>& cancel_flag);
  ~CancelWatch() { finish(); }
  CancelWatch(const CancelWatch&) = delete;  // owns a running thread
  CancelWatch& operator=(const CancelWatch&) = delete;

  // Sets work_done and waits for the watcher to end. Idempotent.
  void finish();

 private:
  std::atomic<bool> work_done_{false};
  std::thread thread_;
};

}  // namespace morvex::database
