#pragma once
// BrowsePanel: the game browser's state of one open database (one per
// database tab), without any drawing. The database manager keeps one in
// every tab and lends the selected one to the drawn browser once per frame.
//
// Replies reach the browser through its tab's queue of store-worker events
// (DatabaseTab::pending_events, in the database manager). The browser takes
// only the replies it waits for, recognised by the ids below, and leaves the
// rest queued in their order for the other takers; waits_for() says which
// are its own, so the manager can drop replies nobody waits for.
// User-interface thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <set>
#include <vector>

#include "database/scalable/game_rows.h"
#include "database/scalable/position_search.h"
#include "database/scalable/search.h"
#include "database/services/worker_messages.h"
#include "game/game_state.h"
#include "settings/column_widths.h"

namespace morvex::app {

// Rows of one result page, and the limits of the searches the browser sends.
inline constexpr std::uint64_t kBrowsePageSize = 50;
inline constexpr std::uint64_t kFollowUpLimit = 200;
inline constexpr std::uint64_t kPositionHitLimit = 1000;

// The designation of the browser's database as the browser caches it (the
// values of DatabaseDesignation, plus "not seen yet").
inline constexpr std::uint8_t kDesignationOpenings = 0;
inline constexpr std::uint8_t kDesignationPuzzle = 1;
inline constexpr std::uint8_t kDesignationGeneral = 2;
inline constexpr std::uint8_t kDesignationUnseen = 3;

// What the user sees when the database's worker thread has ended.
inline constexpr std::string_view kWorkerStoppedText = "Database worker stopped";

// The action a row or background context menu asked for; the database
// manager carries it out and resets it to None.
enum class BrowseRowAction : std::uint8_t { Cut = 0, Copy = 1, Paste = 2, Delete = 3, None = 4 };

// One line of the move statistics of a position: the move, the games that
// continue with it and the result shares in whole percent.
struct MoveStatRow {
  std::string san;
  std::uint64_t games = 0;
  std::uint8_t white_pct = 0;
  std::uint8_t draw_pct = 0;
  std::uint8_t black_pct = 0;
  bool operator==(const MoveStatRow&) const = default;
};

// What the browser uses of its database's tab during one call: the queue of
// events, the way to its store worker, its designation and the position its
// last automatic search was for. The drawn panel builds it from the tab.
struct BrowseTabLink {
  std::deque<database::WorkerEvent>* events = nullptr;
  std::function<void(database::WorkerCommand)> send;
  std::uint8_t designation = kDesignationGeneral;
  std::optional<std::uint64_t> last_position_hash;
  bool worker_stopped = false;        // nothing sent is answered any more
  std::ostream* diagnostics = nullptr;  // standard error when null
};

// The pointer's effect on one game line in this frame.
struct RowResponse {
  bool hovered = false;          // the pointer is over the line
  bool clicked = false;          // primary click, or keyboard activation with focus
  bool drag_started = false;     // a drag began on the line in this frame
  bool secondary_clicked = false;
};

// The modifier keys held in this frame (Ctrl is the command modifier).
struct ModifierKeys {
  bool shift = false;
  bool ctrl = false;
};

// This frame's keys for the selection, read whatever has the focus.
struct SelectionKeys {
  bool shift_up = false;            // Shift+ArrowUp pressed
  bool shift_down = false;          // Shift+ArrowDown pressed
  bool pointer_released = false;    // any pointer button released
};

// Where a control of the drawn browser was in the last frame, in window
// points; tests and the window driver find the controls by key.
struct DrawnControl {
  std::string key;
  float min_x = 0.0f;
  float min_y = 0.0f;
  float max_x = 0.0f;
  float max_y = 0.0f;
};

struct BrowsePanel {
  // Requests in flight; a reply is taken only when it carries the id.
  std::optional<std::uint64_t> pending_query_id;        // the browser's own Search
  std::optional<std::uint64_t> selected_game_id;        // the game of the detail section
  std::optional<std::uint64_t> pending_detail_request;  // GetGame of the detail section
  std::optional<std::uint64_t> pending_stats_query;     // SearchPositionForStats, until answered
  // The SearchPosition whose statistics were sent along with it: until its
  // hits arrive, new hits need no statistics request of their own.
  std::optional<std::uint64_t> stats_sent_with_position;
  // SearchPosition for further hits, and the position it was for: its answer
  // extends the hits only while they are still those of that position.
  std::optional<std::uint64_t> pending_load_more_query;
  // Further hits asked for before the hits were replaced: their answers
  // belong to hits no longer held and are dropped when they come.
  std::set<std::uint64_t> abandoned_load_more;

