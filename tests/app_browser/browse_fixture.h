#pragma once
// A database tab as the browser sees it, without a store: the queue of
// events the test puts there, the commands the browser sends, and its
// diagnostic lines.

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "app/browser/browse_panel.h"

namespace morvex::app::testing {

using Ev = database::WorkerEvent;
using Cmd = database::WorkerCommand;

struct FakeTab {
  std::deque<database::WorkerEvent> events;
  std::vector<database::WorkerCommand> sent;
  std::ostringstream diag;
  std::uint8_t designation = kDesignationGeneral;
  std::optional<std::uint64_t> last_position_hash;
  bool worker_stopped = false;

  BrowseTabLink link() {
    BrowseTabLink out;
    out.events = &events;
    out.send = [this](database::WorkerCommand command) { sent.push_back(std::move(command)); };
    out.designation = designation;
    out.last_position_hash = last_position_hash;
    out.worker_stopped = worker_stopped;
    out.diagnostics = &diag;
    return out;
  }
  // One frame of the browser on screen.
  void frame(BrowsePanel& panel, std::uint64_t& counter) {
    BrowseTabLink l = link();
    panel.begin_frame(l, counter);
  }
  template <class T>
  std::vector<T> sent_of() const {
    std::vector<T> out;
    for (const auto& command : sent)
      if (const T* c = command.get_if<T>()) out.push_back(*c);
    return out;
  }
  std::string take_diag() {
    std::string text = diag.str();
    diag.str({});
    return text;
  }
};

inline database::GameRow game_row(std::uint64_t id, std::string white = "W", std::string moves = "e4 e5") {
  database::GameRow row;
  row.game_id = id;
  row.white = std::move(white);
  row.black = "B";
  row.result = "1-0";
  row.moves = std::move(moves);
  return row;
}

// A page of games with the given ids.
inline database::SearchPage page_of(const std::vector<std::uint64_t>& ids, std::uint64_t total = 0) {
  database::SearchPage page;
  for (std::uint64_t id : ids) page.rows.push_back(game_row(id));
  page.total_count = total ? total : ids.size();
  page.limit = 50;
  return page;
}

inline Ev search_ok(std::uint64_t query_id, database::SearchPage page) {
  return Ev{Ev::SearchResult{std::move(page), query_id}};
}

inline Ev position_ok(std::uint64_t query_id, std::vector<database::PositionHit> hits) {
  return Ev{Ev::PositionResult{std::move(hits), query_id}};
}

// A position result as the store sends it: the hits of `position_hash` and
// the count of every occurrence.
inline Ev position_at(std::uint64_t query_id, std::uint64_t position_hash, std::vector<database::PositionHit> hits,
                      std::uint64_t total) {
  return Ev{Ev::PositionResult{std::move(hits), query_id, total, position_hash}};
}

inline std::vector<database::PositionHit> hits_of(std::uint64_t first_id, std::size_t count, std::uint16_t ply = 2) {
  std::vector<database::PositionHit> hits;
  for (std::size_t i = 0; i < count; ++i) hits.push_back({first_id + i, ply});
  return hits;
}

}  // namespace morvex::app::testing
