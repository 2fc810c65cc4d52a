#include "database/services/store_worker.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "database/services/chesscom_download.h"
#include "database/services/worker_context.h"

namespace morvex::database {

namespace {

// Commands after which delta files or tombstones may have piled up.
bool may_leave_delta_files(const WorkerCommand& command) {
  return command.is<WorkerCommand::AddGame>() || command.is<WorkerCommand::DeleteGame>() ||
         command.is<WorkerCommand::UpsertGame>() || command.is<WorkerCommand::ImportPgn>() ||
         command.is<WorkerCommand::ImportFiles>() || command.is<WorkerCommand::ChessComDownload>() ||
         command.is<WorkerCommand::Compact>();
}

// The tidy-up of a quiet moment: true when the store needs nothing more
// until it is written again, false when the compaction gave way to a
// command (it is tried again at the next quiet moment). Only a compaction
// that ran is reported.
bool tidy_when_idle(WorkerContext& context) {
  if (!context.store.compaction_due()) return true;
  auto result = compact_giving_way(context);
  if (!result && result.error().kind == StoreError::Kind::Cancelled) return false;
  context.send(WorkerEvent::CompactionComplete{std::move(result)});
  return true;  // a failure is not retried on every quiet moment
}

// The thread body. Owns the store for the thread's whole life.
void store_worker_loop(ScalableDatabase store, util::Receiver<WorkerCommand> commands,
                       util::Receiver<CancelSignal> cancel_receiver, util::Sender<WorkerEvent> events,
                       WorkerHooks hooks, WorkerSettings settings) {
  WorkerContext context{store, events, std::make_shared<std::atomic<bool>>(false), cancel_receiver, hooks,
                        std::move(settings), &commands};
  const auto idle_after = context.settings.idle_compaction_after;
  // A store opened with delta files piled up is tidied at its first quiet moment.
  bool tidy_wanted = idle_after.has_value();
  // Each time a compaction gives way the next try waits twice as long (a
  // large store that is busy is not rewritten again and again in vain).
  auto quiet_needed = idle_after.value_or(std::chrono::milliseconds(0));
  // Disconnection (the handle dropped without Shutdown) ends the loop after
  // the commands queued before the drop; the store is then released unclosed.
  for (;;) {
    std::optional<WorkerCommand> command;
    if (tidy_wanted && idle_after) {
      auto next = commands.recv_for(quiet_needed);
      if (!next && next.error() == util::RecvError::Timeout) {
        try {
          tidy_wanted = !tidy_when_idle(context);
        } catch (...) {
          tidy_wanted = false;
          context.send(WorkerEvent::WorkerPanic{worker_panic_text(std::current_exception())});
        }
        quiet_needed = tidy_wanted ? std::min(quiet_needed * 2, *idle_after * 32) : *idle_after;
        continue;
      }
      if (next) command = std::move(*next);
    } else {
      command = commands.recv();
    }
    if (!command) break;
    if (command->is<WorkerCommand::Shutdown>()) {
      (void)std::move(store).close();  // a failed metadata write leaves the previous file
      break;
    }
    tidy_wanted = tidy_wanted || may_leave_delta_files(*command);
    try {
      if (hooks.before_command) hooks.before_command(*command);
      handle_worker_command(context, std::move(*command));
    } catch (...) {
      // The store stays with the worker in whatever state the command left it.
      context.send(WorkerEvent::WorkerPanic{worker_panic_text(std::current_exception())});
    }
  }
  events.close();
  cancel_receiver.close();
  commands.close();
}

}  // namespace

std::string worker_panic_text(const std::exception_ptr& failure) {
  std::string message = "Unknown panic in background worker";
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  return "Background worker panic: " + message;
}

void handle_worker_command(WorkerContext& context, WorkerCommand command) {
  using C = WorkerCommand;
  std::visit(
      [&context]<class T>(T& c) {
        if constexpr (std::is_same_v<T, C::ImportPgn>) handle_import_pgn(context, c);
        else if constexpr (std::is_same_v<T, C::Search>) handle_search(context, c);
        else if constexpr (std::is_same_v<T, C::SearchPosition>) handle_search_position(context, c);
        else if constexpr (std::is_same_v<T, C::GetGame>) handle_get_game(context, c);
        else if constexpr (std::is_same_v<T, C::ExportGames>) handle_export_games(context, c);
        else if constexpr (std::is_same_v<T, C::Cancel>) context.cancel_flag->exchange(true);
        else if constexpr (std::is_same_v<T, C::Compact>) handle_compact(context);
        else if constexpr (std::is_same_v<T, C::Migrate>) handle_migrate(context, c);
        else if constexpr (std::is_same_v<T, C::AddGame>) handle_add_game(context, std::move(c));
        else if constexpr (std::is_same_v<T, C::DeleteGame>) handle_delete_game(context, c);
        else if constexpr (std::is_same_v<T, C::UpsertGame>) handle_upsert_game(context, std::move(c));
        else if constexpr (std::is_same_v<T, C::GetGames>) handle_get_games(context, c);
        else if constexpr (std::is_same_v<T, C::SearchPositionForStats>) handle_search_position_for_stats(context, c);
        else if constexpr (std::is_same_v<T, C::ImportFiles>) handle_import_files(context, c);
        else if constexpr (std::is_same_v<T, C::BuildIndex>) handle_build_index(context, c);
        else if constexpr (std::is_same_v<T, C::ChessComDownload>) handle_chesscom_download(context, c);
        else if constexpr (std::is_same_v<T, C::ExportAll>) handle_export_all(context, c);
        else static_assert(std::is_same_v<T, C::Shutdown>);  // the loop takes Shutdown before dispatch
      },
      command.value);
}

StoreWorkerHandle& StoreWorkerHandle::operator=(StoreWorkerHandle&& other) noexcept {
  if (this != &other) {
    release();
    command_sender_ = std::move(other.command_sender_);
    cancel_sender_ = std::move(other.cancel_sender_);
    event_receiver_ = std::move(other.event_receiver_);
    worker_thread_ = std::move(other.worker_thread_);
  }
  return *this;
}

StoreWorkerHandle::~StoreWorkerHandle() { release(); }

void StoreWorkerHandle::release() {
  command_sender_.close();
  cancel_sender_.close();
  event_receiver_.close();
  if (worker_thread_.joinable()) worker_thread_.join();
}

void StoreWorkerHandle::send(WorkerCommand command) {
  if (command.is<WorkerCommand::Cancel>()) {
    cancel_sender_.send(CancelSignal{});
    return;
  }
  command_sender_.send(std::move(command));
}

std::optional<WorkerEvent> StoreWorkerHandle::try_recv_event() {
  auto event = event_receiver_.try_recv();
  if (!event) return std::nullopt;
  return std::move(*event);
}

std::vector<WorkerEvent> StoreWorkerHandle::shutdown() && {
  command_sender_.send(WorkerCommand::Shutdown{});
  if (worker_thread_.joinable()) worker_thread_.join();
  // The worker and every thread it started have ended: nothing sends now.
  std::vector<WorkerEvent> left;
  while (auto event = try_recv_event()) left.push_back(std::move(*event));
  release();
  return left;
}

std::expected<StoreWorkerHandle, std::string> spawn_store_worker(ScalableDatabase store, WorkerHooks hooks,
                                                                WorkerSettings settings) {
  auto [command_tx, command_rx] = util::make_channel<WorkerCommand>();
  auto [cancel_tx, cancel_rx] = util::make_channel<CancelSignal>();
  auto [event_tx, event_rx] = util::make_channel<WorkerEvent>();
  std::thread thread;
  try {
    thread = std::thread([store = std::move(store), command_rx = std::move(command_rx),
                          cancel_rx = std::move(cancel_rx), event_tx = std::move(event_tx),
                          hooks = std::move(hooks), settings = std::move(settings)]() mutable {
      store_worker_loop(std::move(store), std::move(command_rx), std::move(cancel_rx), std::move(event_tx),
                        std::move(hooks), std::move(settings));
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("failed to spawn thread: ") + e.what());
  }
  return StoreWorkerHandle(std::move(command_tx), std::move(cancel_tx), std::move(event_rx), std::move(thread));
}

}  // namespace morvex::database
