/*
 * Adapts util's whole-file helpers to the store's error type: a failed write or read comes back as
 * StoreError::io with the helper's own text, and a read also refuses bytes that are not valid
 * UTF-8.
 */
#include "database/scalable/store_file.h"

#include "database/duckdb/sql_text.h"
#include "util/atomic_file.h"

namespace morvex::database {

std::expected<void, StoreError> write_store_file(const std::filesystem::path& path, std::string_view bytes) {
  auto written = util::write_file_atomically(path, bytes);
  if (!written) return std::unexpected(StoreError::io(written.error().to_string()));
  return {};
}

std::expected<std::string, StoreError> read_store_text_file(const std::filesystem::path& path) {
  auto text = util::read_whole_file(path);
  if (!text) return std::unexpected(StoreError::io(text.error().to_string()));
  if (!duckdb::is_valid_utf8(*text)) return std::unexpected(StoreError::io("stream did not contain valid UTF-8"));
  return std::move(*text);
}

}  // namespace morvex::database
