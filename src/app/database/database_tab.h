#pragma once
// DatabaseTab: one open columnar database as the user interface holds it:
// its store worker, its browser, the replies not yet taken, and what the
// panel shows of its imports, index build, download and export. Plain state
// owned by the DatabaseManager on the user-interface thread; the store
// itself belongs to the worker thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/browser/browse_panel.h"
#include "app/database/after_import.h"
#include "app/database/import_report.h"
#include "app/database/database_id.h"
#include "database/scalable/position_index_db.h"
#include "database/services/store_worker.h"
#include "pgn/import_progress.h"
#include "settings/manager_config.h"

namespace morvex::app {

using settings::DatabaseDesignation;
using ManagerClock = std::chrono::steady_clock;

// One step of the checklist shown while an import loads games and the index
// is built after it.
struct LoadStepState {
  enum class Kind : std::uint8_t { Pending, Running, Done, Failed };
  Kind kind = Kind::Pending;
  ManagerClock::time_point started{};  // Running: when the step began
  std::string failure;                 // Failed: why

  static LoadStepState running(ManagerClock::time_point now) { return {Kind::Running, now, {}}; }
  bool operator==(const LoadStepState&) const = default;
};

// The steps Loading Games, Building Index and Creating Summary Stats.
using LoadSteps = std::array<LoadStepState, 3>;

// The index build as the panel shows it: the phase, since when, and the
// message a failed or cancelled build leaves.
struct IndexBuildState {
  std::optional<std::string> message;
  ManagerClock::time_point phase_started{};
  database::IndexBuildPhase phase = database::IndexBuildPhase::Counting;
  bool operator==(const IndexBuildState&) const = default;
};

// Games written and games in all of a whole-database PGN export.
struct ExportProgress {
  std::uint64_t written = 0;
  std::uint64_t total = 0;
  bool operator==(const ExportProgress&) const = default;
};

struct DatabaseTab {
  DatabaseTab(OpenDatabaseId tab_id, database::StoreWorkerHandle store_worker, std::filesystem::path folder)
      : id(tab_id), worker(std::move(store_worker)), path(std::move(folder)) {}

  OpenDatabaseId id;  // never changes while the database is open
  BrowsePanel browser;
  database::StoreWorkerHandle worker;
  std::filesystem::path path;
  std::string name;  // database_display_name of the path
  DatabaseDesignation designation = DatabaseDesignation::GeneralGames;
  bool search_enabled = true;

  // Replies nobody has taken yet, oldest first: for the browser and the game
  // operations, which take theirs by id. A reply no one waits for is dropped
  // at the next poll, so the queue never grows without end.
  std::deque<database::WorkerEvent> pending_events;
  // The position of the last automatic search sent here, and its query id.
  std::optional<std::uint64_t> last_position_hash;
  std::optional<std::uint64_t> last_position_query_id;
  // The last failure reported on this database (save, delete, update,
  // one-file import, paste, copy target, worker panic).
  std::optional<std::string> status_message;
  // The worker thread has ended (its channel closed): nothing sent here is
  // answered any more.
  bool worker_stopped = false;

  // Imports.
  bool importing = false;
  std::optional<pgn::ImportProgress> import_progress;
  std::optional<database::ImportFilesProgress> import_files_progress;
  AfterImportAction after_import_action = AfterImportAction::DoNothing;
  std::optional<std::vector<std::filesystem::path>> after_import_files;
  std::optional<std::string> file_operation_error;
  std::optional<LoadSteps> load_steps;
  // The last import that finished: its counts and every game it refused.
  std::optional<ImportReport> import_report;
  // The file of a one-file import while it runs (for its report).
  std::string import_file_name;
  // The report file beside the database: being written, then written (or
  // why it could not be).
  std::optional<std::future<std::optional<std::string>>> report_file_write;
  std::optional<std::filesystem::path> report_file;
  std::optional<std::string> report_file_error;

  // Position index.
  database::IndexStatus index_status = database::IndexStatus::Ready;
  bool index_building = false;
  bool index_cancel_requested = false;
  std::optional<IndexBuildState> index_build_state;
  std::optional<database::IndexBuildProgress> index_progress;
  bool stats_summary_enabled = false;
  bool stats_summary_missing = false;
  bool summary_stats_available = true;
  bool fallback_accepted = false;

  // Chess.com download: the progress of the month last imported and the
  // download's end.
  bool chesscom_running = false;
  std::optional<database::WorkerEvent::ChessComComplete> chesscom_progress;
  std::optional<database::WorkerEvent::ChessComFailed> chesscom_outcome;

  // Whole-database PGN export.
  bool export_running = false;
  std::optional<ExportProgress> export_progress;
  std::optional<std::string> export_message;

  // Successful adds since the database was opened.
  std::uint64_t games_added = 0;
  // Successful deletes and updates (an update replaces the stored game) since
  // the database was opened: copies of its games made before are stale.
  std::uint64_t games_changed = 0;
};

// Removes and returns the oldest event of `queue` that `matches`; the others
// keep their order.
template <class Match>
std::optional<database::WorkerEvent> take_first_event(std::deque<database::WorkerEvent>& queue, Match&& matches) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (!matches(*it)) continue;
    database::WorkerEvent event = std::move(*it);
    queue.erase(it);
    return event;
  }
  return std::nullopt;
}

// The id a search or game-load reply echoes (its query or request id); none
// for the other events.
inline std::optional<std::uint64_t> reply_id(const database::WorkerEvent& event) {
  if (const auto* search = event.get_if<database::WorkerEvent::SearchResult>()) return search->query_id;
  if (const auto* loaded = event.get_if<database::WorkerEvent::GameLoaded>()) return loaded->request_id;
  if (const auto* games = event.get_if<database::WorkerEvent::GamesLoaded>()) return games->request_id;
  return std::nullopt;
}

}  // namespace morvex::app
