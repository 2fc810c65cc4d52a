/*
 * Drains the worker's queue into running, progress and outcome, so callers poll first and then
 * read those fields.
 */
#include "app/database/import_monitor.h"

#include <utility>

namespace morvex::app {

void ImportMonitor::poll_events() {
  if (!worker_) return;
  while (auto event = worker_->try_recv_event()) {
    if (const auto* step = event->get_if<database::WorkerEvent::ImportProgress>()) {
      running = true;
      progress = step->progress;
    } else if (const auto* complete = event->get_if<database::WorkerEvent::ImportComplete>()) {
      // progress keeps its last value here, so running alone tells whether it is current.
      running = false;
      if (complete->result) {
        outcome = *complete->result;
      } else {
        outcome = std::unexpected(complete->result.error().display());
      }
    }
  }
}

}  // namespace morvex::app