  std::optional<std::uint64_t> delete_candidate;  // game waiting in "Confirm Delete"
  // A game the user chose to load onto the board; the application's poll
  // sends the load and clears it.
  std::optional<std::uint64_t> edit_request;

  // Selection: row indices count lines of the page on screen.
  std::optional<std::size_t> selection_anchor;
  std::optional<std::size_t> selection_cursor;
  std::optional<std::size_t> drag_start_row;
  std::set<std::uint64_t> selected_ids;  // ordered: the clipboard keeps the games in id order
  bool drag_selecting = false;

  // Filter texts, sent as typed (not trimmed).
  std::string player_filter;  // regular expression on either player
  std::string result_filter;
  std::string eco_filter;
  std::string date_from;  // "YYYY.MM.DD"
  std::string date_to;
  std::string opening_name_filter;  // Openings database only
  std::string variation_filter;     // Openings database only

  // Results on screen.
  std::vector<database::PositionHit> position_hits;  // in the order received
  // Every occurrence of the hits' position in the database (the hits held
  // are at most the first thousand), and the position itself: the searches
  // of the position's games ask the store for that position, so that their
  // count, order and pages cover every game that reaches it.
  std::uint64_t position_hits_total = 0;
  std::optional<std::uint64_t> hits_position;
  std::optional<database::SearchPage> page;
  std::optional<database::GameRow> detail_game;
  std::optional<std::string> error_message;
  std::optional<std::vector<MoveStatRow>> move_stats;
  std::uint64_t move_stats_total = 0;
  std::optional<std::string> stats_move_error;    // why the move chosen last was not played
  std::optional<std::string> stats_move_request;  // SAN chosen in the statistics table

  std::uint8_t side_filter = 0;  // 0 All, 1 White, 2 Black, 3 Both
  std::uint64_t page_index = 0;  // zero-based
  settings::ColumnWidthState column_widths;
  std::optional<database::SortSpec> sort =
      database::SortSpec{database::SortColumn::Date, database::SortDirection::Descending};

  bool searching = false;              // the browser's own search is in flight
  bool position_mode = false;          // a position result has been applied
  bool follow_up_pending = false;      // new hits arrived; the search of their games is due
  bool more_hits_available = false;    // the last position result held 1000 hits or more
  bool load_more_in_flight = false;    // further hits were asked for
  bool stats_request_pending = false;  // new hits arrived; their move statistics are due
  bool stats_collapsed = false;
  bool confirm_delete_open = false;
  // The detail's game was stored again: its load is due.
  bool detail_refresh_pending = false;
  // The last search failed: the browser does not search again by itself
  // (a failing store would otherwise be asked once per frame) until the
  // user starts a search or the results are cleared.
  bool search_failed = false;
  std::uint8_t cached_designation = kDesignationUnseen;
  BrowseRowAction row_action = BrowseRowAction::None;
  // The controls of the last frame on screen (rebuilt every frame).
  std::vector<DrawnControl> drawn_controls;

  // A fresh browser: no rows, nothing in flight, nothing selected, sorted by
  // date descending, default column widths.
  static BrowsePanel new_panel() { return BrowsePanel{}; }
  static BrowsePanel with_column_widths(const settings::ColumnWidthState& widths);

  // ---- searches ----

  // The game filter of the filter texts (empty texts are absent).
  database::SearchFilter build_filter() const;
  // The opening part of a search: only for the Openings database.
  std::optional<database::OpeningFilter> opening_filter() const;
  // What the rows of a page must hold: the Openings database's table shows
  // the lines' moves and counts the moves played from a position in them;
  // every other table shows headers only (the detail and every action on
  // the games load them whole by id).
  database::RowContent row_content() const;
  // The user's search (Search button, sort title, pager): clears the
  // selection and sends the page `page_index` of the current filters and
  // sort, restricted to the games of the position hits while there are any.
  void start_search(BrowseTabLink& tab, std::uint64_t& next_request_id);

  // Forgets the page and the position hits, so the browser searches again the
  // next time it is on screen. Sends nothing.
  void clear_results();
  // The stored game `old_id` was replaced by `new_id` (an update stored it
  // again): the selection follows it, and the detail section, when it shows
  // that game, loads the stored game again on the next frame on screen.
  void game_replaced(std::uint64_t old_id, std::uint64_t new_id);

  // The browser's share of a frame on screen, before anything is drawn:
  // takes its replies from the tab's queue (the rest stay, in order), follows
  // the tab's designation, and sends the searches its state calls for (the
  // general search, the follow-up of new position hits, their statistics and
  // further hits).
  void begin_frame(BrowseTabLink& tab, std::uint64_t& next_request_id);

