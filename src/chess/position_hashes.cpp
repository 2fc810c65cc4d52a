/*
 * Replays a game and yields a pair of hashes for each position reached. The hasher carries piece
 * placement and pawn structure forward by xoring in what each move changed, while the remaining
 * state is hashed afresh on each query.
 */
#include "chess/position_hashes.h"

#include "chess/san.h"

namespace morvex::chess {

PositionHasher::PositionHasher(const ZobristKeys& keys, const Position& start)
    : keys_(&keys),
      placement_(zobrist_hash(keys, start) ^ zobrist_state_hash(keys, start)),
      pawns_(pawn_structure_hash(keys, start)) {}

// `before` must be the position last hashed, or the changes no longer add up.
void PositionHasher::advance(const Position& before, const Position& after) {
  placement_ ^= zobrist_placement_change(*keys_, before, after);
  pawns_ ^= pawn_structure_change(*keys_, before, after);
}

std::uint64_t PositionHasher::position_hash(const Position& position) const {
  return placement_ ^ zobrist_state_hash(*keys_, position);
}

Position replay_start(std::optional<std::string_view> start_fen) {
  if (start_fen) {
    if (auto position = Position::from_fen(*start_fen)) return *std::move(position);
  }
  return Position::starting();
}

std::vector<PositionHashPair> game_position_hashes(std::span<const std::string> sans, const ZobristKeys& keys,
                                                   std::optional<std::string_view> start_fen) {
  std::vector<PositionHashPair> pairs;
  pairs.reserve(sans.size() + 1);
  Position position = replay_start(start_fen);
  PositionHasher hash(keys, position);
  pairs.push_back(hash.pair(position));
  for (const std::string& san : sans) {
    const auto move = parse_san(position, san);
    // An unreadable move ends the replay, so the result can be shorter than sans.size() + 1.
    if (!move) break;
    const Position next = position.apply_move(*move);
    hash.advance(position, next);
    position = next;
    pairs.push_back(hash.pair(position));
  }
  return pairs;
}

}  // namespace morvex::chess
