#include "app/browser/browse_panel.h"

#include <utility>

namespace morvex::app {

namespace {

// A position search asks for at most this many hits at a time.
constexpr std::size_t kPositionHitLimit = 1000;

}  // namespace

void BrowsePanel::clear_results() {
  page.reset();
  position_hits.clear();
  position_mode = false;
}

void BrowsePanel::apply_position_results(std::deque<database::WorkerEvent>& pending_events) {
  std::deque<database::WorkerEvent> kept;
  for (database::WorkerEvent& event : pending_events) {
    if (const auto* result = event.get_if<database::WorkerEvent::PositionResult>()) {
      apply_background_position_result(*result);
    } else {
      kept.push_back(std::move(event));
    }
  }
  pending_events = std::move(kept);
}

void BrowsePanel::apply_background_position_result(const database::WorkerEvent::PositionResult& result) {
  load_more_in_flight = false;
  position_mode = true;
  if (!result.result) return;
  const std::vector<database::PositionHit>& hits = *result.result;
  if (hits != position_hits) {
    if (!hits.empty()) {
      position_hits = hits;
      follow_up_pending = true;
      stats_request_pending = true;
      move_stats.reset();
    } else {
      position_hits.clear();
      move_stats.reset();
    }
  }
  more_hits_available = hits.size() >= kPositionHitLimit;
}

bool BrowsePanel::waits_for(const database::WorkerEvent& event) const {
  using Ev = database::WorkerEvent;
  if (event.is<Ev::PositionResult>()) return true;
  if (const auto* search = event.get_if<Ev::SearchResult>()) return pending_query_id == search->query_id;
  if (const auto* stats = event.get_if<Ev::PositionStatsResult>()) return pending_stats_query == stats->query_id;
  if (const auto* loaded = event.get_if<Ev::GameLoaded>()) return pending_detail_request == loaded->request_id;
  return false;
}

}  // namespace morvex::app
