#pragma once
// The tree "chesscom_sync" of a key-value database: one record per Chess.com
// user and month whose games were downloaded.
//   key    "{user}/{yyyy}/{mm}"
//   value  u64 little-endian length, the UTC time of recording as RFC 3339
//          text, then u64 little-endian: the games saved for the month
// Only the presence of a key counts; the value is never read back.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "database/chesscom/year_month.h"
#include "database/kv/game_store.h"

namespace morvex::database::kv {

std::string sync_key(const std::string& user, std::uint16_t year, std::uint8_t month);

// The months of the list whose key is absent, in list order, and the current
// month whether recorded or not (its games still grow).
[[nodiscard]] std::expected<std::vector<YearMonth>, StorageError> months_needing_sync(
    const std::vector<YearMonth>& months, const GameStore& store, const std::string& user, YearMonth current_month);

[[nodiscard]] std::expected<void, StorageError> mark_month_synced(
    GameStore& store, const std::string& user, std::uint16_t year, std::uint8_t month, std::uint64_t games_saved,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace morvex::database::kv
