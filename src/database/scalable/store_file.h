#pragma once
// Crash-safe replacement of the store's small JSON files.
//
// metadata.json and summary.json are written under a temporary name beside
// the final one, flushed to disk and then renamed over it (util's atomic
// file replacement), so a crash or a full disk mid-write leaves the old file
// whole instead of a cut-short file that would block every later open.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "database/types/store_error.h"

namespace morvex::database {

// Writes `bytes` to `path` through a temporary file; Io on failure, with the
// temporary file removed and the old file untouched.
[[nodiscard]] std::expected<void, StoreError> write_store_file(const std::filesystem::path& path, std::string_view bytes);

// The whole file as text; Io when it cannot be read or is not UTF-8.
[[nodiscard]] std::expected<std::string, StoreError> read_store_text_file(const std::filesystem::path& path);

}  // namespace morvex::database