  // For a database that is not on screen: applies every position result
  // queued on its tab (oldest first) and leaves every other event in the
  // queue, in its order. The searches that new hits call for are sent when
  // the database comes on screen.
  void apply_position_results(std::deque<database::WorkerEvent>& pending_events);

  // The automatic position search `position_query` went out together with
  // the statistics request `stats_query` of the same position: the browser
  // waits for that answer instead of asking once the hits are in, so the
  // store works out the statistics while the hits travel and the page of
  // their games is asked for.
  void stats_sent_with(std::uint64_t position_query, std::uint64_t stats_query);

  // True when the browser waits for this event: a SearchResult,
  // PositionStatsResult or GameLoaded carrying its pending id, and every
  // PositionResult (position results are applied whatever their id).
  bool waits_for(const database::WorkerEvent& event) const;

  // The statistics of a position, from the store's moves (none when no game
  // continues from it).
  void apply_move_stats(const std::vector<database::MoveStat>& stats);
  // For the Openings database: the moves played from the position by the
  // hit games on the page, counted from their move texts.
  void compute_opening_moves();

  // ---- selection ----

  void select_only(std::size_t row, std::uint64_t game_id);
  void select_range(std::size_t a, std::size_t b);
  void toggle_selected(std::size_t row, std::uint64_t game_id);
  // Empties the selection and ends a drag.
  void clear_selection();
  // True when game line `game_id` is drawn as selected.
  bool is_selected(std::uint64_t game_id) const {
    return selected_ids.contains(game_id) || selected_game_id == game_id;
  }

  // The row logic of game line `row` (game `game_id`) for this frame: click,
  // drag start, drag over. A plain click also asks for the game's detail.
  void handle_row_response(const RowResponse& response, std::size_t row, std::uint64_t game_id,
                           const ModifierKeys& modifiers, BrowseTabLink& tab, std::uint64_t& next_request_id);
  // What the row menu does when it is open on line `row`: a line outside the
  // selection becomes the selection.
  void select_for_row_menu(std::size_t row, std::uint64_t game_id);
  // Shift+ArrowUp/Down extend the selection; a released button ends a drag.
  void apply_selection_keys(const SelectionKeys& keys);

  // ---- sort, pager, detail ----

  // A click on the sortable title of `column`: ascending, descending, none.
  void click_sort_title(database::SortColumn column, BrowseTabLink& tab, std::uint64_t& next_request_id);
  void previous_page(BrowseTabLink& tab, std::uint64_t& next_request_id);
  void next_page(BrowseTabLink& tab, std::uint64_t& next_request_id);
  void first_page(BrowseTabLink& tab, std::uint64_t& next_request_id);
  // The page of the last games of the current search (its total counted).
  void last_page(BrowseTabLink& tab, std::uint64_t& next_request_id);
  // "Delete" in "Confirm Delete": sends the deletion of the candidate.
  void confirm_delete(BrowseTabLink& tab, std::uint64_t& next_request_id);
  void cancel_delete();

  // The control drawn last frame under `key`, when there was one.
  const DrawnControl* drawn(std::string_view key) const;

 private:
  void send_search(BrowseTabLink& tab, std::uint64_t& next_request_id, database::SearchFilter filter,
                   std::uint64_t offset, std::uint64_t limit);
  // The filter of a search of the hits' games: the position itself when
  // known, else the hit games' ids.
  database::SearchFilter position_filter() const;
  void reset_for_designation();
  void handle_event(database::WorkerEvent& event, std::deque<database::WorkerEvent>& kept, std::ostream& diag);
  void apply_search_result(database::WorkerEvent::SearchResult& result, std::ostream& diag);
  void apply_position_result(const database::WorkerEvent::PositionResult& result, bool on_screen,
                             std::ostream* diag);
  void send_follow_up(BrowseTabLink& tab, std::uint64_t& next_request_id);
  void send_stats_request(BrowseTabLink& tab, std::uint64_t& next_request_id);
  void send_load_more(BrowseTabLink& tab, std::uint64_t& next_request_id);
  void worker_stopped();
};

// Plays the move chosen in the statistics table (if any) on the board game
// and records why it could not be played, or clears that reason.
void play_stats_move_request(BrowsePanel& panel, game::GameState& game);

// The shares of White wins, draws and Black wins in whole percent (halves
// away from zero); all 0 when no game has a decisive or drawn result.
MoveStatRow move_stat_row(const database::MoveStat& stat);

}  // namespace morvex::app
