/*
 * Seals a record by appending its hash as eight trailing bytes; reading recomputes it and gives
 * nullopt for an unreadable, short, mislabelled or altered file.
 */
#include "database/scalable/checked_record.h"

#include <xxhash.h>

#include "util/atomic_file.h"

namespace morvex::database {

void put_u64(std::string& bytes, std::uint64_t value) {
  // Lowest byte first on every host: 0x0102 becomes 02 01, then six zero bytes.
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get_u64(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    // Without the unsigned char step, a signed 0xFF would widen to all ones and spoil the higher
    // bytes.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

std::expected<void, StoreError> write_checked_record(const std::filesystem::path& path, std::string bytes) {
  // The argument is hashed before put_u64 grows the string, so the hash covers the body alone.
  put_u64(bytes, XXH3_64bits(bytes.data(), bytes.size()));
  if (auto written = util::write_file_atomically(path, bytes); !written) {
    return std::unexpected(StoreError::io(written.error().to_string()));
  }
  return {};
}

std::optional<std::string> read_checked_record(const std::filesystem::path& path, std::string_view magic,
                                               std::size_t header_bytes) {
  auto read = util::read_whole_file(path);
  if (!read) return std::nullopt;
  std::string& bytes = *read;
  // Guarantees eight trailing bytes, so the subtraction below cannot wrap.
  if (bytes.size() < header_bytes + 8 || !std::string_view(bytes).starts_with(magic)) return std::nullopt;
  const std::size_t body = bytes.size() - 8;
  if (get_u64(bytes, body) != XXH3_64bits(bytes.data(), body)) return std::nullopt;
  bytes.resize(body);
  return std::move(bytes);
}

}  // namespace morvex::database
