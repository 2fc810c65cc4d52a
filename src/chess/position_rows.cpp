/*
 * Replays a game's SAN moves and hashes each position reached, giving either bare hash pairs or
 * full table rows. Both replay loops parse a SAN against the current position, apply it, advance
 * the hasher with the old and new positions, then make the new one current and record it. The
 * hasher stores no position, so it must see each step in order, and hashes must be read with the
 * position it last advanced to.
 */
#include "chess/position_rows.h"

#include "chess/san.h"
#include "game/game_record.h"
#include "util/unicode.h"

namespace morvex::chess {

namespace {

constexpr std::size_t kMaxPly = 0xffff;

// Shared replay: `san_at(i)` gives the SAN at place i, `count` their number.
template <typename SanAt>
std::vector<PositionRow> derive_rows(const ZobristKeys& keys, std::uint64_t game_id, std::size_t count, SanAt&& san_at,
                                     std::string_view result, std::optional<std::string_view> start_fen) {
  std::vector<PositionRow> rows;
  rows.reserve(count + 1);
  Position position = replay_start(start_fen);
  PositionHasher hash(keys, position);
  auto emit = [&](std::size_t ply) {
    PositionRow& row = rows.emplace_back();
    row.game_id = game_id;
    row.move_number = static_cast<std::uint16_t>(ply);
    row.position_hash = hash.position_hash(position);
    row.pawn_structure_hash = hash.pawn_hash();
    // Filled before this SAN is parsed, so a failing one still appears in the last row. With three
    // good moves, rows 0 to 3 result and row 3 has no next move.
    if (ply < count) row.next_move = san_at(ply);
    row.game_result = result;
  };
  emit(0);
  // `move_number` is 16 bits wide: a replay ends at ply 65535 rather than
  // numbering later positions wrongly.
  const std::size_t last = count < kMaxPly ? count : kMaxPly;
  // With 70000 moves the last pass has i = 65534 and emits ply 65535, which still fits; that row
  // still names its next SAN.
  for (std::size_t i = 0; i < last; ++i) {
    const auto move = parse_san(position, san_at(i));
    if (!move) break;
    const Position next = position.apply_move(*move);
    // Needs both boards, so it must run before `position` is overwritten.
    hash.advance(position, next);
    position = next;
    emit(i + 1);
  }
  return rows;
}

}  // namespace

// XORing the state hash out of the full hash cancels it, leaving the piece part alone. `keys` is
// held by pointer and must outlive the hasher.
PositionHasher::PositionHasher(const ZobristKeys& keys, const Position& start)
    : keys_(&keys),
      placement_(zobrist_hash(keys, start) ^ zobrist_state_hash(keys, start)),
      pawns_(pawn_structure_hash(keys, start)) {}

void PositionHasher::advance(const Position& before, const Position& after) {
  placement_ ^= zobrist_placement_change(*keys_, before, after);
  pawns_ ^= pawn_structure_change(*keys_, before, after);
}

std::uint64_t PositionHasher::position_hash(const Position& position) const {
  // State is mixed in on reading and never stored, so `advance` has no old state to undo.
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
  // No ply cap here, since pairs carry no move number.
  for (const std::string& san : sans) {
    const auto move = parse_san(position, san);
    if (!move) break;
    const Position next = position.apply_move(*move);
    hash.advance(position, next);
    position = next;
    pairs.push_back(hash.pair(position));
  }
  return pairs;
}

std::vector<PositionHashPair> game_position_hashes(const game::GameRecord& record, const ZobristKeys& keys,
                                                   std::optional<std::string_view> start_fen) {
  return game_position_hashes(std::span<const std::string>(record.moves), keys, start_fen);
}

std::vector<PositionRow> derive_position_rows(const ZobristKeys& keys, std::uint64_t game_id,
                                              std::span<const std::string> sans, std::string_view result,
                                              std::optional<std::string_view> start_fen) {
  // The explicit return type avoids copying a string per call, which plain deduction would do.
  return derive_rows(
      keys, game_id, sans.size(), [&](std::size_t i) -> std::string_view { return sans[i]; }, result, start_fen);
}

std::vector<PositionRow> derive_position_rows(const ZobristKeys& keys, std::uint64_t game_id,
                                              std::string_view moves_text, std::string_view result,
                                              std::optional<std::string_view> start_fen) {
  // Views into the caller's text: no string per move is built.
  const std::vector<std::string_view> tokens = util::split_white_space(moves_text);
  // Tokens are only read during this call; rows own their strings, so they may outlive
  // `moves_text`.
  return derive_rows(
      keys, game_id, tokens.size(), [&](std::size_t i) { return tokens[i]; }, result, start_fen);
}

}  // namespace morvex::chess
