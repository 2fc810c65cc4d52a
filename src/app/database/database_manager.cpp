#include "app/database/database_manager.h"

#include <algorithm>
#include <ostream>
#include <system_error>
#include <thread>
#include <utility>

#include "app/database/display_text.h"
#include "platform/settings_dir.h"
#include "util/atomic_file.h"
#include "util/log.h"
#include "util/utf8.h"

namespace morvex::app {

namespace {

namespace fs = std::filesystem;

// Characters of the summary window's title.
constexpr std::size_t kSummaryTitleChars = 60;

// True when the path's metadata can be read: it exists and is reachable.
bool metadata_readable(const fs::path& path) {
  std::error_code error;
  return fs::status(path, error).type() != fs::file_type::not_found && !error;
}

// Whether any file of `folder` satisfies `matches` (a folder that cannot be
// listed has none; unreadable entries are skipped).
template <class Match>
bool folder_has_file(const fs::path& folder, Match&& matches) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return false;
  for (const fs::directory_entry& entry : it) {
    if (matches(entry.path().filename())) return true;
  }
  return false;
}

// True when the store has games files: a main games file, or a games delta
// file of the store's own naming.
bool holds_games(const fs::path& folder) {
  if (folder_has_file(folder / "games", [](const fs::path& name) { return name.extension() == ".parquet"; })) {
    return true;
  }
  return folder_has_file(folder / "delta", [](const fs::path& name) {
    const std::string text = name.string();
    return util::is_valid_utf8(text) && text.starts_with("games_delta_") && text.ends_with(".parquet");
  });
}

bool index_needs_build(database::IndexStatus status) {
  return status == database::IndexStatus::Missing || status == database::IndexStatus::Stale ||
         status == database::IndexStatus::Corrupted;
}

// Opens the folder, or creates a store there when nothing is there yet (a
// folder the user chose; a configured database is only opened, so a folder
// that has gone since the last run is not made again as an empty store).
std::expected<database::ScalableDatabase, std::string> open_or_create_store(const fs::path& path) {
  if (!metadata_readable(path)) {
    auto created = database::ScalableDatabase::create(path);
    if (!created) return std::unexpected("Failed to create database: " + created.error().display());
    return std::move(*created);
  }
  auto opened = database::ScalableDatabase::open(path);
  if (!opened) return std::unexpected("Failed to open database: " + opened.error().display());
  return std::move(*opened);
}

}  // namespace

fs::path manager_config_path() {
  if (auto file = platform::settings_file(settings::kManagerConfigFileName)) return *file;
  return fs::path(settings::kManagerConfigFileName);
}

std::ostream& DatabaseManager::diagnostics() const {
  if (options_.diagnostics) return *options_.diagnostics;
  // The diagnostics sink; one stream per thread, so that lines written by
  // the open thread and the interface thread never share a half line.
  thread_local util::LogStream sink(util::LogLevel::Warning);
  return sink;
}

void DatabaseManager::report(std::string text, bool is_error) { status_line_ = StatusLine{std::move(text), is_error}; }

std::optional<StatusLine> DatabaseManager::take_status_line() { return std::exchange(status_line_, std::nullopt); }

// ---- configuration ----

DatabaseManager DatabaseManager::load_config(ManagerOptions options) {
  DatabaseManager manager;
  if (options.config_path) {
    // Any failure leaves the list empty and the file as it is: the user can
    // still repair a hand-edited file before the next change rewrites it.
    if (auto text = util::read_whole_file(*options.config_path)) {
      if (auto config = settings::ManagerConfig::deserialize(std::string_view(*text))) {
        manager.entries = std::move(config->databases);
      }
    }
  }
  manager.options_ = std::move(options);
  return manager;
}

std::vector<settings::DatabaseEntry> DatabaseManager::configuration() const {
  std::vector<settings::DatabaseEntry> all = entries;
  // Configured databases still opening keep their places after the open
  // ones: they open in order, before anything the user opens meanwhile.
  if (open_in_flight_ && open_in_flight_->request.configured) all.push_back(*open_in_flight_->request.configured);
  for (const OpenRequest& queued : open_queue_) {
    if (queued.configured) all.push_back(*queued.configured);
  }
  return all;
}

