/*
 * Sends requests to the database worker and pairs its replies with them by order alone. The
 * request methods go through send(), which notes the request's kind and database id in awaited_
 * before the worker gets it. poll() then drains the replies: a final one uses up the oldest note,
 * and take() reads that note to update the entry, fill a result slot or hand an error to failed().
 * Entries are looked up again by id when a reply arrives, since the database may have been
 * unregistered meanwhile. Counts and slots change only while poll() runs, so the owner has to keep
 * calling it.
 */
#include "database/kv/worker_client.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

namespace morvex::database::kv {

std::filesystem::path companion_folder(const std::filesystem::path& database_folder) {
  return database_folder / kCompanionFolderName;
}

std::optional<CompanionFill> companion_fill(std::uint64_t companion_games, std::uint64_t database_games) {
  // This test also guards the unsigned subtraction below. With 120 of 200 games copied the result
  // is offset 120, count 80; with 200 of 200, or more, there is nothing to fill.
  if (companion_games >= database_games) return std::nullopt;
  return CompanionFill{companion_games, database_games - companion_games};
}

namespace {

// A reply type that can precede a request's last reply must be listed here. Otherwise it would use
// up a note in awaited_, and every later reply would be matched to the wrong request.
bool is_final_reply(const DbResponse& reply) {
  return !reply.get_if<DbResponse::BulkImportProgress>() && !reply.get_if<DbResponse::ParallelImportProgress>() &&
         !reply.get_if<DbResponse::ChessComProgress>() && !reply.get_if<DbResponse::DatabaseStats>() &&
         !reply.get_if<DbResponse::DatabaseStatsFailed>();
}

}  // namespace

WorkerClient WorkerClient::start(DatabaseOptions options) { return WorkerClient(DatabaseWorker::start(options)); }

const WorkerDatabaseEntry* WorkerClient::first(WorkerDesignation designation) const {
  const auto it = std::ranges::find(entries_, designation, &WorkerDatabaseEntry::designation);
  return it == entries_.end() ? nullptr : &*it;
}

const WorkerDatabaseEntry* WorkerClient::find(DatabaseId id) const {
  const auto it = std::ranges::find(entries_, id, &WorkerDatabaseEntry::id);
  return it == entries_.end() ? nullptr : &*it;
}

// The cast is sound because this method is not const and entries_ itself is not. The pointer goes
// into a vector, so it must not be kept across register_database() or unregister().
WorkerDatabaseEntry* WorkerClient::find_entry(DatabaseId id) { return const_cast<WorkerDatabaseEntry*>(find(id)); }

DatabaseId WorkerClient::register_database(std::filesystem::path folder, WorkerDesignation designation) {
  const DatabaseId id{next_id_++};
  WorkerDatabaseEntry entry;
  entry.path = folder;
  entry.id = id;
  entry.designation = designation;
  entries_.push_back(std::move(entry));
  // The worker serves requests in order, so the count is asked of the store
  // the first request has opened.
  send(DbRequest::CreateDatabase{id, std::move(folder)}, Awaited::Registration, id);
  // The same request serves for every role. Noted as EntryCount, its reply sets count_known and
  // leaves puzzle_count_slot alone.
  send(DbRequest::ListPuzzleCount{id}, Awaited::EntryCount, id);
  return id;
}

void WorkerClient::set_search_enabled(DatabaseId id, bool enabled) {
  if (WorkerDatabaseEntry* entry = find_entry(id)) entry->search_enabled = enabled;
}

void WorkerClient::unregister(DatabaseId id) {
  if (find(id) == nullptr) return;
  // The notes in awaited_ stay: the worker still answers those requests, and removing them would
  // shift the pairing of later replies.
  std::erase_if(entries_, [&](const WorkerDatabaseEntry& e) { return e.id == id; });
  send(DbRequest::CloseDatabase{id}, Awaited::Close, id);
}

void WorkerClient::save_game(DatabaseId id, game::GameRecord record) {
  WorkerDatabaseEntry* entry = find_entry(id);
  if (entry == nullptr) return;
  ++entry->saves_waiting;
  send(DbRequest::SaveGame{id, std::move(record)}, Awaited::Save, id);
}

void WorkerClient::save_games(DatabaseId id, std::vector<game::GameRecord> records) {
  WorkerDatabaseEntry* entry = find_entry(id);
  if (entry == nullptr || records.empty()) return;
  // Counts requests, not games: a batch of 50 records adds one here, and its single reply takes
  // one off.
  ++entry->saves_waiting;
  send(DbRequest::SaveGames{id, std::move(records)}, Awaited::Save, id);
}

void WorkerClient::request_puzzle_count(DatabaseId id) {
  if (find(id) == nullptr) return;
  send(DbRequest::ListPuzzleCount{id}, Awaited::PuzzleCount, id);
}

void WorkerClient::request_puzzle(DatabaseId id, std::uint64_t index) {
  if (find(id) == nullptr) return;
  send(DbRequest::GetPuzzleByIndex{id, index}, Awaited::Puzzle, id);
}

void WorkerClient::add_opening_line(DatabaseId id, game::GameRecord record, bool extends) {
  if (find(id) == nullptr) return;
  if (extends) {
    send(DbRequest::AddToOpeningTree{id, std::move(record)}, Awaited::OpeningLine, id);
  } else {
    // Noted as OpeningLine rather than Save, so saves_waiting is untouched and take() also puts
    // the new game's id in line_saves.
    send(DbRequest::SaveGame{id, std::move(record)}, Awaited::OpeningLine, id);
  }
}

void WorkerClient::load_opening_lines(DatabaseId id) {
  if (find(id) == nullptr) return;
  send(DbRequest::LoadOpeningLines{id}, Awaited::OpeningLines, id);
}

void WorkerClient::request_position_stats(std::vector<DatabaseId> ids, std::string fen) {
  if (ids.empty()) return;
  // Read before `ids` is moved into the request. The whole request is noted under this id, so an
  // error reply is recorded on that entry.
  const DatabaseId first = ids.front();
  send(DbRequest::PositionStats{.ids = std::move(ids), .fen = std::move(fen)}, Awaited::Stats, first);
}

void WorkerClient::delete_games(DatabaseId id, std::vector<std::uint64_t> game_ids) {
  if (find(id) == nullptr || game_ids.empty()) return;
  send(DbRequest::DeleteGames{id, std::move(game_ids)}, Awaited::Delete, id);
}

bool WorkerClient::waiting_for(DatabaseId id) const {
  return std::ranges::any_of(awaited_, [&](const Sent& sent) { return sent.id == id; });
}

void WorkerClient::send(DbRequest request, Awaited kind, DatabaseId id) {
  // The order of awaited_ must be the order of sending, so a request handed to worker_ directly
  // would break the pairing.
  awaited_.push_back({kind, id});
  worker_.send(std::move(request));
}

void WorkerClient::poll() {
  while (auto reply = worker_.try_recv()) {
    // Progress and the per-database statistics come before a request's one
    // final reply; only that reply ends the request.
    if (!is_final_reply(*reply)) continue;
    if (awaited_.empty()) continue;  // nothing sent here asked for it
    // Copied, because pop_front() destroys the element that a reference would point to.
    const Sent sent = awaited_.front();
    awaited_.pop_front();
    take(std::move(*reply), sent);
  }
}

void WorkerClient::failed(const Sent& sent, std::string message) {
  // The count fails only after its registration did, whose text says why.
  if (sent.kind == Awaited::EntryCount) return;
  if (WorkerDatabaseEntry* entry = find_entry(sent.id)) entry->last_error = message;
  if (sent.kind == Awaited::Puzzle) {
    // Puzzle Mode decides what the user sees of an undeliverable puzzle.
    delivered_puzzles.push_back(std::unexpected(std::move(message)));
    return;
  }
  // The text is copied here because status_message takes it by move below; a failed line is
  // reported in both places.
  if (sent.kind == Awaited::OpeningLine) line_saves.push_back(std::unexpected(message));
  if (sent.kind == Awaited::Close) return;
  status_message = std::move(message);
  status_is_error = true;
  status_raised = true;
}

void WorkerClient::take(DbResponse reply, const Sent& sent) {
  // Done before the error check, so a failed save is counted down too and saves_waiting returns to
  // zero.
  if (sent.kind == Awaited::Save) {
    if (WorkerDatabaseEntry* saved = find_entry(sent.id); saved != nullptr && saved->saves_waiting > 0) {
      --saved->saves_waiting;
    }
  }
  if (auto* error = std::get_if<DbResponse::Error>(&reply.value)) {
    // An entry dropped since keeps no error; a puzzle answer still goes out,
    // since its request was counted on.
    if (find(sent.id) != nullptr || sent.kind == Awaited::Puzzle || sent.kind == Awaited::OpeningLine) {
      failed(sent, std::move(error->message));
    }
    return;
  }
  WorkerDatabaseEntry* entry = find_entry(sent.id);
  // Picks the branch by reply type at compile time; a type without a branch changes nothing, its
  // request having already been taken off awaited_.
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, DbResponse::PuzzleCount>) {
          // Both count requests bring the same reply type, so the noted kind decides whether the
          // result also goes to puzzle_count_slot.
          if (sent.kind == Awaited::EntryCount) {
            if (entry != nullptr) {
              entry->info.game_count = r.count;
              entry->count_known = true;
            }
          } else {
            if (entry != nullptr) entry->info.game_count = r.count;
            puzzle_count_slot = r.count;
          }
        } else if constexpr (std::is_same_v<R, DbResponse::PuzzleByIndex>) {
          delivered_puzzles.push_back(std::move(r.record));
        } else if constexpr (std::is_same_v<R, DbResponse::GameSaved>) {
          if (entry != nullptr) ++entry->info.game_count;
          if (sent.kind == Awaited::OpeningLine) line_saves.push_back(r.game_id);
        } else if constexpr (std::is_same_v<R, DbResponse::OpeningLines>) {
          // Lines of a database unregistered in the meantime are dropped, whereas puzzles and line
          // saves are still delivered.
          if (entry != nullptr) opening_lines_slot = std::move(r.records);
        } else if constexpr (std::is_same_v<R, DbResponse::GamesDeleted>) {
          // Capped at the current count, since the unsigned value would wrap: with 3 games known
          // and 5 reported deleted, 3 are subtracted and 0 remain.
          if (entry != nullptr) entry->info.game_count -= std::min(entry->info.game_count, r.count);
        } else if constexpr (std::is_same_v<R, DbResponse::GamesSaved>) {
          if (entry != nullptr) entry->info.game_count += r.count;
        } else if constexpr (std::is_same_v<R, DbResponse::Created> || std::is_same_v<R, DbResponse::Opened>) {
          if (entry != nullptr) entry->last_error.reset();
        }
      },
      reply.value);
}

}  // namespace morvex::database::kv
