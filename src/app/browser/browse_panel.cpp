/*
 * Keeps a browse tab in step with a database worker whose answers arrive later as events.
 * begin_frame drives it: it handles the queued events, resets the panel if the tab's designation
 * has changed, then sends what the state calls for. Searches, statistics and game loads take a
 * number from the caller's counter and are remembered as pending, so an answer with another number
 * goes back into the queue. Position results are taken whatever their number; new hits raise flags
 * that begin_frame turns into a follow-up search and, where needed, a statistics request.
 */
#include "app/browser/browse_panel.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <string_view>
#include <utility>

namespace morvex::app {

namespace {

using Ev = database::WorkerEvent;
using Cmd = database::WorkerCommand;

std::ostream& diag_of(const BrowseTabLink& tab) { return tab.diagnostics ? *tab.diagnostics : std::cerr; }

// An empty text field means no restriction, not a search for empty text.
std::optional<std::string> text_or_none(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// An optional id as the diagnostic lines write it: "None" or "Some(7)".
std::string debug_id(const std::optional<std::uint64_t>& id) {
  return id ? "Some(" + std::to_string(*id) + ")" : "None";
}

// "[1, 2, 3]"
std::string debug_list(const std::vector<std::uint64_t>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(ids[i]);
  }
  return out + "]";
}

// No results at all give 0 rather than a division by zero. Doubling both sides puts the half into
// integers: 1 of 8 is (200 + 8) / 16 = 13.
std::uint8_t percent_of(std::uint64_t part, std::uint64_t sum) {
  if (sum == 0) return 0;
  // part * 100 / sum rounded half away from zero, in integers.
  return static_cast<std::uint8_t>((part * 200 + sum) / (sum * 2));
}

}  // namespace

MoveStatRow move_stat_row(const database::MoveStat& stat) {
  // The shares are of the three results together, not of stat.count. Each is rounded by itself, so
  // one game of each result shows 33, 33 and 33, which does not add up to 100.
  const std::uint64_t sum = stat.white_wins + stat.draws + stat.black_wins;
  return MoveStatRow{stat.san, stat.count, percent_of(stat.white_wins, sum), percent_of(stat.draws, sum),
                     percent_of(stat.black_wins, sum)};
}

void play_stats_move_request(BrowsePanel& panel, game::GameState& game) {
  // The request is taken out before it is tried, so a refused move is not tried again on the next
  // frame. Its error stays until a later move succeeds.
  const std::optional<std::string> san = std::exchange(panel.stats_move_request, std::nullopt);
  if (!san) return;
  auto played = game::play_san_move(game, *san);
  if (played) {
    panel.stats_move_error.reset();
  } else {
    panel.stats_move_error = std::move(played.error());
  }
}

BrowsePanel BrowsePanel::with_column_widths(const settings::ColumnWidthState& widths) {
  BrowsePanel panel;
  panel.column_widths = widths;
  return panel;
}

// ---- searches ----

database::SearchFilter BrowsePanel::build_filter() const {
  database::SearchFilter filter;
  filter.player = text_or_none(player_filter);
  filter.date_from = text_or_none(date_from);
  filter.date_to = text_or_none(date_to);
  filter.eco = text_or_none(eco_filter);
  filter.result = text_or_none(result_filter);
  return filter;
}

std::optional<database::OpeningFilter> BrowsePanel::opening_filter() const {
  // Other databases get no opening filter at all, which differs from one whose fields are all
  // empty.
  if (cached_designation != kDesignationOpenings) return std::nullopt;
  database::OpeningFilter opening;
  opening.opening = text_or_none(opening_name_filter);
  opening.variation = text_or_none(variation_filter);
  // All restricts nothing; White, Black and Both keep the lines of that side.
  switch (side_filter) {
    case 1: opening.side = database::RepertoireSide::White; break;
    case 2: opening.side = database::RepertoireSide::Black; break;
    case 3: opening.side = database::RepertoireSide::Both; break;
    default: break;
  }
  return opening;
}

// Openings need whole rows because compute_opening_moves reads each row's move text.
database::RowContent BrowsePanel::row_content() const {
  return cached_designation == kDesignationOpenings ? database::RowContent::Whole : database::RowContent::Headers;
}

void BrowsePanel::send_search(BrowseTabLink& tab, std::uint64_t& next_request_id, database::SearchFilter filter,
                              std::uint64_t offset, std::uint64_t limit) {
  if (tab.worker_stopped) {
    // The send would vanish and `searching` would never clear.
    error_message = std::string(kWorkerStoppedText);
    return;
  }
  // Overwriting pending_query_id makes the newest search the one that counts: the answer to an
  // earlier one no longer matches and is treated as stale.
  const std::uint64_t id = next_request_id++;
  tab.send(Cmd::Search{std::move(filter), opening_filter(), id, offset, limit, sort, row_content()});
  searching = true;
  pending_query_id = id;
}

// The text filters always apply. Hits narrow them further, by the position's hash when it is known
// and otherwise by listing the ids of the games held.
database::SearchFilter BrowsePanel::position_filter() const {
  database::SearchFilter filter = build_filter();
  if (position_hits.empty()) return filter;
  if (hits_position) {
    filter.position_hash = hits_position;
  } else {
    for (const database::PositionHit& hit : position_hits) filter.game_ids.push_back(hit.game_id);
  }
  return filter;
}

// Searches for the page that page_index names, so callers set it first. The offset counts rows:
// page 2 begins after 2 * kBrowsePageSize of them.
void BrowsePanel::start_search(BrowseTabLink& tab, std::uint64_t& next_request_id) {
  clear_selection();
  search_failed = false;
  send_search(tab, next_request_id, position_filter(), page_index * kBrowsePageSize, kBrowsePageSize);
}

// Leaves the state that begin_frame answers with a fresh search, as long as none is on its way.
// The text filters and the page number stay.
void BrowsePanel::clear_results() {
  page.reset();
  position_hits.clear();
  position_hits_total = 0;
  hits_position.reset();
  position_mode = false;
  // The database changed: a search that failed before may well succeed now.
  search_failed = false;
}

// Carries the selection over when a game is stored under a new id. The detail view is only marked
// for loading here; begin_frame sends the request.
void BrowsePanel::game_replaced(std::uint64_t old_id, std::uint64_t new_id) {
  if (selected_ids.erase(old_id) > 0) selected_ids.insert(new_id);
  if (selected_game_id == old_id) {
    selected_game_id = new_id;
    detail_refresh_pending = true;
  }
}

void BrowsePanel::send_follow_up(BrowseTabLink& tab, std::uint64_t& next_request_id) {
  std::vector<std::uint64_t> ids;
  ids.reserve(position_hits.size());
  for (const database::PositionHit& hit : position_hits) ids.push_back(hit.game_id);
  diag_of(tab) << "[browse] Position follow-up: searching metadata for game_ids=" << debug_list(ids) << '\n';
  // Starts at offset 0 and so must go together with page_index = 0, or the pager would name a page
  // other than the one shown.
  send_search(tab, next_request_id, position_filter(), 0, kFollowUpLimit);
  page_index = 0;
}

void BrowsePanel::send_stats_request(BrowseTabLink& tab, std::uint64_t& next_request_id) {
  // Without a position there is nothing to ask for, and no number is used up.
  if (!tab.last_position_hash) return;
  const std::uint64_t id = next_request_id++;
  diag_of(tab) << "[browse] Dispatching SearchPositionForStats: query_id=" << id
               << ", hash=" << *tab.last_position_hash << '\n';
  tab.send(Cmd::SearchPositionForStats{id, *tab.last_position_hash});
  pending_stats_query = id;
}

// Fetches the next batch of hits before the pages run past those held. It is called on each frame
// while the worker runs, so load_more_in_flight is what keeps the same batch from being asked for
// twice.
void BrowsePanel::send_load_more(BrowseTabLink& tab, std::uint64_t& next_request_id) {
  const std::uint64_t held = position_hits.size();
  if (!more_hits_available || load_more_in_flight || held == 0 || !tab.last_position_hash) return;
  // Searches by the position reach every game without the hits: only the
  // Openings database, whose moves from the position are counted from the
  // hits of the games on the page, still needs them as the pages go on.
  if (hits_position && cached_designation != kDesignationOpenings) return;
  // With 2000 hits held the threshold is 1500, and the next batch is asked for once the end of the
  // current page reaches row 1500. Below 500 it is 0, so the request goes out at once; the test
  // also keeps the unsigned subtraction from wrapping.
  const std::uint64_t threshold = held < 500 ? 0 : held - 500;
  if (page_index * kBrowsePageSize + kBrowsePageSize < threshold) return;
  const std::uint64_t id = next_request_id++;
  load_more_in_flight = true;
  pending_load_more_query = id;
  // The number held is the offset of the next batch, which works because further hits are only
  // ever appended.
  tab.send(Cmd::SearchPosition{id, *tab.last_position_hash, kPositionHitLimit, held});
}

// The order matters: answers are applied first, so that the requests below see the newest state,
// and a change of designation is dealt with before anything is sent for the new one.
void BrowsePanel::begin_frame(BrowseTabLink& tab, std::uint64_t& next_request_id) {
  std::ostream& diag = diag_of(tab);
  if (tab.events) {
    std::deque<database::WorkerEvent> kept;
    std::deque<database::WorkerEvent> events = std::exchange(*tab.events, {});
    for (database::WorkerEvent& event : events) handle_event(event, kept, diag);
    // Events that arrived while these were handled stay behind the kept ones.
    for (database::WorkerEvent& event : *tab.events) kept.push_back(std::move(event));
    *tab.events = std::move(kept);
  }

  // The first frame only notes the designation. A reset here would throw away hits that came in
  // before the tab was first shown.
  if (cached_designation == kDesignationUnseen) {
    cached_designation = tab.designation;
  } else if (cached_designation != tab.designation) {
    reset_for_designation();
    cached_designation = tab.designation;
  }

  if (tab.worker_stopped) {
    // Also drops the flags for follow-up and statistics, so nothing is left waiting to be sent
    // when it returns.
    worker_stopped();
    return;
  }
  // Runs when there is nothing to show and nothing on its way. Without search_failed a failing
  // search would be sent again on every frame. With hits held it stays quiet, and the follow-up
  // below is the one search sent.
  if (!page && !searching && position_hits.empty() && !search_failed) {
    send_search(tab, next_request_id, build_filter(), page_index * kBrowsePageSize, kBrowsePageSize);
  }
  // The flag is cleared even when no game is selected, so an old mark cannot reload a game chosen
  // later.
  if (std::exchange(detail_refresh_pending, false) && selected_game_id) {
    // The old game stays on show until the stored one arrives.
    const std::uint64_t id = next_request_id++;
    tab.send(Cmd::GetGame{id, *selected_game_id});
    pending_detail_request = id;
  }
  if (std::exchange(follow_up_pending, false) && !position_hits.empty()) send_follow_up(tab, next_request_id);
  if (std::exchange(stats_request_pending, false)) send_stats_request(tab, next_request_id);
  send_load_more(tab, next_request_id);
}

void BrowsePanel::worker_stopped() {
  // Nothing will answer: every wait ends here, so no control stays disabled.
  searching = false;
  pending_query_id.reset();
  pending_detail_request.reset();
  pending_stats_query.reset();
  stats_sent_with_position.reset();
  pending_load_more_query.reset();
  abandoned_load_more.clear();
  load_more_in_flight = false;
  follow_up_pending = false;
  stats_request_pending = false;
  error_message = std::string(kWorkerStoppedText);
}

// Drops what belongs to the old database, numbers of pending requests included, so late answers
// are not mistaken for the new one's. Column widths are left as they are.
void BrowsePanel::reset_for_designation() {
  page.reset();
  position_hits.clear();
  position_hits_total = 0;
  hits_position.reset();
  position_mode = false;
  selected_game_id.reset();
  detail_game.reset();
  move_stats.reset();
  move_stats_total = 0;
  error_message.reset();
  for (std::string* text : {&player_filter, &result_filter, &eco_filter, &date_from, &date_to,
                            &opening_name_filter, &variation_filter})
    text->clear();
  side_filter = 0;
  page_index = 0;
  pending_query_id.reset();
  pending_detail_request.reset();
  pending_stats_query.reset();
  stats_sent_with_position.reset();
  // A position result is accepted whatever its number, so clearing the pending one is not enough
  // here: its number is kept so that apply_position_result can drop the answer when it comes.
  if (pending_load_more_query) abandoned_load_more.insert(*std::exchange(pending_load_more_query, std::nullopt));
  sort = database::SortSpec{database::SortColumn::Date, database::SortDirection::Descending};
  searching = false;
  follow_up_pending = false;
  load_more_in_flight = false;
  stats_request_pending = false;
  search_failed = false;
}

// Applies the events this panel waits for and moves the others to kept, in their order, so that
// they go back into the tab's queue.
void BrowsePanel::handle_event(database::WorkerEvent& event, std::deque<database::WorkerEvent>& kept,
                               std::ostream& diag) {
  if (auto* search = std::get_if<Ev::SearchResult>(&event.value)) {
    // An empty optional differs from every number, so with no search pending any result counts as
    // stale.
    if (pending_query_id != search->query_id) {
      diag << "[browse] SearchResult IGNORED (stale): query_id=" << search->query_id
           << ", pending=" << debug_id(pending_query_id) << '\n';
      kept.push_back(std::move(event));
      return;
    }
    apply_search_result(*search, diag);
  } else if (const auto* position = event.get_if<Ev::PositionResult>()) {
    apply_position_result(*position, true, &diag);
  } else if (auto* loaded = std::get_if<Ev::GameLoaded>(&event.value)) {
    if (pending_detail_request != loaded->request_id) {
      kept.push_back(std::move(event));
      return;
    }
    pending_detail_request.reset();
    // There are two levels: no outer value is a failed load, which leaves the game on show, while
    // an empty inner one means the id has no game, which clears it.
    if (!loaded->result) {
      error_message = "Failed to load game: " + loaded->result.error().display();
    } else if (!*loaded->result) {
      detail_game.reset();
      error_message = "Game not found.";
    } else {
      detail_game = std::move(**loaded->result);
    }
  } else if (const auto* stats = event.get_if<Ev::PositionStatsResult>()) {
    if (pending_stats_query != stats->query_id) {
      diag << "[browse] PositionStatsResult IGNORED (stale): query_id=" << stats->query_id
           << ", pending=" << debug_id(pending_stats_query) << '\n';
      kept.push_back(std::move(event));
      return;
    }
    // Cleared before the error test, so a failed request does not stay pending. The rows already
    // shown are kept in that case.
    pending_stats_query.reset();  // answered
    if (!stats->result) {
      diag << "[browse] PositionStatsResult error: query_id=" << stats->query_id
           << ", err=" << stats->result.error().display() << '\n';
      return;
    }
    diag << "[browse] PositionStatsResult accepted: query_id=" << stats->query_id
         << ", moves=" << stats->result->size() << '\n';
    apply_move_stats(*stats->result);
  } else {
    kept.push_back(std::move(event));
  }
}

void BrowsePanel::apply_search_result(database::WorkerEvent::SearchResult& result, std::ostream& diag) {
  // The wait ends on success and on failure alike; otherwise the pager, which refuses to move
  // while searching, would stay blocked.
  searching = false;
  pending_query_id.reset();
  if (!result.result) {
    const std::string text = result.result.error().display();
    diag << "[browse] SearchResult error: query_id=" << result.query_id << ", err=" << text << '\n';
    error_message = "Search failed: " + text;
    // Stops begin_frame from repeating the search by itself; start_search and clear_results lift
    // the mark.
    search_failed = true;
    return;
  }
  if (result.result->rows.empty() && !position_hits.empty()) {
    // A follow-up that matched none of the hit games (the filters exclude
    // them all): fall back to browsing the whole database.
    diag << "[browse] SearchResult empty for position IDs \xE2\x80\x94 clearing position state to fall back to "
            "general browse\n";
    position_hits.clear();
    position_hits_total = 0;
    hits_position.reset();
    position_mode = false;
    return;
  }
  diag << "[browse] SearchResult accepted: query_id=" << result.query_id << ", games=" << result.result->rows.size()
       << '\n';
  page = std::move(*result.result);
  error_message.reset();
}

// Takes in two kinds of answer: a further batch is appended to the hits held, any other result
// replaces them. Callers for a tab off screen pass on_screen as false, which leaves error_message
// alone.
void BrowsePanel::apply_position_result(const database::WorkerEvent::PositionResult& result, bool on_screen,
                                        std::ostream* diag) {
  // Worked out before the pending number is cleared below, since the rest of the method depends on
  // it.
  const bool load_more = pending_load_more_query == result.query_id;
  if (abandoned_load_more.erase(result.query_id) > 0) return;  // for hits no longer held
  // Statistics on their way are those of the latest position, which these
  // hits are of or which comes after them.
  const bool stats_on_their_way = !load_more && stats_sent_with_position.has_value();
  // With position query 12 marked, a result numbered 11 leaves the mark in place, while 12 or a
  // later one removes it. stats_on_their_way was read beforehand, so in both cases no second
  // statistics request follows.
  if (stats_on_their_way && result.query_id >= *stats_sent_with_position) stats_sent_with_position.reset();
  if (load_more) {
    pending_load_more_query.reset();
    load_more_in_flight = false;
  }
  position_mode = true;
  if (!result.result) {
    if (on_screen) error_message = "Position search failed: " + result.result.error().display();
    return;
  }
  const std::vector<database::PositionHit>& hits = *result.result;
  if (diag) {
    *diag << "[browse] PositionResult: query_id=" << result.query_id << ", new_count=" << hits.size()
          << ", existing_count=" << position_hits.size() << ", is_load_more=" << (load_more ? "true" : "false")
          << '\n';
  }
  if (load_more) {
    // A further batch leaves the follow-up and statistics flags alone, as the position is still
    // the same.
    position_hits.insert(position_hits.end(), hits.begin(), hits.end());
  } else if (hits != position_hits || result.position_hash != hits_position) {
    // New hits: further hits asked for the old ones must not join them.
    if (pending_load_more_query) abandoned_load_more.insert(*std::exchange(pending_load_more_query, std::nullopt));
    load_more_in_flight = false;
    // Both comparisons need the old hits, so they come before the assignment.
    const bool had_hits = !position_hits.empty();
    const bool same_hits = hits == position_hits;
    position_hits = hits;
    hits_position = hits.empty() ? std::nullopt : result.position_hash;
    if (same_hits) {
      // The same games under a known position: nothing on screen changes.
    } else if (!hits.empty()) {
      follow_up_pending = true;
      // Asks for statistics only when none were sent along with the position query.
      stats_request_pending = !stats_on_their_way;
      move_stats.reset();
    } else if (had_hits) {
      // The old statistics belonged to a position that is no longer searched, and no request
      // follows that would replace them.
      move_stats.reset();
    }
  }
  // The true count when the store gave it, never fewer than the hits held.
  position_hits_total = std::max<std::uint64_t>(load_more ? position_hits_total : result.total, position_hits.size());
  // A full batch may have more behind it; a shorter one was the last.
  more_hits_available = hits.size() >= kPositionHitLimit;
  if (on_screen) error_message.reset();
}

// Takes only the position results out of the queue and leaves the rest in order. The flags they
// raise wait until begin_frame next runs.
void BrowsePanel::apply_position_results(std::deque<database::WorkerEvent>& pending_events) {
  std::deque<database::WorkerEvent> kept;
  for (database::WorkerEvent& event : pending_events) {
    if (const auto* result = event.get_if<Ev::PositionResult>()) {
      apply_position_result(*result, false, nullptr);
    } else {
      kept.push_back(std::move(event));
    }
  }
  pending_events = std::move(kept);
}

// To be called when both queries are sent together. Noting the statistics number lets handle_event
// accept that answer, and the position number tells apply_position_result not to ask again.
void BrowsePanel::stats_sent_with(std::uint64_t position_query, std::uint64_t stats_query) {
  stats_sent_with_position = position_query;
  pending_stats_query = stats_query;
}

// Follows the tests in handle_event: a position result is always wanted, the other kinds only
// under their pending number.
bool BrowsePanel::waits_for(const database::WorkerEvent& event) const {
  if (event.is<Ev::PositionResult>()) return true;
  if (const auto* search = event.get_if<Ev::SearchResult>()) return pending_query_id == search->query_id;
  if (const auto* stats = event.get_if<Ev::PositionStatsResult>()) return pending_stats_query == stats->query_id;
  if (const auto* loaded = event.get_if<Ev::GameLoaded>()) return pending_detail_request == loaded->request_id;
  return false;
}

void BrowsePanel::apply_move_stats(const std::vector<database::MoveStat>& stats) {
  std::vector<MoveStatRow> rows;
  rows.reserve(stats.size());
  std::uint64_t total = 0;
  for (const database::MoveStat& stat : stats) {
    rows.push_back(move_stat_row(stat));
    total += stat.count;
  }
  // Without a single counted game there are no statistics at all, rather than an empty table.
  if (total == 0) {
    move_stats.reset();
    return;
  }
  move_stats = std::move(rows);
  move_stats_total = total;
}

// Counts the next moves from the hits held and the rows on the current page. A hit whose game is
// not on that page adds nothing, so the counts change with the page.
void BrowsePanel::compute_opening_moves() {
  // The pointers lead into page->rows, which must not change while this map is in use.
  std::map<std::uint64_t, const database::GameRow*> by_id;
  if (page) {
    for (const database::GameRow& row : page->rows) by_id.emplace(row.game_id, &row);
  }
  std::map<std::string, std::uint64_t> counts;
  for (const database::PositionHit& hit : position_hits) {
    const auto found = by_id.find(hit.game_id);
    if (found == by_id.end()) continue;
    // The move text is SAN joined by single spaces: piece `ply` is the move
    // played from the position.
    std::string_view moves = found->second->moves;
    std::size_t skipped = 0;
    std::size_t start = 0;
    bool present = true;
    // Steps over one space for each move already played. In "e4 e5 Nf3 Nc6" with move_number 2 the
    // start ends up at 6, on "Nf3". With move_number 4 there is no fourth space: the game ended in
    // this position and has no next move to count.
    while (skipped < hit.move_number) {
      const std::size_t space = moves.find(' ', start);
      if (space == std::string_view::npos) {
        present = false;
        break;
      }
      start = space + 1;
      ++skipped;
    }
    if (!present || start > moves.size()) continue;
    // The last move has no space after it; find then returns npos, and the minimum makes that the
    // end of the text.
    const std::size_t end = std::min(moves.find(' ', start), moves.size());
    const std::string_view san = moves.substr(start, end - start);
    // Empty move text with move_number 0 gets this far and is dropped here.
    if (!san.empty()) ++counts[std::string(san)];
  }
  std::vector<MoveStatRow> rows;
  std::uint64_t total = 0;
  for (const auto& [san, count] : counts) {
    rows.push_back(MoveStatRow{san, count, 0, 0, 0});
    total += count;
  }
  // The map yields the moves in alphabetical order, and the stable sort keeps that order among
  // moves with equal counts.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const MoveStatRow& a, const MoveStatRow& b) { return a.games > b.games; });
  move_stats = std::move(rows);
  move_stats_total = total;
}

// ---- sort, pager, detail ----

void BrowsePanel::click_sort_title(database::SortColumn column, BrowseTabLink& tab, std::uint64_t& next_request_id) {
  using database::SortDirection;
  // Clicks on one title go from ascending to descending to no sort and round again; another title
  // starts at ascending.
  if (!sort || sort->column != column) {
    sort = database::SortSpec{column, SortDirection::Ascending};
  } else if (sort->direction == SortDirection::Ascending) {
    sort = database::SortSpec{column, SortDirection::Descending};
  } else {
    sort.reset();
  }
  // The rows of the old page number would be different ones under the new order.
  page_index = 0;
  start_search(tab, next_request_id);
}

void BrowsePanel::previous_page(BrowseTabLink& tab, std::uint64_t& next_request_id) {
  // The test for 0 keeps the unsigned page number from wrapping.
  if (page_index == 0 || searching) return;
  --page_index;
  start_search(tab, next_request_id);
}

void BrowsePanel::next_page(BrowseTabLink& tab, std::uint64_t& next_request_id) {
  if (searching) return;
  ++page_index;
  start_search(tab, next_request_id);
}

void BrowsePanel::first_page(BrowseTabLink& tab, std::uint64_t& next_request_id) {
  if (page_index == 0 || searching) return;
  page_index = 0;
  start_search(tab, next_request_id);
}

void BrowsePanel::last_page(BrowseTabLink& tab, std::uint64_t& next_request_id) {
  const std::uint64_t total = page ? page->total_count : 0;
  // Subtracting 1 first keeps a full last page from adding an empty one: exactly two pages of rows
  // give index 1, one row more gives 2. A total of 0 is handled apart, as the subtraction would
  // wrap.
  const std::uint64_t last = total == 0 ? 0 : (total - 1) / kBrowsePageSize;
  if (searching || page_index == last) return;
  page_index = last;
  start_search(tab, next_request_id);
}

// Sends the deletion and closes the window without waiting for an answer. The number is not kept
// as pending, so the panel leaves the reply in the queue.
void BrowsePanel::confirm_delete(BrowseTabLink& tab, std::uint64_t& next_request_id) {
  if (!delete_candidate) return;
  const std::uint64_t game_id = *delete_candidate;
  const std::uint64_t id = next_request_id++;
  tab.send(Cmd::DeleteGame{id, game_id});
  confirm_delete_open = false;
  delete_candidate.reset();
  // A deleted game must not stay selected or on show.
  if (selected_game_id == game_id) {
    selected_game_id.reset();
    detail_game.reset();
  }
}

// The pointer leads into drawn_controls and holds only until that list next changes; null means no
// control with this key was drawn.
const DrawnControl* BrowsePanel::drawn(std::string_view key) const {
  for (const DrawnControl& control : drawn_controls)
    if (control.key == key) return &control;
  return nullptr;
}

void BrowsePanel::cancel_delete() {
  confirm_delete_open = false;
  delete_candidate.reset();
}

}  // namespace morvex::app
