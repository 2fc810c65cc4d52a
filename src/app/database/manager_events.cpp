// DatabaseManager: the per-frame intake of store-worker events, the
// automatic position search and the reload of the repertoire lines.

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>

#include "app/database/database_manager.h"
#include "database/columns/opening_fields.h"
#include "util/atomic_file.h"
#include "util/unicode.h"

namespace morvex::app {

namespace {

using Ev = database::WorkerEvent;

constexpr std::string_view kWorkerStopped = "Database worker stopped";

}  // namespace

void DatabaseManager::poll_events(std::optional<std::uint64_t> position_hash) {
  poll_closing();  // first: a folder waiting for its close may open now
  poll_open_reply();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    drop_unclaimed_events(tabs[i]);
    poll_report_file(tabs[i]);
    while (auto event = tabs[i].worker.try_recv_event()) apply_worker_event(i, std::move(*event));
    if (!tabs[i].worker_stopped && tabs[i].worker.events_finished()) {
      handle_worker_stopped(tabs[i], std::string(kWorkerStopped));
    }
  }
  for (const DatabaseTab& tab : tabs) {
    const bool has_result =
        std::ranges::any_of(tab.pending_events, [](const Ev& e) { return e.is<Ev::PositionResult>(); });
    if (has_result) {
      auto_search_outstanding = false;
      break;
    }
  }
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (selected != i) tabs[i].browser.apply_position_results(tabs[i].pending_events);
  }
  run_position_search(position_hash);
  reload_repertoire_lines();
}

bool DatabaseManager::waits_for(const DatabaseTab& tab, const database::WorkerEvent& event) const {
  if (tab.browser.waits_for(event)) return true;
  if (const auto id = reply_id(event);
      id && std::ranges::find(kept_requests_, PendingReply{tab.id, *id}) != kept_requests_.end()) {
    return true;
  }
  if (const auto* loaded = event.get_if<Ev::GameLoaded>()) {
    return pending_game_load == PendingReply{tab.id, loaded->request_id};
  }
  if (const auto* search = event.get_if<Ev::SearchResult>()) {
    return pending_repertoire_query == PendingReply{tab.id, search->query_id};
  }
  if (const auto* games = event.get_if<Ev::GamesLoaded>()) {
    return paste_job && paste_job->fetch_requests.contains(games->request_id);
  }
  return false;
}

void DatabaseManager::drop_unclaimed_events(DatabaseTab& tab) {
  // Only takers remove events between two polls, so everything queued now
  // has had a whole frame to be taken. Position results the browser did not
  // take (it was not drawn) are applied the way a database off screen
  // applies them; the rest is dropped unless someone still waits for it.
  tab.browser.apply_position_results(tab.pending_events);
  std::erase_if(tab.pending_events, [&](const Ev& event) { return !waits_for(tab, event); });
}

