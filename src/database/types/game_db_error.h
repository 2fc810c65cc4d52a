#pragma once
// Errors of the key-value game store. The review file of a columnar store
// reports through GameDbError too (its Io and Database kinds), so both live in
// the dependency-free types area.

#include <cstdint>
#include <string>
#include <system_error>

namespace morvex::database {

// Storage-layer error; variant order is the numbering.
struct DbError {
  enum class Kind : std::uint8_t { Database, Serialization, GameNotFound, TransactionFailed, CorruptedData };
  Kind kind = Kind::Database;
  std::string text;
  std::uint64_t game_id = 0;  // GameNotFound

  std::string display() const;
  bool operator==(const DbError&) const = default;
};

// Top-level error of the key-value game store; variant order is the numbering.
struct GameDbError {
  enum class Kind : std::uint8_t {
    Io, Parse, Storage, GameNotFound, InvalidFen, DatabaseCorrupted, InvalidPath, Database,
  };
  Kind kind = Kind::Io;
  std::string text;   // Io (the OS text), InvalidFen, DatabaseCorrupted, InvalidPath, Database
  std::string where;  // Parse
  std::string what;   // Parse
  DbError storage;    // Storage
  std::uint64_t game_id = 0;  // GameNotFound

  static GameDbError io(std::string os_text);
  static GameDbError io(const std::error_code& ec) { return io(ec.message()); }
  static GameDbError database(std::string text);

  std::string display() const;
  bool operator==(const GameDbError&) const = default;
};

}  // namespace morvex::database
