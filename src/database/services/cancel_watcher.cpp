/*
 * A watcher thread moves queued signals into the shared flag until finish() ends it; signals left
 * queued wait for drain_cancel_signals.
 */
#include "database/services/cancel_watcher.h"

#include <chrono>

namespace morvex::database {

void cancel_watcher(const std::atomic<bool>& work_done, util::Receiver<CancelSignal>& cancel_receiver,
                    std::atomic<bool>& cancel_flag) {
  constexpr auto kPollInterval = std::chrono::milliseconds(1);
  while (!work_done.load()) {
    if (cancel_receiver.try_recv()) cancel_flag.exchange(true);
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::size_t drain_cancel_signals(util::Receiver<CancelSignal>& cancel_receiver) {
  return cancel_receiver.try_recv_all().size();
}

// The thread reads work_done_ at once, so that member must stay declared before thread_.
CancelWatch::CancelWatch(util::Receiver<CancelSignal>& cancel_receiver, std::atomic<bool>& cancel_flag)
    : thread_([this, &cancel_receiver, &cancel_flag] { cancel_watcher(work_done_, cancel_receiver, cancel_flag); }) {}

void CancelWatch::finish() {
  work_done_.exchange(true);
  // Not joinable after the first join, so the destructor may follow finish().
  if (thread_.joinable()) thread_.join();
}

}  // namespace morvex::database