void DatabaseManager::save_config() const {
  if (!options_.config_path) return;
  std::vector<settings::DatabaseEntry> all = configuration();
  // A path that is not UTF-8 cannot be written as JSON text; the previous
  // file is kept rather than half of the list.
  for (const settings::DatabaseEntry& entry : all) {
    if (!util::is_valid_utf8(entry.path.string())) return;
  }
  const fs::path& file = *options_.config_path;
  std::error_code ignored;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ignored);
  // Failures keep the old file.
  (void)util::write_file_atomically(file, settings::ManagerConfig{std::move(all)}.serialize());
}

// ---- opening ----

DatabaseTab* DatabaseManager::add_tab(const fs::path& path, database::ScalableDatabase store,
                                      DatabaseDesignation designation, bool search_enabled) {
  const bool has_games = holds_games(path);
  const database::IndexStatus status = store.index_status();
  const bool stats_enabled = store.metadata().stats_summary_enabled;
  const bool stats_missing = stats_enabled && store.stats_table_missing();
  // What the open repaired (a rebuilt metadata.json, ...), shown once.
  std::string repaired;
  for (const std::string& notice : store.open_notices()) repaired += (repaired.empty() ? "" : "; ") + notice;
  auto worker = database::spawn_store_worker(std::move(store), options_.worker_hooks);
  if (!worker) {
    diagnostics() << "Error: cannot start the worker of the database at " << path.string() << ": " << worker.error()
                  << '\n';
    report("Failed to open database: " + worker.error(), true);
    return nullptr;
  }
  if (has_games && index_needs_build(status)) worker->send(database::WorkerCommand::BuildIndex{stats_enabled});

  DatabaseTab& tab = tabs.emplace_back(new_database_id(), std::move(*worker), path);
  tab.browser = BrowsePanel::with_column_widths(column_widths);
  tab.name = database_display_name(path);
  tab.designation = designation;
  tab.search_enabled = search_enabled;
  tab.index_status = has_games ? status : database::IndexStatus::Ready;
  tab.stats_summary_enabled = stats_enabled;
  tab.stats_summary_missing = stats_missing;
  if (!repaired.empty()) {
    tab.status_message = repaired;
    report(repaired, false);
  }
  return &tab;
}

void DatabaseManager::open_configured() {
  // The open thread takes them one at a time, in the configuration's order;
  // the window draws meanwhile, and each tab appears when its store is open.
  std::vector<settings::DatabaseEntry> configured = std::exchange(entries, {});
  for (settings::DatabaseEntry& entry : configured) {
    fs::path path = entry.path;
    open_queue_.push_back(OpenRequest{std::move(path), std::move(entry), std::nullopt});
  }
  start_next_queued_open();
}

bool DatabaseManager::open_or_opening(const fs::path& path) const {
  for (const DatabaseTab& tab : tabs) {
    if (same_database_path(tab.path, path)) return true;
  }
  if (open_in_flight_ && same_database_path(open_in_flight_->request.path, path)) return true;
  return std::ranges::any_of(open_queue_,
                             [&](const OpenRequest& queued) { return same_database_path(queued.path, path); });
}

std::expected<void, std::string> DatabaseManager::open_or_create(const fs::path& path,
                                                                 std::optional<DatabaseDesignation> designation_if_free) {
  const std::size_t counted = tabs.size() + open_queue_.size() + (open_in_flight_ ? 1 : 0);
  if (counted >= kMaxOpenDatabases) {
    return std::unexpected("Maximum of " + std::to_string(kMaxOpenDatabases) + " databases reached");
  }
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (same_database_path(tabs[i].path, path)) {
      selected = i;
      return {};
    }
  }
  if (open_or_opening(path)) return {};
  open_queue_.push_back(OpenRequest{path, std::nullopt, designation_if_free});
  start_next_queued_open();
  return {};
}

