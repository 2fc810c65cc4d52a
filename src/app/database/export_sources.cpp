/*
 * Collects the puzzles of the Puzzle database page by page for a package export, and converts
 * cached repertoire lines to the package's type. Each step compares the database's id, counters
 * and import flag with those the reading began for: a difference discards everything and starts
 * over, otherwise a waiting page is taken, which may request the next. One page at a time is on
 * its way, so the rows are appended in the order they were asked for.
 */
#include "app/database/export_sources.h"

#include <utility>

namespace morvex::app {

namespace {

using Ev = database::WorkerEvent;
namespace pkg = database::package;

pkg::RepertoireSide package_side(game::LineSide side) {
  switch (side) {
    case game::LineSide::White: return pkg::RepertoireSide::White;
    case game::LineSide::Black: return pkg::RepertoireSide::Black;
    case game::LineSide::Both: break;
  }
  return pkg::RepertoireSide::Both;
}

}  // namespace

void PuzzleGatherer::reset(DatabaseManager& manager) {
  // The manager has the page on its list of kept requests, so it must be told before the request's
  // id is dropped here.
  if (pending_) manager.forget_kept_reply(*pending_);
  pending_.reset();
  source_.reset();
  offset_ = 0;
  puzzles_.clear();
  error_.reset();
}

void PuzzleGatherer::step(DatabaseManager& manager) {
  const auto index = manager.designated_tab(DatabaseDesignation::Puzzle);
  if (!index) {
    if (source_) reset(manager);
    return;
  }
  const DatabaseTab& tab = manager.tabs[*index];
  const Source now{tab.id, tab.games_added, tab.games_changed, tab.importing};
  // An empty source_ differs from every value, so the first step after a reset starts the reading.
  // A failed reading keeps source_, so it is not repeated until the database changes.
  if (source_ != now) {
    restart(manager, now);
    return;
  }
  if (pending_) take_page(manager);
}

void PuzzleGatherer::restart(DatabaseManager& manager, const Source& source) {
  reset(manager);
  source_ = source;
  // Games arriving by an import are read once it has ended.
  if (!source.importing) send_page(manager);
}

void PuzzleGatherer::send_page(DatabaseManager& manager) {
  const std::uint64_t id = manager.take_request_id();
  database::WorkerCommand::Search search;
  search.query_id = id;
  search.offset = offset_;
  search.limit = kPuzzleReadPage;
  // No sort: the store pages in id order. The empty opening filter adds no
  // condition; it makes the rows carry their opening column, which holds a
  // puzzle's start position.
  search.opening = database::OpeningFilter{};
  search.content = database::RowContent::Whole;
  // When the command cannot be sent, pending_ stays empty and reading() is false.
  if (!manager.send_kept(source_->database, id, std::move(search))) return;
  pending_ = PendingReply{source_->database, id};
}

void PuzzleGatherer::take_page(DatabaseManager& manager) {
  auto event = manager.take_kept_reply(*pending_);
  if (!event) {
    // A database that has closed meanwhile answers nothing more.
    if (!manager.find_tab(pending_->database)) pending_.reset();
    return;
  }
  pending_.reset();
  const auto* found = event->get_if<Ev::SearchResult>();
  if (found == nullptr) return;
  if (!found->result) {
    error_ = "Reading puzzles failed: " + found->result.error().display();
    return;
  }
  const database::SearchPage& page = *found->result;
  for (const database::GameRow& row : page.rows) puzzles_.push_back(pkg::package_puzzle_from_row(row));
  offset_ += page.rows.size();
  // With 2500 puzzles the pages hold 1000, 1000 and 500 rows, and the short one ends the reading.
  // With 2000 the second page is full, but the offset has reached the total.
  if (page.rows.size() == kPuzzleReadPage && offset_ < page.total_count) send_page(manager);
}

std::vector<pkg::CachedRepertoireLine> package_repertoire_lines(std::span<const CachedRepertoireLine> lines) {
  std::vector<pkg::CachedRepertoireLine> out;
  out.reserve(lines.size());
  for (const CachedRepertoireLine& line : lines) {
    out.push_back(pkg::CachedRepertoireLine{line.moves, line.name, line.variation, line.sub_variation, line.game_id,
                                            package_side(line.side)});
  }
  return out;
}

}  // namespace morvex::app
