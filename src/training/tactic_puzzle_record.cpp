/*
 * Turns one position of a game's main line and the engine's result for it into a puzzle record, or
 * into nothing when no usable puzzle comes out. The candidate moves are cut to the allowed length,
 * replayed from the position, trimmed to an odd count and compared with the move actually played,
 * before the record is filled and tagged.
 */
#include "training/tactic_puzzle_record.h"

#include <algorithm>

#include "chess/san.h"
#include "training/move_text.h"

namespace morvex::training {

namespace {

// The game's move from position p, when the main line goes on after it.
const std::optional<std::string>* actual_move(const MainLineSnapshot& line, std::size_t p) {
  if (p + 1 >= line.positions.size() || p >= line.sans.size()) return nullptr;
  // Points into the snapshot, so it must not outlive it. The optional may itself be empty, which
  // is why callers test both levels.
  return &line.sans[p];
}

}  // namespace

std::vector<std::pair<std::string, std::string>> tactic_puzzle_tags(const MainLineSnapshot& line, std::size_t p) {
  std::vector<std::pair<std::string, std::string>> tags;
  if (p >= line.positions.size()) return tags;
  tags.emplace_back("FEN", line.positions[p].to_fen());
  if (line.source_game_id && *line.source_game_id != 0)
    tags.emplace_back("SourceGameId", std::to_string(*line.source_game_id));
  // Counted from 1: position 4 gives "5". The last position gets no index, as no move follows it.
  if (p + 1 < line.positions.size()) tags.emplace_back("SourceMoveIndex", std::to_string(p + 1));
  if (const auto* played = actual_move(line, p); played && *played) tags.emplace_back("ActualMove", **played);
  return tags;
}

std::optional<game::GameRecord> build_tactic_puzzle_record(const MainLineSnapshot& line, std::size_t p,
                                                           const engine::PvLine& pv,
                                                           const std::optional<std::string>& best_move,
                                                           std::uint8_t max_solution_plies) {
  if (p >= line.positions.size()) return std::nullopt;
  const std::string fen = line.positions[p].to_fen();

  std::vector<std::string> source;
  if (!pv.moves.empty()) {
    source = pv.moves;
  } else if (best_move && !best_move->empty()) {
    source.push_back(*best_move);
  } else {
    return std::nullopt;
  }
  // A limit of 0 empties the list, which then ends as no puzzle below.
  if (source.size() > max_solution_plies) source.resize(max_solution_plies);

  // Read back rather than reuse the stored position: the record is what a
  // later reader gets from the FEN text.
  auto start = chess::Position::from_fen(fen);
  if (!start) return std::nullopt;
  chess::Position position = *start;
  std::vector<std::string> solution;
  for (const std::string& text : source) {
    auto move = chess::parse_san(position, text);
    // A move that cannot be read ends the solution but keeps the moves before it.
    if (!move) break;
    position = position.apply_move(*move);
    solution.push_back(text);
  }
  if (solution.empty()) return std::nullopt;
  // The solver moves first, so an odd count ends on the solver's move: 4 plies become 3. At least
  // one always remains for front() below.
  if (solution.size() % 2 == 0) solution.pop_back();

  // The player found the engine's move: nothing to learn here.
  if (const auto* played = actual_move(line, p);
      played && *played && strip_check_marks(**played) == strip_check_marks(solution.front()))
    return std::nullopt;

  game::GameRecord record;
  record.id = 0;
  record.metadata.white = "Puzzle";
  record.metadata.black = "Puzzle";
  record.metadata.result = game::GameResult::Unknown;
  record.metadata.ply_count = static_cast<std::uint16_t>(solution.size());
  for (auto& [name, value] : tactic_puzzle_tags(line, p)) record.metadata.extra_tags.emplace(name, value);
  record.moves = std::move(solution);
  return record;
}

}  // namespace morvex::training
