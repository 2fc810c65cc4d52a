/*
 * Turns a game row and its positions into the compact form the batch writer takes, and estimates
 * the memory that form holds. Both overloads move the row into the result first and then make one
 * key per position, whose offset and length point into a move text buffer. The hash overload
 * points into the row's own moves text and cannot fail. The position row overload builds a
 * separate buffer and checks lengths and results on the way.
 */
#include "database/scalable/prepared_game.h"

#include <algorithm>
#include <limits>

namespace morvex::database {
namespace {

// Counts capacity, not size, because the budget is about memory held rather than characters used.
std::uint64_t text_bytes(const GameRow& row) {
  std::uint64_t bytes = row.white.capacity() + row.black.capacity() + row.result.capacity() + row.moves.capacity();
  for (const auto* text : {&row.date, &row.event, &row.site, &row.round, &row.eco, &row.comments, &row.nags,
                           &row.variations, &row.opening_tags}) {
    if (*text) bytes += (*text)->capacity();
  }
  return bytes;
}

}  // namespace

// The keys start zeroed, so a position past the last token keeps length 0 and reads as an empty
// move. For "e4 e5" and three pairs the keys get offset 0 length 2, offset 3 length 2, then
// nothing. Pairs beyond the limit are dropped, which keeps the move number within 16 bits.
PreparedGame prepare_game(GameRow row, std::span<const std::pair<std::uint64_t, std::uint64_t>> hashes) {
  PreparedGame game;
  game.row = std::move(row);
  const std::string_view moves = game.row.moves;
  const std::size_t count = std::min<std::size_t>(hashes.size(), kMaxPositionsPerGame);
  game.positions.resize(count);
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    PositionKey& key = game.positions[i];
    key.position_hash = hashes[i].first;
    key.pawn_structure_hash = hashes[i].second;
    key.move_number = static_cast<std::uint16_t>(i);
    // The next token of the moves text, if any.
    if (at < moves.size()) {
      std::size_t end = moves.find(' ', at);
      if (end == std::string_view::npos) end = moves.size();
      key.move_offset = static_cast<std::uint32_t>(at);
      key.move_length = static_cast<std::uint16_t>(std::min<std::size_t>(end - at, kMaxMoveTextLength));
      // Steps over the space. After the last token this lies past the end of the text, and the
      // test above then stops further reads.
      at = end + 1;
    }
  }
  return game;
}

std::expected<PreparedGame, StoreError> prepare_game(GameRow row, std::span<const PositionRow> positions) {
  PreparedGame game;
  game.row = std::move(row);
  std::string texts;
  game.positions.reserve(positions.size());
  for (const PositionRow& position : positions) {
    if (position.next_move.size() > kMaxMoveTextLength) {
      return std::unexpected(StoreError::parquet_write("a move text of " + std::to_string(position.next_move.size()) +
                                                       " bytes is too long to store"));
    }
    // Written as a subtraction so that the test itself cannot overflow; the offset of each text
    // must fit in 32 bits.
    if (texts.size() > std::numeric_limits<std::uint32_t>::max() - position.next_move.size()) {
      return std::unexpected(StoreError::parquet_write("the move texts of one game are too long to store"));
    }
    // result_text() gives the row's result until another one is stored here. Once one is stored, a
    // position with a different result fails the call.
    if (position.game_result != game.result_text()) {
      if (game.result) {
        return std::unexpected(StoreError::parquet_write("the positions of one game hold different results"));
      }
      game.result = position.game_result;
    }
    // The offset is taken before the text is appended. Texts follow each other without a
    // separator, so "e4" and "e5" get offsets 0 and 2.
    game.positions.push_back(PositionKey{position.position_hash, position.pawn_structure_hash,
                                         static_cast<std::uint32_t>(texts.size()),
                                         static_cast<std::uint16_t>(position.next_move.size()),
                                         position.move_number});
    texts += position.next_move;
  }
  game.move_texts = std::move(texts);
  return game;
}

std::uint64_t memory_of(const PreparedGame& game) {
  std::uint64_t bytes = sizeof(PreparedGame) + text_bytes(game.row) + game.positions.capacity() * sizeof(PositionKey);
  if (game.move_texts) bytes += game.move_texts->capacity();
  if (game.result) bytes += game.result->capacity();
  return bytes;
}

}  // namespace morvex::database
