// The preparedness analysis as the application runs it: from the "Game
// Review Settings" window (or its own window) with messages, and at the end
// of a Game Review run without them.

#include "app/ui/app.h"
#include "training/repertoire_records.h"

namespace morvex::app {

namespace {

// One preparedness record per cached line, in the manager's order.
std::vector<game::GameRecord> cached_lines_to_preparedness_records(const std::vector<CachedRepertoireLine>& lines) {
  std::vector<game::GameRecord> records;
  records.reserve(lines.size());
  for (const CachedRepertoireLine& line : lines)
    records.push_back(training::preparedness_record(line.moves, line.name, line.game_id));
  return records;
}

}  // namespace

const training::PreparedMoves* AppState::repertoire_prepared_moves() {
  const Repertoire cached = repertoire();
  if (!cached.openings_designated || !cached.has_lines()) return nullptr;
  std::vector<std::vector<std::string>> moves;
  moves.reserve(cached.lines->size());
  for (const CachedRepertoireLine& line : *cached.lines) moves.push_back(line.moves);
  if (!prepared_moves || prepared_moves_lines != moves) {
    prepared_moves = training::build_prepared_moves(
        training::OpeningTrie::build(cached_lines_to_preparedness_records(*cached.lines)));
    prepared_moves_lines = std::move(moves);
  }
  return &*prepared_moves;
}

std::optional<std::string> AppState::preparedness_notice() {
  const Repertoire cached = repertoire();
  auto ready =
      training::check_preparedness_preconditions(!game.root.children.empty(), cached.openings_designated, cached.has_lines());
  if (ready) return std::nullopt;
  return std::move(ready.error());
}

std::optional<training::PreparednessResult> AppState::start_preparedness_analysis(ToolbarState& toolbar,
                                                                                 std::uint8_t side) {
  if (auto notice = preparedness_notice()) {
    toolbar.set_status(std::move(*notice), true);
    return std::nullopt;
  }
  const training::PreparedMoves* prepared = repertoire_prepared_moves();
  if (prepared == nullptr) return std::nullopt;
  const training::PreparedMovesClassifier classifier(*prepared);
  const training::PreparednessResult result =
      training::classify_main_line(training::snapshot_main_line(game), classifier, side);
  training::write_preparedness_comments(game.root, result);
  // The board shows the position after the first deviating move.
  if (!result.deviations.empty()) game.go_to_ply(static_cast<std::size_t>(result.deviations.front().ply + 1));
  return result;
}

}  // namespace morvex::app
