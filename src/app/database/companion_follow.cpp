#include "app/database/companion_follow.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "app/database/game_conversion.h"
#include "util/log.h"

namespace morvex::app {

namespace {

using Ev = database::WorkerEvent;

void warn(const std::string& what) {
  util::LogStream(util::LogLevel::Warning) << "[companion] Warning: " << what << '\n';
}

}  // namespace

std::optional<database::kv::DatabaseId> CompanionFollower::companion() const {
  if (!registered_) return std::nullopt;
  return registered_->companion;
}

void CompanionFollower::forget(DatabaseManager& manager) {
  if (pending_) manager.forget_kept_reply(*pending_);
  pending_.reset();
  stage_ = Stage::Idle;
  check_wanted_ = false;
}

void CompanionFollower::close_companion(DatabaseManager& manager, database::kv::WorkerClient& client,
                                        const std::filesystem::path& folder, bool remove) {
  client.unregister(registered_->companion);
  if (remove) dropping_ = Dropping{registered_->companion, folder};
  registered_.reset();
  forget(manager);
}

bool CompanionFollower::finish_drop(const database::kv::WorkerClient& client) {
  if (!dropping_) return true;
  if (client.waiting_for(dropping_->companion)) return false;
  // Another role may have registered the same folder meanwhile (the
  // database changed from one designation to the other): it is theirs now.
  const bool taken = std::ranges::any_of(
      client.entries(), [&](const database::kv::WorkerDatabaseEntry& e) { return e.path == dropping_->folder; });
  std::error_code error;
  if (!taken) std::filesystem::remove_all(dropping_->folder, error);
  if (error) {
    warn("removing " + dropping_->folder.string() + " failed: " + error.message());
    rebuild_failed_ = true;
  }
  dropping_.reset();
  return true;
}

void CompanionFollower::step(DatabaseManager& manager, database::kv::WorkerClient& client) {
  if (!finish_drop(client)) return;
  const auto index = manager.designated_tab(designation_);
  const DatabaseTab* tab = index ? &manager.tabs[*index] : nullptr;
  if (registered_ && (tab == nullptr || tab->id != registered_->database)) {
    // A database that closed keeps its companion for its next opening; one
    // still open under another designation loses it.
    const DatabaseTab* previous = manager.find_tab(registered_->database);
    close_companion(manager, client, previous ? database::kv::companion_folder(previous->path) : std::filesystem::path{},
                    previous != nullptr);
  }
  if (tab == nullptr) return;
  if (!registered_) {
    registered_ = Registered{tab->id, client.register_database(database::kv::companion_folder(tab->path), role_)};
    check_wanted_ = true;
    seen_games_added_ = tab->games_added;
    seen_games_changed_ = tab->games_changed;
  }
  if (tab->games_changed != seen_games_changed_) {
    seen_games_changed_ = tab->games_changed;
    rebuild_failed_ = false;
    close_companion(manager, client, database::kv::companion_folder(tab->path), true);
    return;
  }
  if (tab->games_added != seen_games_added_) {
    seen_games_added_ = tab->games_added;
    check_wanted_ = true;
  }
  advance(manager, client, *tab);
}

void CompanionFollower::advance(DatabaseManager& manager, database::kv::WorkerClient& client, const DatabaseTab& tab) {
  const database::kv::WorkerDatabaseEntry* entry = client.find(registered_->companion);
  if (entry == nullptr) return;
  if (!entry->count_known) {
    // A store that did not open lacks nothing it could be given; its
    // requests fail with the worker's text.
    if (entry->last_error) check_wanted_ = false;
    return;
  }
  switch (stage_) {
    case Stage::Idle: {
      if (!check_wanted_ || entry->saves_waiting > 0) return;
      check_wanted_ = false;
      // The database's games after the ones the companion holds, in id order.
      database::WorkerCommand::Search search;
      search.query_id = manager.take_request_id();
      search.offset = entry->info.game_count;
      search.limit = kCompanionFillPage;
      // Only the ids are wanted here: the games come whole with GetGames.
      search.content = database::RowContent::Headers;
      if (!manager.send_kept(tab.id, search.query_id, search)) return;
      pending_ = PendingReply{tab.id, search.query_id};
      stage_ = Stage::Listing;
      return;
    }
    case Stage::Listing: {
      auto event = manager.take_kept_reply(*pending_);
      if (!event) return;
      pending_.reset();
      stage_ = Stage::Idle;
      const auto* found = event->get_if<Ev::SearchResult>();
      if (found == nullptr) return;
      if (!found->result) return warn("listing the games of " + tab.name + " failed: " + found->result.error().display());
      if (found->result->total_count < entry->info.game_count && !rebuild_failed_) {
        // The companion holds games its database lost.
        close_companion(manager, client, database::kv::companion_folder(tab.path), true);
        return;
      }
      if (found->result->rows.empty()) return;  // the companion lacks nothing
      database::WorkerCommand::GetGames get;
      get.request_id = manager.take_request_id();
      for (const auto& row : found->result->rows) get.ids.push_back(row.game_id);
      if (!manager.send_kept(tab.id, get.request_id, get)) return;
      pending_ = PendingReply{tab.id, get.request_id};
      stage_ = Stage::Loading;
      return;
    }
    case Stage::Loading: {
      auto event = manager.take_kept_reply(*pending_);
      if (!event) return;
      pending_.reset();
      stage_ = Stage::Idle;
      const auto* loaded = event->get_if<Ev::GamesLoaded>();
      if (loaded == nullptr) return;
      if (!loaded->result) return warn("reading the games of " + tab.name + " failed: " + loaded->result.error().display());
      std::vector<database::GameRow> rows = *loaded->result;
      if (rows.empty()) return;
      std::ranges::sort(rows, {}, &database::GameRow::game_id);
      std::vector<game::GameRecord> records;
      records.reserve(rows.size());
      for (const auto& row : rows) records.push_back(store_record_to_game(row));
      expected_games_ = entry->info.game_count + records.size();
      client.save_games(registered_->companion, std::move(records));
      stage_ = Stage::Saving;
      return;
    }
    case Stage::Saving: {
      if (entry->saves_waiting > 0) return;
      stage_ = Stage::Idle;
      // A full page may leave more; a failed save (its text is on the
      // client's status) is not tried again until games are added.
      if (entry->info.game_count >= expected_games_) check_wanted_ = true;
      return;
    }
  }
}

}  // namespace morvex::app
