#pragma once
// The one error type of the columnar store. Display texts are user-facing.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

namespace morvex::database {

struct StoreError {
  // Variant order is the variant numbering.
  enum class Kind : std::uint8_t {
    Io, ParquetWrite, DuckDb, QueryTimeout, Validation, GameNotFound, CorruptedFile,
    ImportAborted, Migration, DirectoryNotFound, Cancelled, IndexCorrupted,
  };

  Kind kind = Kind::Io;
  std::string text;                 // Io (the OS error's text), ParquetWrite, DuckDb, Migration, IndexCorrupted
  std::string field;                // Validation
  std::string reason;               // Validation, CorruptedFile, ImportAborted
  std::filesystem::path path;       // CorruptedFile, DirectoryNotFound
  std::chrono::duration<double> timeout{};  // QueryTimeout
  std::uint64_t game_id = 0;        // GameNotFound
  std::uint32_t batch_number = 0;   // ImportAborted
  std::uint64_t games_written = 0;  // ImportAborted

  static StoreError io(std::string os_error_text);
  static StoreError io(const std::error_code& ec);
  static StoreError parquet_write(std::string text);
  static StoreError duckdb(std::string text);
  static StoreError query_timeout(std::chrono::duration<double> after);
  static StoreError validation(std::string field, std::string reason);
  static StoreError game_not_found(std::uint64_t id);
  static StoreError corrupted_file(std::filesystem::path path, std::string reason);
  static StoreError import_aborted(std::uint32_t batch_number, std::uint64_t games_written, std::string reason);
  static StoreError migration(std::string text);
  static StoreError directory_not_found(std::filesystem::path path);
  static StoreError cancelled();
  static StoreError index_corrupted(std::string text);

  // The user-facing text ("Validation error: field 'white' - ...").
  std::string display() const;
  // Variant name with payload, for diagnostics.
  std::string debug() const;

  bool operator==(const StoreError&) const = default;
};

}  // namespace morvex::database
