// DatabaseManager: copy, cut and paste of stored games between databases.

#include <algorithm>
#include <map>
#include <utility>

#include "app/database/database_manager.h"
#include "app/database/display_text.h"

namespace morvex::app {

namespace {

using Cmd = database::WorkerCommand;
using Ev = database::WorkerEvent;

}  // namespace

// Replaces the clipboard with the selected games, in ascending id order as the set iterates. An
// empty selection or an index out of range leaves the former contents in place. The items hold the
// database's id and not its position, so they stay right when tabs move.
void DatabaseManager::set_clipboard(std::size_t index, const std::set<std::uint64_t>& selection, ClipboardMode mode) {
  if (selection.empty() || index >= tabs.size()) return;
  clipboard.items.clear();
  for (const std::uint64_t game_id : selection) clipboard.items.push_back(StoredGameRef{tabs[index].id, game_id});
  clipboard.mode = mode;
}

void DatabaseManager::copy_selection(std::size_t index, const std::set<std::uint64_t>& selection) {
  set_clipboard(index, selection, ClipboardMode::Copy);
}

void DatabaseManager::cut_selection(std::size_t index, const std::set<std::uint64_t>& selection) {
  set_clipboard(index, selection, ClipboardMode::Cut);
}

void DatabaseManager::begin_paste(std::size_t target) {
  // One paste runs at a time: a call during a running paste does nothing.
  if (clipboard.empty() || target >= tabs.size() || paste_job) return;
  PasteJob job;
  // The job works on its own copy of the items, so a copy or cut made meanwhile does not alter the
  // running paste.
  job.items = clipboard.items;
  job.mode = clipboard.mode;
  job.target = tabs[target].id;
  // One request per source database, its ids in clipboard order.
  std::map<OpenDatabaseId, std::vector<std::uint64_t>> groups;
  for (const StoredGameRef& item : job.items) groups[item.database].push_back(item.game_id);
  for (auto& [database, ids] : groups) {
    DatabaseTab* source = find_tab(database);
    if (!source) continue;  // closed since the games were copied
    const std::uint64_t id = take_request_id();
    job.fetch_requests[id] = database;
    source->worker.send(Cmd::GetGames{std::move(ids), id});
  }
  paste_job = std::move(job);
  // fail_paste acts on paste_job, so the job has to be stored first. Without a single request each
  // source has closed, and the next poll_paste reports the failure.
  if (paste_job->fetch_requests.empty()) fail_paste(std::string(kDatabaseNoLongerOpen));
}

void DatabaseManager::fail_paste(std::string text) {
  // The first failure stands: a job that is done or has failed is not changed again. The job
  // itself stays until poll_paste hands it to finish_paste.
  if (!paste_job || paste_job->status == PasteStatus::Done || paste_job->status == PasteStatus::Failed) return;
  paste_job->status = PasteStatus::Failed;
  paste_job->failure = std::move(text);
}

void DatabaseManager::take_paste_fetches() {
  if (!paste_job || paste_job->status != PasteStatus::Fetching) return;
  for (auto it = paste_job->fetch_requests.begin(); it != paste_job->fetch_requests.end();) {
    // Copied out of the map, because the entry is erased below while both values are still needed.
    const auto [request_id, database] = *it;
    DatabaseTab* source = find_tab(database);
    // The request of a closed source is left in place; failing the job for it is the task of
    // paste_database_lost.
    if (!source) {
      ++it;
      continue;
    }
    std::optional<Ev> event = take_first_event(source->pending_events, [&](const Ev& e) {
      const auto* games = e.get_if<Ev::GamesLoaded>();
      return games && games->request_id == request_id;
    });
    if (!event) {
      ++it;
      continue;
    }
    it = paste_job->fetch_requests.erase(it);
    auto& result = std::get<Ev::GamesLoaded>(event->value).result;
    if (!result) {
      fail_paste("Failed to fetch games: " + result.error().display());
      return;
    }
    // A game deleted since it was copied is simply not among the rows.
    for (database::GameRow& row : *result) {
      // The original's id must be read before the row is moved away.
      const StoredGameRef original{database, row.game_id};
      paste_job->fetched.emplace_back(original, std::move(row));
    }
  }
}

void DatabaseManager::start_paste_adds() {
  PasteJob& job = *paste_job;
  // The sources answer in no particular order: paste in clipboard order.
  std::map<StoredGameRef, std::size_t> rank;
  // If the items are games 3, 7 and 9 and the rows came as 9, 3, 7, the ranks 0, 1 and 2 bring
  // them back to 3, 7, 9. For a repeated item emplace keeps the first rank.
  for (std::size_t i = 0; i < job.items.size(); ++i) rank.emplace(job.items[i], i);
  std::ranges::stable_sort(job.fetched, [&](const auto& a, const auto& b) { return rank[a.first] < rank[b.first]; });
  job.games_found = job.fetched.size();
  if (job.fetched.empty()) {
    fail_paste("None of the copied games are in their database any more.");
    return;
  }
  DatabaseTab* target = find_tab(job.target);
  if (!target) {
    fail_paste(std::string(kDatabaseNoLongerOpen));
    return;
  }
  job.status = PasteStatus::Adding;
  for (auto& [original, row] : job.fetched) {
    // The row still carries its id from the source; 0 makes the target give it a new one.
    row.game_id = 0;
    const std::uint64_t id = take_request_id();
    // The original is remembered under the request, so that a confirmed add tells which game a cut
    // may remove.
    job.add_requests[id] = original;
    send_add(*target, std::move(row), id);
  }
  job.fetched.clear();
}

// Returns true when the add belonged to this paste, and on_game_added then looks for no other
// owner. A failed add is also taken off the list, so that the job can reach its end.
bool DatabaseManager::paste_counts_add(const Ev::GameAdded& added) {
  if (!paste_job) return false;
  const auto it = paste_job->add_requests.find(added.request_id);
  if (it == paste_job->add_requests.end()) return false;
  if (added.result) {
    ++paste_job->games_added;
    // After a cut the originals to delete are taken from this list, so a game whose copy was not
    // confirmed must not enter it.
    paste_job->added.push_back(it->second);
  } else if (!paste_job->add_failure) {
    paste_job->add_failure = added.result.error().display();
  }
  paste_job->add_requests.erase(it);
  return true;
}

bool DatabaseManager::paste_counts_delete(const Ev::GameDeleted& deleted) {
  if (!paste_job) return false;
  const auto it = paste_job->delete_requests.find(deleted.request_id);
  if (it == paste_job->delete_requests.end()) return false;
  if (deleted.result) {
    ++paste_job->games_removed;
  } else if (!paste_job->delete_failure) {
    paste_job->delete_failure = deleted.result.error().display();
  }
  paste_job->delete_requests.erase(it);
  return true;
}

// Settles what the paste still expected from a database that has gone. While fetching, the target
// and the sources yet to answer matter; a source that has answered does not.
void DatabaseManager::paste_database_lost(OpenDatabaseId database, const std::string& reason) {
  if (!paste_job) return;
  PasteJob& job = *paste_job;
  switch (job.status) {
    case PasteStatus::Fetching: {
      const bool waits = job.target == database || std::ranges::any_of(job.fetch_requests, [&](const auto& r) {
                           return r.second == database;
                         });
      if (waits) fail_paste(reason);
      break;
    }
    case PasteStatus::Adding:
      // The rows have all been fetched by now, so the loss of a source does not stop the adding.
      if (job.target == database) fail_paste(reason);
      break;
    case PasteStatus::Deleting: {
      // These answers will not come, and with their requests left in the map the job would stay in
      // Deleting. The copies are already stored, so the loss is noted as a failed removal and not
      // as a failed paste.
      const auto lost =
          std::erase_if(job.delete_requests, [&](const auto& r) { return r.second.database == database; });
      if (lost != 0 && !job.delete_failure) job.delete_failure = reason;
      break;
    }
    case PasteStatus::Done:
    case PasteStatus::Failed: break;
  }
}

// Moves the paste on as far as the answers allow, from Fetching to Adding, after a cut to
// Deleting, and then to Done or Failed. A job that ends is finished in the same call.
void DatabaseManager::poll_paste() {
  if (!paste_job) return;
  PasteJob& job = *paste_job;
  if (job.status == PasteStatus::Fetching) {
    take_paste_fetches();
    // take_paste_fetches may just have failed the job, so its status is tested again before the
    // adds are sent.
    if (job.status == PasteStatus::Fetching && job.fetch_requests.empty()) start_paste_adds();
  } else if (job.status == PasteStatus::Adding) {
    if (!find_tab(job.target)) {
      fail_paste(std::string(kDatabaseNoLongerOpen));
    } else if (job.add_requests.empty()) {
      if (job.add_failure) {
        // The games already added stay; after a cut nothing is removed.
        fail_paste("Save failed: " + *job.add_failure);
      } else if (job.mode == ClipboardMode::Cut) {
        // Every copy is confirmed: only now may the originals go.
        job.status = PasteStatus::Deleting;
        for (const StoredGameRef& original : job.added) {
          DatabaseTab* source = find_tab(original.database);
          if (!source) {
            if (!job.delete_failure) job.delete_failure = std::string(kDatabaseNoLongerOpen);
            continue;
          }
          const std::uint64_t id = take_request_id();
          job.delete_requests[id] = original;
          source->worker.send(Cmd::DeleteGame{id, original.game_id});
        }
      } else {
        job.status = PasteStatus::Done;
      }
    }
  }
  // This also holds in the call that entered Deleting when the sources had closed and no delete
  // could be sent.
  if (job.status == PasteStatus::Deleting && job.delete_requests.empty()) job.status = PasteStatus::Done;
  if (job.status == PasteStatus::Done || job.status == PasteStatus::Failed) finish_paste();
}

void DatabaseManager::finish_paste() {
  // The job is moved out and paste_job emptied first, so the references poll_paste holds into it
  // must not be used after this call.
  PasteJob job = std::move(*paste_job);
  paste_job.reset();
  if (job.status == PasteStatus::Failed) {
    // A failed paste leaves the clipboard filled, so it can be tried again; success empties it,
    // after a copy as well as a cut.
    const std::string text = "Paste failed: " + job.failure;
    if (DatabaseTab* target = find_tab(job.target)) target->status_message = text;
    report(text, true);
    return;
  }
  clipboard.clear();
  std::string text = (job.mode == ClipboardMode::Cut ? "Moved " : "Pasted ") + games_text(job.games_added);
  // With 5 items and 3 rows found, 2 are reported missing. Games whose database had closed before
  // the fetch are among them.
  const std::size_t missing = job.items.size() - job.games_found;
  if (missing != 0) text += "; " + games_text(missing) + " no longer in the database";
  if (job.delete_failure) {
    // With 3 confirmed copies and 1 removed original, 2 games are reported as still in the source.
    const std::uint64_t kept = job.added.size() - job.games_removed;
    report(text + "; " + games_text(kept) + " could not be removed from the source: " + *job.delete_failure, true);
    return;
  }
  report(text + ".", false);
}

}  // namespace morvex::app
