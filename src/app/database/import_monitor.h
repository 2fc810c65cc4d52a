#pragma once
// ImportMonitor: follows the imports of one store worker apart from the
// database tabs: the latest progress and the outcome of the last import. The
// application holds one, without a worker, and polls it every frame; it
// watches a worker only once one is handed to it.

#include <expected>
#include <optional>
#include <string>

#include "database/scalable/import.h"
#include "database/services/store_worker.h"
#include "pgn/import_progress.h"

namespace morvex::app {

class ImportMonitor {
 public:
  // Idle, without a worker: polling does nothing.
  ImportMonitor() = default;
  explicit ImportMonitor(database::StoreWorkerHandle worker) : worker_(std::move(worker)) {}

  bool has_worker() const { return worker_.has_value(); }
  // The worker watched, to send it its import.
  database::StoreWorkerHandle* worker() { return worker_ ? &*worker_ : nullptr; }

  // Takes every event the worker has sent, without blocking: progress and
  // the outcome of an import are kept; the worker's other events concern
  // nobody here and are dropped.
  void poll_events();

  // True from the first progress of an import until its outcome.
  bool running = false;
  std::optional<pgn::ImportProgress> progress;
  // The last import's outcome: its summary, or the store's error text.
  std::optional<std::expected<database::ImportSummary, std::string>> outcome;

 private:
  std::optional<database::StoreWorkerHandle> worker_;
};

}  // namespace morvex::app
