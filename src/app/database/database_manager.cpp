#include "app/database/database_manager.h"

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

// Opens the folder, or creates a store there when nothing is there yet.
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

// The open thread's body: hands the result back and wakes the window. A
// manager that has gone meanwhile simply drops it (and the store with it).
void open_database_thread(fs::path path, util::Sender<std::expected<database::ScalableDatabase, std::string>> reply,
                          std::function<void()> wake_ui) {
  // Nobody to wake when the manager has gone (the program is ending).
  if (reply.send(open_or_create_store(path)) && wake_ui) wake_ui();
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

void DatabaseManager::save_config() const {
  if (!options_.config_path) return;
  // A path that is not UTF-8 cannot be written as JSON text; the previous
  // file is kept rather than half of the list.
  for (const settings::DatabaseEntry& entry : entries) {
    if (!util::is_valid_utf8(entry.path.string())) return;
  }
  const fs::path& file = *options_.config_path;
  std::error_code ignored;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ignored);
  (void)util::write_file_atomically(file, settings::ManagerConfig{entries}.serialize());  // failures keep the old file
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
  std::vector<settings::DatabaseEntry> kept;
  for (settings::DatabaseEntry& entry : entries) {
    if (!metadata_readable(entry.path)) {
      diagnostics() << "Warning: database path no longer accessible, skipping: " << entry.path.string() << '\n';
      continue;
    }
    auto store = database::ScalableDatabase::open(entry.path);
    if (!store) {
      diagnostics() << "Warning: failed to open database at " << entry.path.string() << ": "
                    << store.error().display() << '\n';
      continue;
    }
    if (!add_tab(entry.path, std::move(*store), entry.designation, entry.search_enabled)) continue;
    kept.push_back(std::move(entry));
  }
  // Only a list that lost entries is written: an unchanged file (or none)
  // stays as it is until the user changes something.
  const bool dropped = kept.size() != entries.size();
  entries = std::move(kept);
  if (dropped) save_config();
  if (!tabs.empty()) selected = 0;
  if (designated_tab(DatabaseDesignation::Openings)) repertoire_lines_dirty = true;
}

std::expected<void, std::string> DatabaseManager::open_or_create(const fs::path& path) {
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
  if (open_in_flight_ && same_database_path(open_in_flight_->path, path)) return {};
  for (const fs::path& queued : open_queue_) {
    if (same_database_path(queued, path)) return {};
  }
  if (open_in_flight_) {
    open_queue_.push_back(path);
    return {};
  }
  spawn_open_thread(path);
  return {};
}

void DatabaseManager::spawn_open_thread(const fs::path& path) {
  auto [sender, receiver] = util::make_channel<OpenResult>();
  try {
    std::thread(open_database_thread, path, std::move(sender), options_.wake_ui).detach();
  } catch (const std::system_error& error) {
    // The manager stays usable: the folder is reported and the queue moves on.
    diagnostics() << "Error opening database at " << path.string() << ": cannot start a thread: " << error.what()
                  << '\n';
    report("Failed to open database: cannot start a thread", true);
    return;
  }
  open_in_flight_ = OpenInFlight{path, std::move(receiver)};
}

void DatabaseManager::start_next_queued_open() {
  while (!open_in_flight_ && !open_queue_.empty()) {
    fs::path next = std::move(open_queue_.front());
    open_queue_.pop_front();
    spawn_open_thread(next);
  }
}

void DatabaseManager::poll_open_reply() {
  if (!open_in_flight_) {
    start_next_queued_open();
    return;
  }
  auto reply = open_in_flight_->reply.try_recv();
  if (!reply && reply.error() == util::RecvError::Empty) return;
  const fs::path path = std::move(open_in_flight_->path);
  open_in_flight_.reset();
  if (!reply) {
    diagnostics() << "Error: database open thread terminated unexpectedly for " << path.string() << '\n';
    report("Failed to open database: " + path.string(), true);
  } else if (*reply) {
    finish_open(path, std::move(**reply));
  } else {
    diagnostics() << "Error opening database at " << path.string() << ": " << reply->error() << '\n';
    report(reply->error(), true);
  }
  start_next_queued_open();
}

void DatabaseManager::finish_open(const fs::path& path, database::ScalableDatabase store) {
  if (!add_tab(path, std::move(store), DatabaseDesignation::GeneralGames, true)) return;
  selected = tabs.size() - 1;
  entries.push_back(settings::DatabaseEntry{path, DatabaseDesignation::GeneralGames, true});
  save_config();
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
  // Replies still on their way when the worker ends are taken in as usual,
  // so a save confirmed at the last moment is still reported as saved.
  for (database::WorkerEvent& event : std::move(tab.worker).shutdown()) apply_worker_event(index, std::move(event));
  take_paste_fetches();

  const OpenDatabaseId id = tab.id;
  const bool held_openings = tab.designation == DatabaseDesignation::Openings;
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
  forget_awaited(id, std::string(kDatabaseNoLongerOpen));
  paste_database_lost(id, std::string(kDatabaseNoLongerOpen));
}

void DatabaseManager::set_designation(std::size_t index, DatabaseDesignation designation) {
  if (index >= tabs.size()) return;
  if (designation != DatabaseDesignation::GeneralGames) {
    if (auto holder = designated_tab(designation); holder && *holder != index) {
      tabs[*holder].designation = DatabaseDesignation::GeneralGames;
      if (*holder < entries.size()) entries[*holder].designation = DatabaseDesignation::GeneralGames;
    }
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
