/*
 * Turns a game's moves into position rows by replaying them on a board with a hasher carried
 * alongside. The two public overloads adapt their input, strings or one text, to an index-to-SAN
 * callback and share a single template. Board and hasher must step together, because each row
 * takes its hashes from that pair.
 */
#include "database/types/position_row.h"

#include "chess/position.h"
#include "chess/position_hashes.h"
#include "chess/san.h"
#include "util/unicode.h"

namespace morvex::database {

namespace {

using chess::Position;
using chess::PositionHasher;
using chess::ZobristKeys;

constexpr std::size_t kMaxPly = 0xffff;

// Shared replay: `san_at(i)` gives the SAN at place i, `count` their number.
template <typename SanAt>
std::vector<PositionRow> derive_rows(const ZobristKeys& keys, std::uint64_t game_id, std::size_t count, SanAt&& san_at,
                                     std::string_view result, std::optional<std::string_view> start_fen) {
  std::vector<PositionRow> rows;
  rows.reserve(count + 1);
  Position position = chess::replay_start(start_fen);
  PositionHasher hash(keys, position);
  // Records the current board as the row for `ply`, so board and hasher must already stand there.
  // With three moves, row 0 carries the first SAN and row 3 none, as ply equals count. The SAN is
  // stored before it is resolved, which is how a failing move still shows in the last row.
  auto emit = [&](std::size_t ply) {
    PositionRow& row = rows.emplace_back();
    row.game_id = game_id;
    row.move_number = static_cast<std::uint16_t>(ply);
    row.position_hash = hash.position_hash(position);
    row.pawn_structure_hash = hash.pawn_hash();
    if (ply < count) row.next_move = san_at(ply);
    row.game_result = result;
  };
  emit(0);
  // `move_number` is 16 bits wide: a replay ends at ply 65535 rather than
  // numbering later positions wrongly.
  const std::size_t last = count < kMaxPly ? count : kMaxPly;
  for (std::size_t i = 0; i < last; ++i) {
    const auto move = chess::parse_san(position, san_at(i));
    if (!move) break;
    const Position next = position.apply_move(*move);
    // The hasher needs both the old and the new board, so this runs before `position` is
    // overwritten.
    hash.advance(position, next);
    position = next;
    emit(i + 1);
  }
  return rows;
}

}  // namespace

std::vector<PositionRow> derive_position_rows(const ZobristKeys& keys, std::uint64_t game_id,
                                              std::span<const std::string> sans, std::string_view result,
                                              std::optional<std::string_view> start_fen) {
  // The spelled-out return type matters: without it the lambda would deduce std::string and copy
  // the SAN on each call.
  return derive_rows(
      keys, game_id, sans.size(), [&](std::size_t i) -> std::string_view { return sans[i]; }, result, start_fen);
}

std::vector<PositionRow> derive_position_rows(const ZobristKeys& keys, std::uint64_t game_id,
                                              std::string_view moves_text, std::string_view result,
                                              std::optional<std::string_view> start_fen) {
  // Views into the caller's text: no string per move is built.
  const std::vector<std::string_view> tokens = util::split_white_space(moves_text);
  return derive_rows(
      keys, game_id, tokens.size(), [&](std::size_t i) { return tokens[i]; }, result, start_fen);
}

}  // namespace morvex::database