void DatabaseManager::spawn_open_thread(OpenRequest request) {
  auto [sender, receiver] = util::make_channel<OpenResult>();
  const bool create_missing = !request.configured;
  auto body = [path = request.path, create_missing, reply = std::move(sender), wake_ui = options_.wake_ui]() mutable {
    OpenResult result = [&]() -> OpenResult {
      if (create_missing) {
        auto store = open_or_create_store(path);
        if (!store) return std::unexpected(OpenFailure{false, std::move(store.error())});
        return std::move(*store);
      }
      if (!metadata_readable(path)) return std::unexpected(OpenFailure{true, {}});
      auto store = database::ScalableDatabase::open(path);
      if (!store) return std::unexpected(OpenFailure{false, store.error().display()});
      return std::move(*store);
    }();
    // A manager that has gone meanwhile simply drops the result (and the
    // store with it); there is nobody to wake then.
    if (reply.send(std::move(result)) && wake_ui) wake_ui();
  };
  try {
    std::jthread thread(std::move(body));
    open_in_flight_ = OpenInFlight{std::move(thread), std::move(request), std::move(receiver)};
  } catch (const std::system_error& error) {
    // The manager stays usable: the folder is reported and the queue moves on.
    diagnostics() << "Error opening database at " << request.path.string()
                  << ": cannot start a thread: " << error.what() << '\n';
    if (request.configured) {
      save_config();  // the entry is no longer in the list: it is forgotten like a failed open
    } else {
      report("Failed to open database: cannot start a thread", true);
    }
  }
}

void DatabaseManager::start_next_queued_open() {
  while (!open_in_flight_ && !open_queue_.empty()) {
    // A folder whose closed store is still finishing opens once it is
    // closed: two stores never work in one folder.
    const fs::path& path = open_queue_.front().path;
    if (std::ranges::any_of(closing_, [&](const auto& c) { return same_database_path(c->tab.path, path); })) return;
    OpenRequest next = std::move(open_queue_.front());
    open_queue_.pop_front();
    spawn_open_thread(std::move(next));
  }
}

void DatabaseManager::report_open_failure(const OpenRequest& request, const std::string& text) {
  if (request.configured) {
    // A configured database that does not open any more is forgotten; the
    // list is written without it (and with those still opening).
    save_config();
    return;
  }
  report(text, true);
}

void DatabaseManager::poll_open_reply() {
  if (!open_in_flight_) {
    start_next_queued_open();
    return;
  }
  auto reply = open_in_flight_->reply.try_recv();
  if (!reply && reply.error() == util::RecvError::Empty) return;
  OpenRequest request = std::move(open_in_flight_->request);
  open_in_flight_.reset();  // the thread has answered (or gone): joined at once
  const std::string shown = request.path.string();
  if (!reply) {
    diagnostics() << "Error: database open thread terminated unexpectedly for " << shown << '\n';
    report_open_failure(request, "Failed to open database: " + shown);
  } else if (*reply) {
    finish_open(request.path, std::move(**reply), std::move(request.configured), request.designation_if_free);
  } else if (request.configured) {
    const OpenFailure& failure = reply->error();
    if (failure.folder_missing) {
      diagnostics() << "Warning: database path no longer accessible, skipping: " << shown << '\n';
    } else {
      diagnostics() << "Warning: failed to open database at " << shown << ": " << failure.text << '\n';
    }
    report_open_failure(request, failure.text);
  } else {
    diagnostics() << "Error opening database at " << shown << ": " << reply->error().text << '\n';
    report_open_failure(request, reply->error().text);
  }
  start_next_queued_open();
}

