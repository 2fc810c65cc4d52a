#pragma once
// The display texts that the stores' error types share. The columnar store
// (`StoreError`) and the key-value store (`DbError`, `StorageError`) keep
// their own types, since each store's callers and wrappers name them, but a
// failure that means the same in each reads the same: one place forms it.

#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::database {

// An operating-system I/O error: "I/O error: " + the system's own text.
std::string io_error_text(std::string_view os_text);
// A game id that no stored game has: "Game not found: " + the id in decimal.
std::string game_not_found_text(std::uint64_t game_id);

}  // namespace morvex::database
