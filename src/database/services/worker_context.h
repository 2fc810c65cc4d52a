#pragma once
// What a command handler of the store worker works with; only the worker
// thread (and the handlers it calls) use it.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "database/chesscom/chesscom_client.h"
#include "database/scalable/import.h"
#include "database/scalable/scalable_database.h"
#include "database/services/cancel_watcher.h"
#include "database/services/worker_messages.h"
#include "util/channel.h"

namespace morvex::database {

// Test seams; each runs on the worker thread. Empty in the program.
struct WorkerHooks {
  // Called with each command before it runs, inside the panic guard: a throw
  // here is handled exactly like a failure of the command itself.
  std::function<void(const WorkerCommand&)> before_command;
  // Called with each event the worker thread sends (index progress included),
  // before it is sent.
  std::function<void(const WorkerEvent&)> before_event;
  // Called after each event is on the channel (the application wakes its
  // sleeping window here, so the event is there when the frame looks).
  std::function<void()> after_event;
  // Called with each import's configuration before the import runs.
  std::function<void(ImportConfig&)> configure_import;
};

// Settings of a store worker; the program uses the defaults.
struct WorkerSettings {
  // The Chess.com public data API's address; tests point it at loopback.
  std::string chesscom_base_url{kChessComDefaultBaseUrl};
  // Games per statement of a whole-database export: few statements, and a
  // page small enough that two of them (one being written, the next being
  // read) take tens of megabytes. Tests cross page boundaries with less.
  std::uint64_t export_page_size = 20'000;
  // How long the worker waits without a command, after the store was opened
  // or written, before it tidies the store itself (a compaction, when enough
  // delta files have piled up); none: only on a Compact command.
  std::optional<std::chrono::milliseconds> idle_compaction_after = std::chrono::seconds(3);
};

struct WorkerContext {
  ScalableDatabase& store;
  util::Sender<WorkerEvent>& events;
  // Shared with imports and watcher threads; cleared when a cancellable
  // command starts, set by a cancel signal.
  CancelFlag cancel_flag;
  util::Receiver<CancelSignal>& cancel_receiver;
  const WorkerHooks& hooks;
  WorkerSettings settings{};
  // The worker's command queue: a compaction gives way as soon as a command
  // waits there. None: it runs to its end.
  const util::Receiver<WorkerCommand>* commands = nullptr;

  // A failed send (the holder dropped its receiver) is ignored.
  void send(WorkerEvent event) {
    if (hooks.before_event) hooks.before_event(event);
    events.send(std::move(event));
    if (hooks.after_event) hooks.after_event();
  }

  // Start of a cancellable command: clears the flag and discards cancel
  // signals already queued, which were meant for work that has ended.
  void begin_cancellable() {
    drain_cancel_signals(cancel_receiver);
    cancel_flag->exchange(false);
  }
};

// Runs one command (not Shutdown, which the loop handles). Failures of the
// store come back as events; an exception escapes to the loop's panic guard.
void handle_worker_command(WorkerContext& context, WorkerCommand command);

// The progress callback of an index rebuild (called on the worker thread
// and on the rebuild's progress thread): one IndexProgress event per report.
IndexProgressCallback index_progress_callback(WorkerContext& context);
// The main positions files of the store now: taken before an import, so that
// the files it publishes are known after it.
using PositionsFiles = std::vector<std::filesystem::path>;
PositionsFiles positions_files_now(const WorkerContext& context);
// The index brought up to date after an import (not cancellable): only the
// games in the positions files published since `before` are added (or the
// index is rebuilt when that is cheaper), with IndexProgress events, then
// IndexRebuilt; index_attached follows the outcome. Nothing is sent when the
// import published no file (it added no game).
void index_after_import(WorkerContext& context, const PositionsFiles& before);

// Handlers, one per command family.
void handle_search(WorkerContext& context, const WorkerCommand::Search& command);
void handle_search_position(WorkerContext& context, const WorkerCommand::SearchPosition& command);
void handle_search_position_for_stats(WorkerContext& context, const WorkerCommand::SearchPositionForStats& command);
void handle_get_game(WorkerContext& context, const WorkerCommand::GetGame& command);
void handle_get_games(WorkerContext& context, const WorkerCommand::GetGames& command);
void handle_add_game(WorkerContext& context, WorkerCommand::AddGame command);
void handle_delete_game(WorkerContext& context, const WorkerCommand::DeleteGame& command);
void handle_upsert_game(WorkerContext& context, WorkerCommand::UpsertGame command);
// compact_if_needed, giving way to a cancel signal and to any command that
// arrives meanwhile (Cancelled; the store then reads as before).
[[nodiscard]] std::expected<void, StoreError> compact_giving_way(WorkerContext& context);

// Compacts when enough delta files have piled up and sends CompactionComplete.
// The run gives way to a cancel signal and to any command that arrives
// meanwhile (the result is then Cancelled and the store reads as before).
void handle_compact(WorkerContext& context);
void handle_migrate(WorkerContext& context, const WorkerCommand::Migrate& command);
void handle_import_pgn(WorkerContext& context, const WorkerCommand::ImportPgn& command);
void handle_import_files(WorkerContext& context, const WorkerCommand::ImportFiles& command);
void handle_build_index(WorkerContext& context, const WorkerCommand::BuildIndex& command);
void handle_export_games(WorkerContext& context, const WorkerCommand::ExportGames& command);
void handle_export_all(WorkerContext& context, const WorkerCommand::ExportAll& command);

}  // namespace morvex::database