void DatabaseManager::finish_open(const fs::path& path, database::ScalableDatabase store,
                                  std::optional<settings::DatabaseEntry> configured,
                                  std::optional<DatabaseDesignation> designation_if_free) {
  settings::DatabaseEntry entry =
      configured ? std::move(*configured) : settings::DatabaseEntry{path, DatabaseDesignation::GeneralGames, true};
  // Only a designation nobody holds is taken: a database keeps the role the
  // user gave it.
  if (!configured && designation_if_free && !designated_tab(*designation_if_free)) entry.designation = *designation_if_free;
  if (!add_tab(path, std::move(store), entry.designation, entry.search_enabled)) {
    if (configured) save_config();  // forgotten like any configured database that does not open
    return;
  }
  if (!configured || !selected) selected = tabs.size() - 1;
  const bool openings = entry.designation == DatabaseDesignation::Openings;
  entries.push_back(std::move(entry));
  // A configured database is already in the file, in this place.
  if (!configured) save_config();
  if (openings) repertoire_lines_dirty = true;
  last_searched_position.reset();
}

void start_index_build(DatabaseTab& tab, bool with_stats) {
  if (tab.index_building) return;
  tab.worker.send(database::WorkerCommand::BuildIndex{with_stats});
  tab.index_building = true;
}

// ---- closing, designations, summary ----

void DatabaseManager::close_database(std::size_t index) {
  if (index >= tabs.size()) return;
  DatabaseTab& tab = tabs[index];
  const OpenDatabaseId id = tab.id;
  const bool held_openings = tab.designation == DatabaseDesignation::Openings;
  const bool long_work = tab.importing || tab.index_building || tab.export_running || tab.chesscom_running;
  if (long_work) {
    // Waiting for the worker would hold the window for as long as its work
    // runs (an import of millions of games): cancel it and let a thread of
    // its own wait for the end; the replies still on their way are taken in
    // by a later poll.
    tab.worker.send(database::WorkerCommand::Cancel{});
    auto [sender, receiver] = util::make_channel<std::vector<database::WorkerEvent>>();
    std::jthread thread([worker = std::move(tab.worker), sender = std::move(sender),
                         wake_ui = options_.wake_ui]() mutable {
      if (sender.send(std::move(worker).shutdown()) && wake_ui) wake_ui();
    });
    closing_.push_back(std::make_unique<ClosingTab>(std::move(tab), std::move(receiver), std::move(thread)));
  } else {
    // Only short commands are queued: the replies still on their way are
    // taken in at once, so a save confirmed at the last moment is reported.
    for (database::WorkerEvent& event : std::move(tab.worker).shutdown()) apply_worker_event(index, std::move(event));
  }
  take_paste_fetches();
  tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));

  std::erase_if(clipboard.items, [&](const StoredGameRef& item) { return item.database == id; });
  if (clipboard.empty()) clipboard.mode = ClipboardMode::Copy;

  if (tabs.empty()) {
    selected.reset();
  } else if (selected) {
    if (*selected == index) {
      selected = index == 0 ? 0 : index - 1;
    } else if (*selected > index) {
      --*selected;
    }
  }

  if (index < entries.size()) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
  save_config();

  if (held_openings) {
    repertoire_lines_dirty = true;
    repertoire_lines.clear();
    ++repertoire_generation;
  }
  if (pending_repertoire_query && pending_repertoire_query->database == id) pending_repertoire_query.reset();
  if (!long_work) {
    forget_awaited(id, std::string(kDatabaseNoLongerOpen));
    paste_database_lost(id, std::string(kDatabaseNoLongerOpen));
  }
}

void DatabaseManager::poll_closing() {
  for (auto it = closing_.begin(); it != closing_.end();) {
    ClosingTab& closing = **it;
    auto left = closing.left.try_recv();
    if (!left && left.error() == util::RecvError::Empty) {
      ++it;
      continue;
    }
    DatabaseTab& tab = closing.tab;
    if (left) {
      // Only the answers someone waits for matter now: the writes.
      for (const database::WorkerEvent& event : *left) {
        if (const auto* added = event.get_if<database::WorkerEvent::GameAdded>()) {
          on_game_added(tab, *added);
        } else if (const auto* deleted = event.get_if<database::WorkerEvent::GameDeleted>()) {
          on_game_deleted(tab, *deleted);
        } else if (const auto* upserted = event.get_if<database::WorkerEvent::GameUpserted>()) {
          on_game_upserted(tab, *upserted);
        }
      }
    }
    forget_awaited(tab.id, std::string(kDatabaseNoLongerOpen));
    paste_database_lost(tab.id, std::string(kDatabaseNoLongerOpen));
    it = closing_.erase(it);
  }
}

