#pragma once
// The last check on a row before the columnar store appends it.

#include <cstddef>
#include <expected>

#include "database/types/store_row.h"
#include "database/types/store_error.h"

namespace morvex::database {

inline constexpr std::size_t kMaxPlayerNameBytes = 200;
inline constexpr std::size_t kMaxMovesBytes = 10000;

// Checks, in this order, the id (not 0), the White and Black names (not
// empty, at most 200 bytes), the result (exactly "1-0", "0-1", "1/2-1/2" or
// "*") and the moves text (at most 10000 bytes). Errors:
// StoreError::validation with the field and reason of the first failure.
[[nodiscard]] std::expected<void, StoreError> validate_game_row(const GameRow& row);

}  // namespace morvex::database