void DatabaseManager::apply_worker_event(std::size_t index, database::WorkerEvent event) {
  if (index >= tabs.size()) return;
  DatabaseTab& tab = tabs[index];
  if (const auto* progress = event.get_if<Ev::ImportProgress>()) {
    tab.import_progress = progress->progress;
  } else if (const auto* complete = event.get_if<Ev::ImportComplete>()) {
    tab.importing = false;
    if (!complete->result) {
      const database::StoreError& error = complete->result.error();
      tab.status_message = import_failure_text(error);
      // The games stored before the failure are indexed next; without any,
      // nothing follows.
      if (error.games_written == 0) tab.load_steps.reset();
      if (error.games_written > 0) tab.browser.clear_results();  // the stored games are listed
      keep_import_report(tab, import_failure_report(error, tab.import_file_name));
    } else {
      // An import that stored nothing (a file imported again) has no index
      // work after it.
      if (complete->result->games_imported == 0) tab.load_steps.reset();
      // The browser lists the new games at once, not the page from before.
      if (complete->result->games_imported > 0) tab.browser.clear_results();
      show_import_report(tab, import_report(*complete->result, tab.import_file_name));
    }
  } else if (const auto* added = event.get_if<Ev::GameAdded>()) {
    on_game_added(tab, *added);
  } else if (const auto* deleted = event.get_if<Ev::GameDeleted>()) {
    on_game_deleted(tab, *deleted);
  } else if (const auto* upserted = event.get_if<Ev::GameUpserted>()) {
    on_game_upserted(tab, *upserted);
  } else if (const auto* index_progress = event.get_if<Ev::IndexProgress>()) {
    handle_index_progress(tab, index_progress->progress);
  } else if (const auto* rebuilt = event.get_if<Ev::IndexRebuilt>()) {
    handle_index_rebuilt(tab, *rebuilt);
  } else if (const auto* export_progress = event.get_if<Ev::ExportAllProgress>()) {
    tab.export_running = true;
    tab.export_progress = ExportProgress{export_progress->done, export_progress->total};
  } else if (const auto* exported = event.get_if<Ev::ExportAllComplete>()) {
    tab.export_running = false;
    tab.export_progress.reset();
    tab.export_message = "Export complete: " + std::to_string(exported->games_written) + " games \xE2\x86\x92 " +
                         exported->path.string();
  } else if (const auto* export_failed = event.get_if<Ev::ExportAllFailed>()) {
    tab.export_running = false;
    tab.export_progress.reset();
    tab.export_message = "Export failed: " + export_failed->message;
  } else if (const auto* files_progress = event.get_if<Ev::ImportFilesProgress>()) {
    tab.importing = true;
    tab.import_files_progress = *files_progress;
  } else if (const auto* files_complete = event.get_if<Ev::ImportFilesComplete>()) {
    handle_import_files_complete(tab, *files_complete);
  } else if (const auto* month = event.get_if<Ev::ChessComComplete>()) {
    // Sent after every month of a running download.
    tab.chesscom_progress = *month;
  } else if (const auto* download_end = event.get_if<Ev::ChessComFailed>()) {
    // The single end of a download, whatever its outcome.
    tab.chesscom_running = false;
    tab.chesscom_progress.reset();
    tab.chesscom_outcome = *download_end;
  } else if (const auto* compacted = event.get_if<Ev::CompactionComplete>()) {
    // The worker tidies the store by itself at quiet moments; a failed run
    // leaves the store as it was, readable, so it is only logged.
    if (!compacted->result) {
      diagnostics() << "[warn] " << tab.path.string() << ": compaction failed: " << compacted->result.error().display()
                    << '\n';
    }
  } else if (const auto* panic = event.get_if<Ev::WorkerPanic>()) {
    // The command that failed sends no reply of its own: say so here rather
    // than leave the text in a queue nobody reads.
    diagnostics() << "[warn] " << tab.path.string() << ": " << panic->message << '\n';
    tab.status_message = panic->message;
    report(panic->message, true);
    paste_database_lost(tab.id, panic->message);
  } else {
    tab.pending_events.push_back(std::move(event));
  }
}

void DatabaseManager::handle_index_progress(DatabaseTab& tab, const database::IndexBuildProgress& progress) {
  using Step = LoadStepState::Kind;
  tab.index_building = true;
  if (!tab.index_build_state || tab.index_build_state->phase != progress.phase) {
    tab.index_build_state = IndexBuildState{std::nullopt, now(), progress.phase};
  }
  tab.index_progress = progress;
  if (!tab.load_steps) return;
  LoadSteps& steps = *tab.load_steps;
  if (steps[0].kind == Step::Running) {
    steps[0] = LoadStepState{Step::Done, {}, {}};
    if (steps[1].kind == Step::Pending && steps[2].kind != Step::Running) steps[1] = LoadStepState::running(now());
  }
  if (progress.phase == database::IndexBuildPhase::BuildingStats && steps[0].kind != Step::Running &&
      steps[1].kind == Step::Running) {
    steps[1] = LoadStepState{Step::Done, {}, {}};
    if (steps[2].kind == Step::Pending && (steps[0].kind == Step::Done || steps[0].kind == Step::Failed)) {
      steps[2] = LoadStepState::running(now());
    }
  }
}