void DatabaseManager::begin_shutdown() {
  for (DatabaseTab& tab : tabs) {
    tab.worker.send(database::WorkerCommand::Cancel{});
    tab.worker.request_shutdown();
  }
}

void DatabaseManager::set_designation(std::size_t index, DatabaseDesignation designation) {
  if (index >= tabs.size()) return;
  if (designation != DatabaseDesignation::GeneralGames) {
    if (auto holder = designated_tab(designation); holder && *holder != index) {
      tabs[*holder].designation = DatabaseDesignation::GeneralGames;
      if (*holder < entries.size()) entries[*holder].designation = DatabaseDesignation::GeneralGames;
    }
    // A configured database still opening gives it up as well, so that at
    // most one database holds it once every database is open.
    auto demote = [&](std::optional<settings::DatabaseEntry>& configured) {
      if (configured && configured->designation == designation) {
        configured->designation = DatabaseDesignation::GeneralGames;
      }
    };
    if (open_in_flight_) demote(open_in_flight_->request.configured);
    for (OpenRequest& queued : open_queue_) demote(queued.configured);
  }
  const bool held_openings = tabs[index].designation == DatabaseDesignation::Openings;
  tabs[index].designation = designation;
  if (index < entries.size()) entries[index].designation = designation;
  save_config();
  if (designation == DatabaseDesignation::Openings || held_openings) {
    repertoire_lines_dirty = true;
    // A reload asked of the former Openings database would fill the cache
    // with that database's games.
    pending_repertoire_query.reset();
  }
  last_searched_position.reset();
}

void DatabaseManager::set_search_enabled(std::size_t index, bool enabled) {
  if (index >= tabs.size()) return;
  tabs[index].search_enabled = enabled;
  if (index < entries.size()) entries[index].search_enabled = enabled;
  save_config();
}

void DatabaseManager::cancel_operation() {
  if (DatabaseTab* tab = selected_tab()) tab->worker.send(database::WorkerCommand::Cancel{});
}

void DatabaseManager::open_summary(std::size_t index) {
  if (index >= tabs.size()) return;
  const DatabaseTab& tab = tabs[index];
  auto summary = database::load_summary(tab.path);
  if (summary && *summary) {
    summary_content = **summary;
  } else if (summary) {
    summary_content = std::string("Summary data not available. Please rebuild the database index.");
  } else {
    summary_content = std::string("Summary data could not be read. Please rebuild the database index.");
  }
  summary_title = elide_text(tab.name, kSummaryTitleChars);
  summary_open = true;
}

// ---- identity ----

std::optional<std::size_t> DatabaseManager::tab_index(OpenDatabaseId id) const {
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (tabs[i].id == id) return i;
  }
  return std::nullopt;
}

DatabaseTab* DatabaseManager::find_tab(OpenDatabaseId id) {
  const auto index = tab_index(id);
  return index ? &tabs[*index] : nullptr;
}

const DatabaseTab* DatabaseManager::find_tab(OpenDatabaseId id) const {
  const auto index = tab_index(id);
  return index ? &tabs[*index] : nullptr;
}

std::optional<OpenDatabaseId> DatabaseManager::id_at(std::size_t index) const {
  if (index >= tabs.size()) return std::nullopt;
  return tabs[index].id;
}

DatabaseTab* DatabaseManager::selected_tab() {
  if (!selected || *selected >= tabs.size()) return nullptr;
  return &tabs[*selected];
}

std::optional<std::size_t> DatabaseManager::designated_tab(DatabaseDesignation designation) const {
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (tabs[i].designation == designation) return i;
  }
  return std::nullopt;
}

}  // namespace morvex::app
