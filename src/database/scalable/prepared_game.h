#pragma once
// A game as an import hands it to the batch writer: the row and its
// positions in a compact form (24 bytes a position; the move texts are read
// from the game's moves text), made on the import's parsing threads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/types/store_row.h"
#include "database/types/position_row.h"
#include "database/types/store_error.h"

namespace morvex::database {

// A position's move text is stored with a 16-bit length, and its ply with a
// 16-bit move number (0..65535).
inline constexpr std::size_t kMaxMoveTextLength = 0xFFFF;
inline constexpr std::size_t kMaxPositionsPerGame = 0x10000;

// One position of a prepared game. Its game id and result are the game's;
// its next move is the text at `move_offset`, `move_length` in the game's
// move texts (empty for the final position).
struct PositionKey {
  std::uint64_t position_hash = 0;
  std::uint64_t pawn_structure_hash = 0;
  std::uint32_t move_offset = 0;
  std::uint16_t move_length = 0;
  std::uint16_t move_number = 0;
};

// A game ready for the writer.
struct PreparedGame {
  GameRow row;
  std::vector<PositionKey> positions;
  // The texts the positions' moves point into when they are not the row's
  // moves text, and the positions' result when it is not the row's.
  std::optional<std::string> move_texts;
  std::optional<std::string> result;

  std::string_view move_text(const PositionKey& key) const {
    return std::string_view(move_texts ? *move_texts : row.moves).substr(key.move_offset, key.move_length);
  }
  const std::string& result_text() const { return result ? *result : row.result; }
};

// A prepared game from its row and the hash pairs of the positions its main
// line (the moves text, SAN separated by single spaces) reaches: one row per
// pair, at most 65,536.
PreparedGame prepare_game(GameRow row, std::span<const std::pair<std::uint64_t, std::uint64_t>> hashes);
// A prepared game from position rows of any texts; every row must hold one
// result. Fails on a move text longer than 65,535 bytes.
[[nodiscard]] std::expected<PreparedGame, StoreError> prepare_game(GameRow row, std::span<const PositionRow> positions);

// The memory a prepared game holds, roughly: what a batch counts against
// the writer's budget.
std::uint64_t memory_of(const PreparedGame& game);

}  // namespace morvex::database
