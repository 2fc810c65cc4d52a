#pragma once
// BrowsePanel: the game browser's state of one open database (one per
// database tab), without any drawing. The database manager keeps one in
// every tab; what is drawn from it, and the searches the drawn browser
// starts, build on this state.
//
// Replies reach the browser through its tab's queue of store-worker events
// (DatabaseTab::pending_events, in the database manager). The browser takes
// only the replies it waits for, recognised by the ids below; waits_for()
// says which those are, so the manager can drop replies nobody waits for.
// User-interface thread only.

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "database/scalable/game_rows.h"
#include "database/scalable/position_search.h"
#include "database/scalable/search.h"
#include "database/services/worker_messages.h"

namespace morvex::app {

// The action a row or background context menu asked for; the database
// manager carries it out and resets it to None.
enum class BrowseRowAction : std::uint8_t { Cut = 0, Copy = 1, Paste = 2, Delete = 3, None = 4 };

// One line of the move statistics of a position.
struct MoveStatRow {
  std::string san;
  std::uint64_t games = 0;
  std::uint8_t white_pct = 0;
  std::uint8_t draw_pct = 0;
  std::uint8_t black_pct = 0;
  bool operator==(const MoveStatRow&) const = default;
};

struct BrowsePanel {
  // Requests in flight; a reply is taken only when it carries the id.
  std::optional<std::uint64_t> pending_query_id;        // the browser's own Search
  std::optional<std::uint64_t> pending_detail_request;  // GetGame of the detail view
  std::optional<std::uint64_t> pending_stats_query;     // SearchPositionForStats

  // Game ids of the selected rows; the clipboard and the delete take them.
  std::set<std::uint64_t> selected_ids;
  // Set by a context menu, carried out by DatabaseManager::apply_browser_action.
  BrowseRowAction row_action = BrowseRowAction::None;
  // A game the user chose to load onto the board; the application sends the
  // load through DatabaseManager::request_game_load and clears it.
  std::optional<std::uint64_t> edit_request;

  // Results on screen.
  std::optional<database::SearchPage> page;
  std::vector<database::PositionHit> position_hits;  // in the order received
  std::optional<std::vector<MoveStatRow>> move_stats;
  std::optional<std::string> error_message;

  bool searching = false;              // the browser's own search is in flight
  bool position_mode = false;          // the rows are the results of a position search
  bool follow_up_pending = false;      // new hits arrived; the search of their games is due
  bool more_hits_available = false;    // the last position result held 1000 hits or more
  bool load_more_in_flight = false;    // further hits were asked for
  bool stats_request_pending = false;  // new hits arrived; their move statistics are due

  // A fresh browser: no rows, nothing in flight, nothing selected.
  static BrowsePanel new_panel() { return BrowsePanel{}; }

  // Forgets the page and the position hits, so the browser searches again the
  // next time it is on screen. Sends nothing.
  void clear_results();

  // For a database that is not on screen: applies every PositionResult queued
  // on its tab (oldest first) and leaves every other event in the queue, in
  // its order. A load-more result replaces the hits as any other; a failed
  // search is dropped. The searches that new hits call for are sent when the
  // database comes on screen.
  void apply_position_results(std::deque<database::WorkerEvent>& pending_events);

  // True when the browser waits for this event: a SearchResult,
  // PositionStatsResult or GameLoaded carrying its pending id, and every
  // PositionResult (it applies any position result).
  bool waits_for(const database::WorkerEvent& event) const;

 private:
  // One position result, as a database not on screen applies it.
  void apply_background_position_result(const database::WorkerEvent::PositionResult& result);
};

}  // namespace morvex::app