void DatabaseManager::handle_index_rebuilt(DatabaseTab& tab, const database::WorkerEvent::IndexRebuilt& rebuilt) {
  tab.index_building = false;
  tab.index_cancel_requested = false;
  tab.index_progress.reset();
  if (rebuilt.result) {
    tab.index_status = database::IndexStatus::Ready;
    tab.summary_stats_available = rebuilt.result->stats_available;
    tab.index_build_state.reset();
  } else {
    std::string message = rebuilt.result.error().display();
    if (rebuilt.result.error().kind == database::StoreError::Kind::Cancelled) {
      tab.index_status = database::IndexStatus::Missing;
      message = "Build cancelled";
    }
    if (tab.index_build_state) {
      tab.index_build_state->message = std::move(message);
    } else {
      tab.index_build_state = IndexBuildState{std::move(message), now(), database::IndexBuildPhase::Counting};
    }
  }
  tab.load_steps.reset();
  // The next frame searches the board position again, with the new index.
  last_searched_position.reset();
}

void DatabaseManager::handle_import_files_complete(DatabaseTab& tab,
                                                   const database::WorkerEvent::ImportFilesComplete& complete) {
  tab.importing = false;
  tab.import_files_progress.reset();
  // The worker has indexed what the run stored (a cancelled run's games
  // too) before it ends the run: nothing of the checklist is left to do.
  tab.load_steps.reset();
  // The browser lists the new games at once, not the page from before.
  if (complete.games_imported > 0) tab.browser.clear_results();
  show_import_report(tab, import_report(complete));
  std::optional<std::vector<std::filesystem::path>> files = std::exchange(tab.after_import_files, std::nullopt);
  // A cancelled import leaves every file where it was, also those it read.
  if (complete.cancelled) return;
  if (files) {
    if (auto failures = apply_after_import_action(tab.after_import_action, *files, tab.path)) {
      tab.file_operation_error = std::move(failures);
    }
  }
}

void DatabaseManager::show_import_report(DatabaseTab& tab, ImportReport import) {
  StatusLine line{tab.name + ": " + import_report_text(import), false};
  line.import_report = tab.id;
  status_line_ = std::move(line);
  keep_import_report(tab, std::move(import));
}

void DatabaseManager::keep_import_report(DatabaseTab& tab, ImportReport import) {
  // The report file beside the database is written off the frame: a report
  // of a broken file can list hundreds of thousands of games.
  const std::filesystem::path file = import_report_path(tab.path);
  std::string text = import_report_file_text(import, tab.name);
  tab.report_file.reset();
  tab.report_file_error.reset();
  tab.report_file_write = std::async(std::launch::async, [file, text = std::move(text)]() -> std::optional<std::string> {
    if (auto written = util::write_file_atomically(file, text); !written) return written.error().code.message();
    return std::nullopt;
  });
  tab.import_report = std::move(import);
}

void DatabaseManager::poll_report_file(DatabaseTab& tab) {
  if (!tab.report_file_write ||
      tab.report_file_write->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return;
  }
  std::optional<std::string> failure = tab.report_file_write->get();
  tab.report_file_write.reset();
  const std::filesystem::path file = import_report_path(tab.path);
  if (failure) {
    tab.report_file_error = "The import report could not be written to " + file.string() + ": " + *failure;
    diagnostics() << "[warn] " << *tab.report_file_error << '\n';
  } else {
    tab.report_file = file;
  }
}

void DatabaseManager::open_import_report(OpenDatabaseId id) {
  const DatabaseTab* tab = find_tab(id);
  if (tab && tab->import_report) import_report_window = id;
}

void DatabaseManager::handle_worker_stopped(DatabaseTab& tab, const std::string& reason) {
  tab.worker_stopped = true;
  tab.status_message = reason;
  // Nothing more will end these: left set, they would keep the window
  // redrawing for ever.
  tab.importing = false;
  tab.index_building = false;
  tab.export_running = false;
  tab.chesscom_running = false;
  diagnostics() << "[warn] " << tab.path.string() << ": " << reason << '\n';
  report(tab.name + ": " + reason, true);
  forget_awaited(tab.id, reason);
  paste_database_lost(tab.id, reason);
}

