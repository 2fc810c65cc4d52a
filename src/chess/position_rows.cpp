#include "chess/position_rows.h"

#include "chess/san.h"
#include "game/game_record.h"

namespace morvex::chess {

namespace {

// Calls `on_token` for each white-space separated piece of `text`.
template <typename OnToken>
void for_each_token(std::string_view text, OnToken&& on_token) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t blank = whitespace_length(text.substr(i)); blank != 0) {
      i += blank;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && whitespace_length(text.substr(i)) == 0) ++i;
    on_token(text.substr(start, i - start));
  }
}

PositionHashPair hash_pair(const ZobristKeys& keys, const Position& position) {
  return {zobrist_hash(keys, position), pawn_structure_hash(keys, position)};
}

// Shared replay: `san_at(i)` gives the SAN at place i, `count` their number.
template <typename SanAt>
std::vector<PositionRow> derive_rows(const ZobristKeys& keys, std::uint64_t game_id, std::size_t count, SanAt&& san_at,
                                     std::string_view result, std::optional<std::string_view> start_fen) {
  std::vector<PositionRow> rows;
  rows.reserve(count + 1);
  Position position = replay_start(start_fen);
  auto emit = [&](std::size_t ply) {
    PositionRow& row = rows.emplace_back();
    row.game_id = game_id;
    row.move_number = static_cast<std::uint16_t>(ply);
    row.position_hash = zobrist_hash(keys, position);
    row.pawn_structure_hash = pawn_structure_hash(keys, position);
    if (ply < count) row.next_move = san_at(ply);
    row.game_result = result;
  };
  emit(0);
  for (std::size_t i = 0; i < count; ++i) {
    const auto move = parse_san(position, san_at(i));
    if (!move) break;
    position = position.apply_move(*move);
    emit(i + 1);
  }
  return rows;
}

}  // namespace

std::size_t whitespace_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
  if (b0 < 0xc2 || text.size() < 2) return 0;
  const auto b1 = static_cast<unsigned char>(text[1]);
  if (b0 == 0xc2) return (b1 == 0x85 || b1 == 0xa0) ? 2 : 0;  // NEL, NBSP
  if (text.size() < 3) return 0;
  const auto b2 = static_cast<unsigned char>(text[2]);
  if (b0 == 0xe1) return (b1 == 0x9a && b2 == 0x80) ? 3 : 0;  // U+1680
  if (b0 == 0xe3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
  if (b0 != 0xe2) return 0;
  if (b1 == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    return ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf) ? 3 : 0;
  }
  return (b1 == 0x81 && b2 == 0x9f) ? 3 : 0;  // U+205F
}

std::vector<std::string_view> split_move_text(std::string_view text) {
  std::vector<std::string_view> tokens;
  for_each_token(text, [&](std::string_view token) { tokens.push_back(token); });
  return tokens;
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
  pairs.push_back(hash_pair(keys, position));
  for (const std::string& san : sans) {
    const auto move = parse_san(position, san);
    if (!move) break;
    position = position.apply_move(*move);
    pairs.push_back(hash_pair(keys, position));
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
  return derive_rows(
      keys, game_id, sans.size(), [&](std::size_t i) -> std::string_view { return sans[i]; }, result, start_fen);
}

std::vector<PositionRow> derive_position_rows(const ZobristKeys& keys, std::uint64_t game_id,
                                              std::string_view moves_text, std::string_view result,
                                              std::optional<std::string_view> start_fen) {
  // Views into the caller's text: no string per move is built.
  std::vector<std::string_view> tokens;
  tokens.reserve(moves_text.size() / 4 + 1);
  for_each_token(moves_text, [&](std::string_view token) { tokens.push_back(token); });
  return derive_rows(
      keys, game_id, tokens.size(), [&](std::size_t i) { return tokens[i]; }, result, start_fen);
}

}  // namespace morvex::chess
