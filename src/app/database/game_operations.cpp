// DatabaseManager: what the user does with single stored games (save,
// update, copy, split, repertoire lines, loads, deletions, imports) and the
// replies the manager awaits for them.

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>

#include "app/database/database_manager.h"
#include "app/database/display_text.h"
#include "app/database/game_conversion.h"
#include "database/columns/marker_split.h"
#include "database/columns/opening_fields.h"

namespace morvex::app {

namespace {

namespace fs = std::filesystem;
using Cmd = database::WorkerCommand;

constexpr std::string_view kNoOpeningsDatabase =
    "No database is designated as \"Openings\". Please assign an Openings designation to a database first.";
constexpr std::string_view kNoOpeningsForDelete =
    "No database is designated as \"Openings\". Cannot delete opening line.";

std::string index_error(std::size_t index) {
  return "Database index " + std::to_string(index) + " is out of bounds.";
}

std::string index_error_with_count(std::size_t index, std::size_t count) {
  return "Database index " + std::to_string(index) + " is out of bounds (have " + std::to_string(count) +
         " databases).";
}

// Milliseconds since 1970-01-01 00:00 UTC; 0 for a clock set before 1970.
std::uint64_t epoch_milliseconds() {
  // The system clock counts from 1970-01-01 UTC, so its time since the epoch needs no shift.
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// A name given for a repertoire line: empty is no name; long names are cut.
std::optional<std::string> line_name(const std::optional<std::string>& name) {
  // An empty text and a missing one are stored alike, so a reader need not tell them apart.
  if (!name || name->empty()) return std::nullopt;
  return clip_long_text(*name);
}

}  // namespace

// ---- sending and awaiting ----

void DatabaseManager::send_add(DatabaseTab& tab, database::GameRow row, std::uint64_t request_id) {
  // The positions are computed before the row is moved into the command; afterwards its moves
  // would no longer be there to read.
  std::vector<database::PositionRow> positions = position_rows_for_moves(row);
  tab.worker.send(Cmd::AddGame{std::move(row), std::move(positions), request_id});
}

// Notes what an answer will be for, so that the on_... handlers can finish the work. The detail
// holds the split's number for SplitPart and SplitOriginal, and the stored game's id for
// BoardUpdate.
void DatabaseManager::await_reply(std::uint64_t request_id, OpenDatabaseId database, AwaitedReply::Kind kind,
                                  std::uint64_t detail) {
  awaited_[request_id] = AwaitedReply{database, kind, detail};
}

// Hands out the entry once and removes it. An id that is unknown, or awaited from another
// database, gives nothing and leaves the list as it was.
std::optional<DatabaseManager::AwaitedReply> DatabaseManager::take_awaited(std::uint64_t request_id,
                                                                          OpenDatabaseId database) {
  const auto it = awaited_.find(request_id);
  if (it == awaited_.end() || it->second.database != database) return std::nullopt;
  AwaitedReply awaited = it->second;
  awaited_.erase(it);
  return awaited;
}

// Files an answer for take_board_reply under the id its sender was given. The value is a game id,
// or 0 for a finished split. With 32 answers kept, a new id pushes one out.
void DatabaseManager::keep_board_reply(std::uint64_t request_id, std::expected<std::uint64_t, std::string> answer) {
  // A sender that went away never takes its answer: keep only the newest.
  constexpr std::size_t kKeptAnswers = 32;
  board_replies_.insert_or_assign(request_id, std::move(answer));
  while (board_replies_.size() > kKeptAnswers) board_replies_.erase(board_replies_.begin());
}

// Each answer can be taken once. No value means that none is filed under this id: it has not come
// yet, was already taken, or was pushed out by newer ones.
std::optional<std::expected<std::uint64_t, std::string>> DatabaseManager::take_board_reply(std::uint64_t request_id) {
  const auto it = board_replies_.find(request_id);
  if (it == board_replies_.end()) return std::nullopt;
  auto answer = std::move(it->second);
  board_replies_.erase(it);
  return answer;
}

// Ends the work that waits for a database which will answer no more. Awaited saves, splits and the
// delete job are each settled with the reason given, so that none of them stays open.
void DatabaseManager::forget_awaited(OpenDatabaseId database, const std::string& reason) {
  // Collected over the whole loop, so that several lost requests lead to one message and not one
  // each.
  bool user_waits = false;
  for (auto it = awaited_.begin(); it != awaited_.end();) {
    if (it->second.database != database) {
      ++it;
      continue;
    }
    using Kind = AwaitedReply::Kind;
    // The kind is read before the entry is erased, since the tests below still need it.
    const Kind kind = it->second.kind;
    user_waits |= kind == Kind::BoardSave || kind == Kind::BoardUpdate || kind == Kind::CopySave ||
                  kind == Kind::RecordSave || kind == Kind::KeptRecordSave;
    // A sender waiting for this answer is told, so it does not wait forever.
    if (kind == Kind::BoardSave || kind == Kind::BoardUpdate || kind == Kind::CopySave)
      keep_board_reply(it->first, std::unexpected(reason));
    // Answers for send_record and send_opening_line are kept in a list of their own, which
    // take_record_reply reads.
    if (kind == Kind::KeptRecordSave) record_replies_.insert_or_assign(it->first, std::unexpected(reason));
    it = awaited_.erase(it);
  }
  for (const auto& [number, job] : splits_)
    if (job.database == database) keep_board_reply(job.reply_id, std::unexpected(reason));
  // The jobs can go now: their senders were answered just above, and the awaited entries of their
  // parts were erased in the first loop.
  std::erase_if(splits_, [&](const auto& entry) { return entry.second.database == database; });
  if (delete_job.running) {
    // Lost requests count as failed deletions. If 3 of 5 answers were still due, failed_count
    // rises by 3 and the job can finish; otherwise it would stay running and confirm_delete would
    // refuse the next one.
    const std::uint64_t lost =
        std::erase_if(delete_job.requests, [&](const auto& r) { return r.second.database == database; });
    delete_job.failed_count += lost;
    if (lost != 0 && delete_job.finished()) finish_delete_job();
  }
  if (user_waits) report(reason, true);
}

// Takes the answer to an add, whoever sent it. The tab's own state is updated first, then the
// paste may claim the answer, and last the awaited entry decides whom to tell.
void DatabaseManager::on_game_added(DatabaseTab& tab, const database::WorkerEvent::GameAdded& added) {
  if (added.result) {
    // PuzzleGatherer compares this counter, so an add to the Puzzle database makes it read again
    // from the start.
    ++tab.games_added;
    tab.browser.clear_results();
  } else {
    // The failure branches below read this text through *tab.status_message, so it must be set
    // before the switch.
    tab.status_message = "Save failed: " + added.result.error().display();
  }
  if (paste_counts_add(added)) return;
  const std::optional<AwaitedReply> awaited = take_awaited(added.request_id, tab.id);
  // An add that nobody awaits ends here, such as a repertoire line sent by add_opening_line.
  if (!awaited) return;
  using Kind = AwaitedReply::Kind;
  switch (awaited->kind) {
    case Kind::BoardSave:
      if (added.result) {
        // This is set for the board's own save but not for a copy, which is the difference between
        // the two kinds apart from the message.
        board_game_saved = StoredGameRef{tab.id, added.game_id};
        keep_board_reply(added.request_id, added.game_id);
        report("Game saved to database.", false);
      } else {
        keep_board_reply(added.request_id, std::unexpected(*tab.status_message));
        report(*tab.status_message, true);
      }
      break;
    case Kind::CopySave:
      if (added.result) {
        keep_board_reply(added.request_id, added.game_id);
        report("Game copy saved to database.", false);
      } else {
        keep_board_reply(added.request_id, std::unexpected(*tab.status_message));
        report(*tab.status_message, true);
      }
      break;
    case Kind::RecordSave:
      // A RecordSave is silent when it succeeds; only its failure is reported.
      if (!added.result) report(*tab.status_message, true);
      break;
    case Kind::KeptRecordSave:
      if (added.result) {
        // The sender polls for this answer with take_record_reply, so success is filed without a
        // message.
        record_replies_.insert_or_assign(added.request_id, added.game_id);
      } else {
        record_replies_.insert_or_assign(added.request_id, std::unexpected(*tab.status_message));
        report(*tab.status_message, true);
      }
      break;
    case Kind::SplitPart:
      // The detail is the split's number. The part's outcome goes to on_split_part, which waits
      // for both halves before it acts.
      on_split_part(awaited->detail, added.result ? std::expected<std::uint64_t, std::string>(added.game_id)
                                                 : std::unexpected(added.result.error().display()));
      break;
    default:
      break;
  }
}

void DatabaseManager::mark_repertoire_changed() {
  repertoire_lines_dirty = true;
  // The rows of a reload already on its way may have been read before this change, so the change
  // is noted separately from the dirty flag.
  if (pending_repertoire_query) repertoire_changed_during_reload = true;
}

void DatabaseManager::on_game_changed(DatabaseTab& tab) {
  // Together with games_added this tells PuzzleGatherer that the list it read is out of date.
  ++tab.games_changed;
  // Deleted or edited in the database's own browser, not only through the
  // repertoire: the cached lines must not keep the old line.
  if (tab.designation == DatabaseDesignation::Openings) mark_repertoire_changed();
}

// Takes the answer to a delete. The delete job is asked first, then the paste, then the awaited
// entries of a split. An answer that none of them claims, such as one for delete_opening_line, has
// still updated the tab.
void DatabaseManager::on_game_deleted(DatabaseTab& tab, const database::WorkerEvent::GameDeleted& deleted) {
  // This stands before the early returns, so that a deletion made by a delete job or a paste is
  // counted as well.
  if (deleted.result) on_game_changed(tab);
  // The delete job clears the results itself and counts failures for its summary, so its answers
  // skip the status text below.
  if (delete_job_counts(tab, deleted)) return;
  if (deleted.result) {
    tab.browser.clear_results();
  } else {
    tab.status_message = "Delete failed: " + deleted.result.error().display();
  }
  if (paste_counts_delete(deleted)) return;
  const std::optional<AwaitedReply> awaited = take_awaited(deleted.request_id, tab.id);
  if (!awaited) return;
  using Kind = AwaitedReply::Kind;
  if (awaited->kind == Kind::SplitOriginal) {
    const auto split = splits_.find(awaited->detail);
    // The split may have been dropped already by forget_awaited.
    if (split == splits_.end()) return;
    // The job is moved out and its entry erased before anything is sent, so the split is closed
    // whichever way the deletion went.
    SplitJob job = std::move(split->second);
    splits_.erase(split);
    if (deleted.result) {
      // A split leaves two new games, so the sender gets 0 and not the id of one of them.
      keep_board_reply(job.reply_id, 0);
      report("Game split into two games.", false);
      return;
    }
    // The original stays: take the two parts back so it is not there twice.
    keep_board_reply(job.reply_id, std::unexpected(deleted.result.error().display()));
    report("Split failed: " + deleted.result.error().display(), true);
    for (const std::uint64_t part : job.added_ids) {
      const std::uint64_t id = take_request_id();
      // The removal is awaited as SplitUndo, so its answer is not taken for the deletion of an
      // original. No further attempt follows if it fails.
      await_reply(id, tab.id, Kind::SplitUndo);
      tab.worker.send(Cmd::DeleteGame{id, part});
    }
  } else if (awaited->kind == Kind::SplitUndo && !deleted.result) {
    // The user has already been told that the split failed, so this goes to the diagnostics only.
    diagnostics() << "[warn] a part of a failed split could not be removed: " << deleted.result.error().display()
                  << '\n';
  }
}

// Takes the answer to update_game. The store may give the game a new id: if game 12 comes back as
// 40, the sender gets 40 and the browser moves from 12 to 40. Without a new id the sender gets 12,
// which was kept as the detail.
void DatabaseManager::on_game_upserted(DatabaseTab& tab, const database::WorkerEvent::GameUpserted& upserted) {
  if (upserted.result) {
    on_game_changed(tab);
    // The listed rows may show the game as it was before, so they are dropped before the browser
    // is told of the id.
    tab.browser.clear_results();
  } else {
    tab.status_message = "Update failed: " + upserted.result.error().display();
  }
  const std::optional<AwaitedReply> awaited = take_awaited(upserted.request_id, tab.id);
  if (!awaited) return;
  if (!upserted.result) {
    // The text set just above serves the tab, the sender and the message alike.
    keep_board_reply(upserted.request_id, std::unexpected(*tab.status_message));
    report(*tab.status_message, true);
    return;
  }
  keep_board_reply(upserted.request_id, upserted.new_game_id.value_or(awaited->detail));
  // Set only when the id has changed, so that a holder of the old id can replace it.
  if (upserted.new_game_id) upserted_game_id = UpsertedGame{tab.id, awaited->detail, *upserted.new_game_id};
  // The browser's selection and detail follow the game to its new id; the
  // detail shows the game as it is stored now.
  tab.browser.game_replaced(awaited->detail, upserted.new_game_id.value_or(awaited->detail));
  report("Game saved to database.", false);
}

// Gathers the answers for the two halves of a split. The original is deleted only after both are
// stored; if one fails, the other is removed again, so the game is not lost and does not remain in
// pieces.
void DatabaseManager::on_split_part(std::uint64_t split, std::expected<std::uint64_t, std::string> part) {
  const auto it = splits_.find(split);
  if (it == splits_.end()) return;
  SplitJob& job = it->second;
  // Failures are counted too, since the decision below waits for two answers and not for two
  // successes.
  ++job.parts_answered;
  if (part) {
    job.added_ids.push_back(*part);
  } else if (!job.failure) {
    // If both halves fail, the reason of the first one is the one reported.
    job.failure = std::move(part.error());
  }
  if (job.parts_answered < 2) return;
  // Without the tab neither the original nor a stored half can be deleted, so the split just ends
  // with an error.
  DatabaseTab* tab = find_tab(job.database);
  if (!tab) {
    keep_board_reply(job.reply_id, std::unexpected(std::string(kDatabaseNoLongerOpen)));
    splits_.erase(it);
    return;
  }
  using Kind = AwaitedReply::Kind;
  if (!job.failure) {
    const std::uint64_t id = take_request_id();
    // The split's number is passed on, and the job stays in splits_, because on_game_deleted still
    // needs its reply id and the ids of the halves.
    await_reply(id, job.database, Kind::SplitOriginal, split);
    tab->worker.send(Cmd::DeleteGame{id, job.original_id});
    return;
  }
  // One part did not store: the original stays, and the part that did is
  // taken back.
  keep_board_reply(job.reply_id, std::unexpected(*job.failure));
  report("Split failed: " + *job.failure, true);
  // At most one id is in the list here, since at least one half failed.
  for (const std::uint64_t added : job.added_ids) {
    const std::uint64_t id = take_request_id();
    await_reply(id, job.database, Kind::SplitUndo);
    tab->worker.send(Cmd::DeleteGame{id, added});
  }
  // This ends the life of job, which refers into the map, so it must come after the last use of
  // it.
  splits_.erase(it);
}

// ---- saves and updates ----

std::expected<void, std::string> DatabaseManager::save_game(const game::GameRecord& record) {
  // Saves into the selected database. The result only says whether the request was sent; whether
  // the game was stored is reported by on_game_added in a later step.
  DatabaseTab* tab = selected_tab();
  if (!tab) return std::unexpected("No database open. Open or create a database first.");
  database::GameRow row = game_to_store_record(record);
  row.game_id = 0;  // a new game: the store gives the next free id
  const std::uint64_t id = take_request_id();
  await_reply(id, tab->id, AwaitedReply::Kind::BoardSave);
  send_add(*tab, std::move(row), id);
  return {};
}

// Sends a board's game as a new one to the given database. The returned id is the key under which
// take_board_reply later hands out the new game id or the error.
std::expected<std::uint64_t, std::string> DatabaseManager::send_board_save(OpenDatabaseId database,
                                                                           const game::GameRecord& record, bool copy) {
  DatabaseTab* tab = find_tab(database);
  if (!tab) return std::unexpected(std::string(kDatabaseNoLongerOpen));
  database::GameRow row = game_to_store_record(record);
  row.game_id = 0;  // a new game: the store gives the next free id
  const std::uint64_t id = take_request_id();
  // Both kinds file an answer for the sender, but a CopySave leaves board_game_saved alone.
  await_reply(id, database, copy ? AwaitedReply::Kind::CopySave : AwaitedReply::Kind::BoardSave);
  send_add(*tab, std::move(row), id);
  return id;
}

std::expected<std::uint64_t, std::string> DatabaseManager::save_game_at(std::size_t index,
                                                                        const game::GameRecord& record) {
  // The position is turned into the database's id at once and not used further, since positions
  // move when a database closes.
  if (index >= tabs.size()) return std::unexpected(index_error(index));
  return save_game_at(tabs[index].id, record);
}

// Returns the time of sending in milliseconds, not a request id, so the caller cannot ask for the
// answer; a failure is reported to the user by on_game_added.
std::expected<std::uint64_t, std::string> DatabaseManager::save_game_at(OpenDatabaseId database,
                                                                        const game::GameRecord& record) {
  DatabaseTab* tab = find_tab(database);
  if (!tab) return std::unexpected(std::string(kDatabaseNoLongerOpen));
  database::GameRow row = game_to_store_record(record);
  const std::uint64_t saved_at = epoch_milliseconds();
  const std::uint64_t id = take_request_id();
  await_reply(id, database, AwaitedReply::Kind::RecordSave);
  send_add(*tab, std::move(row), id);
  return saved_at;
}

// Like send_board_save, but the row keeps the record's own id and the answer is fetched with
// take_record_reply.
std::expected<std::uint64_t, std::string> DatabaseManager::send_record(OpenDatabaseId database,
                                                                       const game::GameRecord& record) {
  DatabaseTab* tab = find_tab(database);
  if (!tab) return std::unexpected(std::string(kDatabaseNoLongerOpen));
  const std::uint64_t id = take_request_id();
  await_reply(id, database, AwaitedReply::Kind::KeptRecordSave);
  send_add(*tab, game_to_store_record(record), id);
  return id;
}

// Each answer is handed out once. Until it is taken it stays in the list, so a caller of
// send_record or send_opening_line should ask until it gets a value.
std::optional<std::expected<std::uint64_t, std::string>> DatabaseManager::take_record_reply(std::uint64_t request_id) {
  const auto it = record_replies_.find(request_id);
  if (it == record_replies_.end()) return std::nullopt;
  auto reply = std::move(it->second);
  record_replies_.erase(it);
  return reply;
}

std::expected<void, std::string> DatabaseManager::update_game(std::size_t index, std::uint64_t stored_id,
                                                              const database::GameRow& row) {
  if (index >= tabs.size()) return std::unexpected(index_error_with_count(index, tabs.size()));
  return update_game(tabs[index].id, stored_id, row);
}

std::expected<void, std::string> DatabaseManager::update_game(OpenDatabaseId database, std::uint64_t stored_id,
                                                              const database::GameRow& row) {
  DatabaseTab* tab = find_tab(database);
  if (!tab) return std::unexpected(std::string(kDatabaseNoLongerOpen));
  const std::uint64_t id = take_request_id();
  // The positions are derived again from the new row, because its moves may differ from those
  // stored.
  std::vector<database::PositionRow> positions = position_rows_for_moves(row);
  // The old id is kept as the detail, since on_game_upserted needs it when the store answers with
  // another one.
  await_reply(id, database, AwaitedReply::Kind::BoardUpdate, stored_id);
  tab->worker.send(Cmd::UpsertGame{row, std::move(positions), id, stored_id});
  return {};
}

void DatabaseManager::save_copy_to(const database::GameRow& row, std::size_t target) {
  if (target < tabs.size()) {
    save_copy_to(row, tabs[target].id);
    return;
  }
  if (DatabaseTab* tab = selected_tab()) {
    // There is no target tab to carry the message, so the selected tab shows it.
    tab->status_message = "Failed to save copy: target database index " + std::to_string(target) + " is invalid.";
  }
}

void DatabaseManager::save_copy_to(const database::GameRow& row, OpenDatabaseId target) {
  DatabaseTab* tab = find_tab(target);
  if (!tab) {
    report(std::string(kDatabaseNoLongerOpen), true);
    return;
  }
  // The caller's row is const and keeps its id; the copy gets 0, so that it is stored as a new
  // game and does not take the id of the first.
  database::GameRow copy = row;
  copy.game_id = 0;
  const std::uint64_t id = take_request_id();
  await_reply(id, target, AwaitedReply::Kind::CopySave);
  send_add(*tab, std::move(copy), id);
}

std::expected<void, std::string> DatabaseManager::split_game_at_marker(std::size_t index, const database::GameRow& row,
                                                                       std::uint32_t marker_ply) {
  if (index >= tabs.size()) return std::unexpected(index_error_with_count(index, tabs.size()));
  // The halves are made before anything is sent, so a marker that does not fit returns an error
  // and leaves the store untouched.
  auto parts = database::split_row_at_marker(row, marker_ply, 0);
  if (!parts) return std::unexpected("Split failed: " + parts.error().display());
  DatabaseTab& tab = tabs[index];
  // The number ties the two adds and the later delete to one job, as each of them has a request id
  // of its own.
  const std::uint64_t split = next_split_++;
  // The job must exist before the parts are sent. Its reply id is next_request_id as it stands
  // before the halves take theirs, so this line cannot move below the loop.
  splits_[split] = SplitJob{tab.id, row.game_id, 0, {}, std::nullopt, next_request_id};
  for (database::GameRow* part : {&parts->first, &parts->second}) {
    part->game_id = 0;
    const std::uint64_t id = take_request_id();
    // The detail leads on_game_added to this split, whichever half is answered first.
    await_reply(id, tab.id, AwaitedReply::Kind::SplitPart, split);
    send_add(tab, std::move(*part), id);
  }
  return {};
}

// ---- repertoire lines ----

std::expected<void, std::string> DatabaseManager::add_opening_line(const std::vector<std::string>& moves,
                                                                   game::LineSide side,
                                                                   const std::optional<std::string>& opening,
                                                                   const std::optional<std::string>& variation,
                                                                   const std::optional<std::string>& sub_variation) {
  // Nobody awaits this line, so the request id is dropped; a failure later shows in the status
  // message of the Openings tab.
  auto sent = queue_opening_line(moves, side, opening, variation, sub_variation, false);
  if (!sent) return std::unexpected(std::move(sent.error()));
  return {};
}

std::expected<std::uint64_t, std::string> DatabaseManager::send_opening_line(
    const std::vector<std::string>& moves, game::LineSide side, const std::optional<std::string>& opening,
    const std::optional<std::string>& variation, const std::optional<std::string>& sub_variation) {
  // The answer is kept here, and the caller fetches it with take_record_reply under the returned
  // id.
  return queue_opening_line(moves, side, opening, variation, sub_variation, true);
}

// Builds a repertoire line as an ordinary game row and adds it to the Openings database. The names
// go into the opening column, the side into the round field, and the result is "*" because no game
// was played.
std::expected<std::uint64_t, std::string> DatabaseManager::queue_opening_line(
    const std::vector<std::string>& moves, game::LineSide side, const std::optional<std::string>& opening,
    const std::optional<std::string>& variation, const std::optional<std::string>& sub_variation, bool keep_answer) {
  const auto index = designated_tab(DatabaseDesignation::Openings);
  if (!index) return std::unexpected(std::string(kNoOpeningsDatabase));
  database::OpeningFields fields;
  fields.opening = line_name(opening);
  fields.variation = line_name(variation);
  fields.sub_variation = line_name(sub_variation);

  database::GameRow row;
  row.white = "Repertoire";
  row.black = "Repertoire";
  row.event = "Opening Repertoire";
  row.round = std::string(game::line_side_text(side));
  row.result = "*";
  // The blank is put before each move but the first: e4, e5 and Nf3 give "e4 e5 Nf3" with none at
  // either end.
  for (const std::string& move : moves) {
    if (!row.moves.empty()) row.moves.push_back(' ');
    row.moves += move;
  }
  row.opening_tags = fields.to_json();
  const std::uint64_t id = take_request_id();
  // The entry must name the tab the line is sent to, since take_awaited refuses an answer from
  // another database.
  if (keep_answer) await_reply(id, tabs[*index].id, AwaitedReply::Kind::KeptRecordSave);
  send_add(tabs[*index], std::move(row), id);
  // on_game_added does not mark the repertoire, so it is done here when the line is sent.
  mark_repertoire_changed();
  return id;
}

// Sends the delete and takes the line out of the cache at once, without waiting for the store. The
// dirty mark makes a later reload settle what is really stored, should the delete fail.
std::expected<void, std::string> DatabaseManager::delete_opening_line(std::uint64_t game_id) {
  const auto index = designated_tab(DatabaseDesignation::Openings);
  if (!index) return std::unexpected(std::string(kNoOpeningsForDelete));
  tabs[*index].worker.send(Cmd::DeleteGame{take_request_id(), game_id});
  mark_repertoire_changed();
  std::erase_if(repertoire_lines, [&](const CachedRepertoireLine& line) { return line.game_id == game_id; });
  // Raised together with the change to the cached lines, so that a holder of the old number can
  // see that they differ.
  ++repertoire_generation;
  return {};
}

void DatabaseManager::request_opening_lines() {
  const auto index = designated_tab(DatabaseDesignation::Openings);
  if (!index) {
    // Without an Openings database an empty list is the right one, so the cache counts as up to
    // date and nothing is sent.
    repertoire_lines.clear();
    ++repertoire_generation;
    repertoire_lines_dirty = false;
    return;
  }
  // The empty opening filter adds no condition; it makes the rows carry
  // their opening names.
  const std::uint64_t query_id = take_request_id();
  // Asks for one page from the start, newest date first, so when there are more lines than the
  // limit the oldest are left out.
  tabs[*index].worker.send(Cmd::Search{database::SearchFilter{}, database::OpeningFilter{}, query_id, 0,
                                       kRepertoireLineLimit,
                                       database::SortSpec{database::SortColumn::Date,
                                                          database::SortDirection::Descending}});
  // While this is set, mark_repertoire_changed also records that the answer may be out of date. A
  // second request replaces it, and only the latest query is then expected.
  pending_repertoire_query = PendingReply{tabs[*index].id, query_id};
}

std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>> DatabaseManager::lookup_opening_name(
    const std::vector<std::string>& moves) const {
  if (moves.empty()) return std::nullopt;
  const CachedRepertoireLine* best = nullptr;
  std::size_t best_count = 0;
  for (const CachedRepertoireLine& line : repertoire_lines) {
    std::size_t count = 0;
    while (count < line.moves.size() && count < moves.size() && line.moves[count] == moves[count]) ++count;
    // A line that differs in the first move is no match at all, so without this test any line
    // could win when nothing fits.
    if (count == 0) continue;
    if (!best || count > best_count || (count == best_count && line.game_id > best->game_id)) {
      best = &line;
      best_count = count;
    }
  }
  if (!best) return std::nullopt;
  return std::pair{best->variation, best->sub_variation};
}

// ---- imports ----

void DatabaseManager::import_pgn(const fs::path& path) {
  DatabaseTab* tab = selected_tab();
  if (!tab) return;
  // Set when sending, before the worker has begun, so that PuzzleGatherer holds back its reading
  // from now on.
  tab->importing = true;
  // The progress, report and message of an earlier import are cleared, or they would be shown as
  // if they belonged to this one.
  tab->import_progress.reset();
  tab->import_report.reset();
  tab->status_message.reset();
  // The first of the three steps starts its clock now; the other two are set back to their initial
  // state.
  tab->load_steps = LoadSteps{LoadStepState::running(now()), LoadStepState{}, LoadStepState{}};
  tab->import_file_name = path.filename().string();
  tab->worker.send(Cmd::ImportPgn{path, kImportBatchSize});
}

void DatabaseManager::import_files(const std::optional<std::vector<fs::path>>& paths) {
  // No paths and an empty list are treated alike: the tab keeps its last report and no import
  // starts.
  if (!paths || paths->empty()) return;
  DatabaseTab* tab = selected_tab();
  if (!tab) return;
  tab->importing = true;
  tab->import_progress.reset();
  tab->import_files_progress.reset();
  tab->import_report.reset();
  tab->status_message.reset();
  tab->file_operation_error.reset();
  // The files and the chosen action are stored in the tab now, so a later change of
  // import_after_action does not affect this import.
  tab->after_import_files = *paths;
  tab->after_import_action = import_after_action;
  tab->load_steps = LoadSteps{LoadStepState::running(now()), LoadStepState{}, LoadStepState{}};
  tab->worker.send(Cmd::ImportFiles{*paths, kImportBatchSize});
}

void DatabaseManager::start_chesscom_download(const std::string& user, std::optional<database::YearMonth> start,
                                              std::optional<database::YearMonth> end) {
  DatabaseTab* tab = selected_tab();
  if (!tab) return;
  tab->chesscom_running = true;
  // The old outcome is removed before the command goes out, so one that appears later belongs to
  // this download.
  tab->chesscom_outcome.reset();
  tab->worker.send(Cmd::ChessComDownload{user, start, end});
}

// ---- loading a game for the board ----

bool DatabaseManager::send_kept(OpenDatabaseId database, std::uint64_t id, database::WorkerCommand command) {
  // A closed database gives false, and then nothing is listed or sent. PuzzleGatherer relies on
  // this to leave its own pending request empty.
  DatabaseTab* tab = find_tab(database);
  if (!tab) return false;
  // Listed before the command is sent, so the request is known as kept by the time its answer can
  // arrive.
  kept_requests_.push_back(PendingReply{database, id});
  tab->worker.send(std::move(command));
  return true;
}

// Takes the answer out of the tab's waiting events. No value means either that it has not come or
// that the database has closed; a caller tells the two apart with find_tab.
std::optional<database::WorkerEvent> DatabaseManager::take_kept_reply(const PendingReply& request) {
  DatabaseTab* tab = find_tab(request.database);
  if (!tab) {
    forget_kept_reply(request);
    return std::nullopt;
  }
  auto event = take_first_event(tab->pending_events, [&](const database::WorkerEvent& e) {
    // Comparing as optionals makes an event that carries no reply id simply unequal.
    return reply_id(e) == std::optional<std::uint64_t>(request.id);
  });
  // The request stays listed until its answer is taken, so the caller can ask again in the next
  // frame.
  if (event) forget_kept_reply(request);
  return event;
}

void DatabaseManager::forget_kept_reply(const PendingReply& request) { std::erase(kept_requests_, request); }

void DatabaseManager::request_game_load(std::size_t index, std::uint64_t game_id) {
  if (index >= tabs.size()) return;
  const std::uint64_t id = take_request_id();
  tabs[index].worker.send(Cmd::GetGame{id, game_id});
  // One load is awaited at a time: a newer request takes the place of the older one, whose answer
  // is then no longer handed out.
  pending_game_load = PendingReply{tabs[index].id, id};
}

// Gives the game once its answer is there. A closed database, a failed read and a missing game are
// each reported to the user here, so a caller need not tell them apart from an answer still on its
// way.
std::optional<LoadedGame> DatabaseManager::take_loaded_game() {
  if (!pending_game_load) return std::nullopt;
  DatabaseTab* tab = find_tab(pending_game_load->database);
  if (!tab) {
    pending_game_load.reset();
    report(std::string(kDatabaseNoLongerOpen), true);
    return std::nullopt;
  }
  const std::uint64_t request_id = pending_game_load->id;
  std::optional<database::WorkerEvent> event =
      take_first_event(tab->pending_events, [&](const database::WorkerEvent& e) {
        // Both the event's type and its request id must fit, so the answer to a replaced load is
        // left alone.
        const auto* loaded = e.get_if<database::WorkerEvent::GameLoaded>();
        return loaded && loaded->request_id == request_id;
      });
  // Not answered yet: pending_game_load is kept, and the next call looks again.
  if (!event) return std::nullopt;
  pending_game_load.reset();
  auto& result = std::get<database::WorkerEvent::GameLoaded>(event->value).result;
  if (!result) {
    report("Failed to load game: " + result.error().display(), true);
    return std::nullopt;
  }
  // The read went well but there is no such game, for example because it was deleted after the row
  // was listed.
  if (!*result) {
    report("Game not found.", true);
    return std::nullopt;
  }
  return LoadedGame{std::move(**result), tab->id};
}

// ---- row actions and deletion ----

void DatabaseManager::apply_browser_action() {
  DatabaseTab* tab = selected_tab();
  if (!tab) return;
  const std::size_t index = *selected;
  // The action is set back to None as it is read, so one click is carried out once and not again
  // in the next frame.
  const BrowseRowAction action = std::exchange(tab->browser.row_action, BrowseRowAction::None);
  // A copy, so the action works on the selection as it was even if the browser changes it.
  const std::set<std::uint64_t> selection = tab->browser.selected_ids;
  switch (action) {
    case BrowseRowAction::Cut: cut_selection(index, selection); break;
    case BrowseRowAction::Copy: copy_selection(index, selection); break;
    case BrowseRowAction::Paste: begin_paste(index); break;
    case BrowseRowAction::Delete: prepare_delete(index, selection); break;
    case BrowseRowAction::None: break;
  }
}

// Only collects the games and asks for confirmation; nothing is deleted until confirm_delete.
void DatabaseManager::prepare_delete(std::size_t index, const std::set<std::uint64_t>& selection) {
  if (index >= tabs.size() || selection.empty()) return;
  const DatabaseTab& tab = tabs[index];
  delete_job = DeleteJob{};
  for (const std::uint64_t game_id : selection) delete_job.candidates.push_back(StoredGameRef{tab.id, game_id});
  // The name is kept in the job, so it can still be shown should the tab close while the question
  // is open.
  delete_job.names[tab.id] = tab.name;
  delete_job.confirm_wanted = true;
}

// Sends one delete per candidate and leaves the counting to delete_job_counts. A second call while
// the job runs does nothing.
void DatabaseManager::confirm_delete() {
  if (delete_job.running || delete_job.candidates.empty()) return;
  delete_job.confirm_wanted = false;
  delete_job.running = true;
  // Fixed now, because the candidates are cleared when the job ends while the total stays
  // readable.
  delete_job.total = delete_job.candidates.size();
  for (const StoredGameRef& candidate : delete_job.candidates) {
    DatabaseTab* tab = find_tab(candidate.database);
    if (!tab) {
      // Nothing can be sent to a closed database, so its games count as failed at once and the
      // total still adds up.
      ++delete_job.failed_count;
      continue;
    }
    const std::uint64_t id = take_request_id();
    delete_job.requests[id] = candidate;
    tab->worker.send(Cmd::DeleteGame{id, candidate.game_id});
  }
  // If no delete could be sent, no answer will come to end the job, so it is ended here.
  if (delete_job.finished()) finish_delete_job();
}

// Returns true when the answer belongs to the running job; on_game_deleted then goes no further.
// The tab must match too, as the request was sent to one particular database.
bool DatabaseManager::delete_job_counts(DatabaseTab& tab, const database::WorkerEvent::GameDeleted& deleted) {
  const auto it = delete_job.requests.find(deleted.request_id);
  if (!delete_job.running || it == delete_job.requests.end() || it->second.database != tab.id) return false;
  if (deleted.result) {
    delete_job.deleted.push_back(it->second);
    ++delete_job.deleted_count;
    tab.browser.clear_results();
  } else {
    ++delete_job.failed_count;
  }
  // The entry is removed after its last use and before finished() is asked, so the last answer
  // ends the job.
  delete_job.requests.erase(it);
  if (delete_job.finished()) finish_delete_job();
  return true;
}

// With 3 of 5 deleted the message is "Deleted 3 of 5 games; 2 failed.", and it is reported as an
// error as soon as one game failed.
void DatabaseManager::finish_delete_job() {
  if (delete_job.failed_count == 0) {
    delete_job.message = "Deleted " + games_text(delete_job.deleted_count) + ".";
  } else {
    delete_job.message = "Deleted " + std::to_string(delete_job.deleted_count) + " of " +
                         games_text(delete_job.total) + "; " + std::to_string(delete_job.failed_count) + " failed.";
  }
  report(*delete_job.message, delete_job.failed_count != 0);
  delete_job.running = false;
  // Without candidates confirm_delete does nothing until prepare_delete has collected new ones.
  // The counts and the message stay in the job.
  delete_job.candidates.clear();
}

}  // namespace morvex::app
