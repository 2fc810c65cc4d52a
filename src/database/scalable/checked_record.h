#pragma once
// The small record files a store keeps beside its games to save work
// (known_games.h, stored_keys.h): little-endian 64-bit fields after an
// 8-byte magic, sealed by the XXH3-64 checksum of every byte before it. A
// record that does not read back whole is treated as absent.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "database/types/store_error.h"

namespace morvex::database {

void put_u64(std::string& bytes, std::uint64_t value);
std::uint64_t get_u64(std::string_view bytes, std::size_t at);

// Seals `bytes` (which begin with the magic) and replaces `path` with them.
[[nodiscard]] std::expected<void, StoreError> write_checked_record(const std::filesystem::path& path, std::string bytes);

// The bytes of `path` without their checksum, when they begin with `magic`,
// hold at least `header_bytes` and their checksum matches.
std::optional<std::string> read_checked_record(const std::filesystem::path& path, std::string_view magic,
                                               std::size_t header_bytes);

}  // namespace morvex::database