void DatabaseManager::run_position_search(std::optional<std::uint64_t> position_hash) {
  if (position_hash && last_searched_position != position_hash) {
    last_searched_position = position_hash;
    pending_position = position_hash;
    debounce_started = now();
    auto_search_outstanding = false;
  }
  if (auto_search_outstanding || !pending_position || !debounce_started) return;
  if (now() - *debounce_started < kPositionSearchDebounce) return;
  const std::uint64_t hash = *pending_position;
  pending_position.reset();
  debounce_started.reset();
  bool sent = false;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    DatabaseTab& tab = tabs[i];
    if (tab.importing || tab.index_building || tab.worker_stopped) continue;
    if (!tab.search_enabled && selected != i) continue;
    const std::uint64_t query_id = take_request_id();
    tab.last_position_hash = hash;
    tab.last_position_query_id = query_id;
    tab.worker.send(database::WorkerCommand::SearchPosition{query_id, hash, kAutoSearchHitLimit, 0});
    if (selected == i) {
      // The browser on screen shows the position's statistics as soon as
      // its hits are in: asked for now, the store answers them right after
      // the hits instead of after the page of their games.
      const std::uint64_t stats_id = take_request_id();
      tab.worker.send(database::WorkerCommand::SearchPositionForStats{stats_id, hash});
      tab.browser.stats_sent_with(query_id, stats_id);
    }
    sent = true;
  }
  auto_search_outstanding = sent;
}

void DatabaseManager::reload_repertoire_lines() {
  if (!pending_repertoire_query) return;
  DatabaseTab* tab = find_tab(pending_repertoire_query->database);
  if (!tab) {
    pending_repertoire_query.reset();
    return;
  }
  const std::uint64_t query_id = pending_repertoire_query->id;
  std::optional<Ev> event = take_first_event(tab->pending_events, [&](const Ev& e) {
    const auto* search = e.get_if<Ev::SearchResult>();
    return search && search->query_id == query_id;
  });
  if (!event) return;
  pending_repertoire_query.reset();
  const auto& result = event->get_if<Ev::SearchResult>()->result;
  // A failure ends the reload with the old lines; asking again at once would
  // repeat the failing search every frame. A change made while the search
  // was out leaves the lines marked, so the next reload brings it.
  repertoire_lines_dirty = std::exchange(repertoire_changed_during_reload, false);
  if (!result) {
    tab->status_message = "Failed to load repertoire lines: " + result.error().display();
    diagnostics() << "[search] " << *tab->status_message << '\n';
    return;
  }
  repertoire_lines.clear();
  ++repertoire_generation;
  for (const database::GameRow& row : result->rows) {
    CachedRepertoireLine line;
    for (const std::string_view move : util::split_white_space(row.moves)) line.moves.emplace_back(move);
    if (row.round == "White") {
      line.side = game::LineSide::White;
    } else if (row.round == "Black") {
      line.side = game::LineSide::Black;
    }
    database::OpeningFields fields = database::OpeningFields::from_json(row.opening_tags);
    line.name = fields.opening ? std::move(fields.opening) : row.event;
    line.variation = std::move(fields.variation);
    line.sub_variation = std::move(fields.sub_variation);
    line.game_id = row.game_id;
    repertoire_lines.push_back(std::move(line));
  }
}

bool DatabaseManager::needs_frame_now() const {
  if (auto_search_outstanding) return true;
  for (const DatabaseTab& tab : tabs) {
    if (tab.importing || tab.index_building || tab.export_running || tab.chesscom_running) return true;
  }
  return selected && *selected < tabs.size() && !tabs[*selected].pending_events.empty();
}

std::optional<std::chrono::nanoseconds> DatabaseManager::debounce_remaining() const {
  if (!pending_position || !debounce_started) return std::nullopt;
  const auto elapsed = now() - *debounce_started;
  if (elapsed >= kPositionSearchDebounce) return std::chrono::nanoseconds{0};
  return std::chrono::duration_cast<std::chrono::nanoseconds>(kPositionSearchDebounce - elapsed);
}

}  // namespace morvex::app
