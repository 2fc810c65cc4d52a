#pragma once
// The store worker: one thread per open columnar store, which owns the
// store and runs its commands one at a time in arrival order.
//
// The holder (the database manager) keeps a StoreWorkerHandle: it posts
// commands and drains events without ever blocking on the store; only
// shutdown() waits. Three unbounded channels connect them: commands, cancel
// signals (WorkerCommand::Cancel travels there, never as a command) and
// events (sent by the worker and by its short-lived progress threads, each
// command's progress before its result).

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/scalable/scalable_database.h"
#include "database/services/cancel_watcher.h"
#include "database/services/worker_context.h"
#include "database/services/worker_messages.h"
#include "util/channel.h"

namespace morvex::database {

class StoreWorkerHandle {
 public:
  StoreWorkerHandle(StoreWorkerHandle&&) noexcept = default;
  StoreWorkerHandle& operator=(StoreWorkerHandle&& other) noexcept;
  StoreWorkerHandle(const StoreWorkerHandle&) = delete;  // one holder per worker
  StoreWorkerHandle& operator=(const StoreWorkerHandle&) = delete;
  // Dropping a live handle disconnects the worker without Shutdown: the
  // commands already queued still run (their events are discarded) and the
  // store is released without close(). The destructor waits for that, so no
  // thread is left writing the store's files behind its owner.
  ~StoreWorkerHandle();

  // Never blocks. Cancel becomes a cancel signal; every other command is
  // queued. After the worker has ended the command is dropped silently.
  void send(WorkerCommand command);

  // The oldest event not yet taken, or nothing. Never blocks.
  std::optional<WorkerEvent> try_recv_event();

  // True once the worker has ended and every event was taken.
  bool events_finished() const { return event_receiver_.is_disconnected(); }

  // Sends Shutdown without waiting: the worker ends after the commands
  // queued before it (the holder joins it later, all workers side by side).
  void request_shutdown() { command_sender_.send(WorkerCommand::Shutdown{}); }

  // Sends Shutdown, waits for the worker (the running command and every one
  // queued before finish; the store is closed, which rewrites metadata.json)
  // and drops the channels. Returns the events not yet taken, in order, so
  // the holder can still learn how the last commands ended. Safe on a worker
  // that has already ended.
  std::vector<WorkerEvent> shutdown() &&;

 private:
  friend std::expected<StoreWorkerHandle, std::string> spawn_store_worker(ScalableDatabase store, WorkerHooks hooks,
                                                                          WorkerSettings settings);

  StoreWorkerHandle(util::Sender<WorkerCommand> commands, util::Sender<CancelSignal> cancel,
                    util::Receiver<WorkerEvent> events, std::thread thread)
      : command_sender_(std::move(commands)),
        cancel_sender_(std::move(cancel)),
        event_receiver_(std::move(events)),
        worker_thread_(std::move(thread)) {}

  void release();

  util::Sender<WorkerCommand> command_sender_;
  util::Sender<CancelSignal> cancel_sender_;
  util::Receiver<WorkerEvent> event_receiver_;
  std::thread worker_thread_;  // joinable from spawn until shutdown or destruction
};

// Moves the store into a new worker thread and returns its handle. Fails
// only when the thread cannot be started: "failed to spawn thread: " + reason
// (the store is then released).
[[nodiscard]] std::expected<StoreWorkerHandle, std::string> spawn_store_worker(ScalableDatabase store, WorkerHooks hooks = {},
                                                                WorkerSettings settings = {});

// The text of a WorkerPanic for a caught failure: "Background worker panic: "
// followed by the exception's message, or by "Unknown panic in background
// worker" for a throw that is not a std::exception.
std::string worker_panic_text(const std::exception_ptr& failure);

}  // namespace morvex::database
