#pragma once
// Errors of the key-value game store. The review file of a columnar store
// reports through DbError too (its Io and Database kinds), so both live in
// the dependency-free types area.
//
// StorageError is the storage layer's (the key-value store, record encoding,
// format and migration keys) and every position-index operation's; DbError
// is the error of the database operations and imports. The display text of
// a wrapping variant holds the wrapped one's: "Storage error: Data corruption
// detected: Invalid version format".

#include <cstdint>
#include <string>
#include <system_error>

namespace morvex::database {

// Variant order is the numbering.
struct StorageError {
  enum class Kind : std::uint8_t { Store, Serialization, GameNotFound, Transaction, Corruption };
  Kind kind = Kind::Store;
  std::string text;
  std::uint64_t game_id = 0;  // GameNotFound

  static StorageError store(std::string text) { return {Kind::Store, std::move(text), 0}; }
  static StorageError serialization(std::string text) { return {Kind::Serialization, std::move(text), 0}; }
  static StorageError game_not_found(std::uint64_t id) { return {Kind::GameNotFound, {}, id}; }
  static StorageError transaction(std::string text) { return {Kind::Transaction, std::move(text), 0}; }
  static StorageError corruption(std::string text) { return {Kind::Corruption, std::move(text), 0}; }

  std::string display() const;
  bool operator==(const StorageError&) const = default;
};

// Variant order is the numbering.
struct DbError {
  enum class Kind : std::uint8_t { Io, Parse, Storage, GameNotFound, InvalidFen, Corrupted, InvalidPath, Database };
  Kind kind = Kind::Io;
  std::string text;   // Io (the OS text), InvalidFen, Corrupted, InvalidPath, Database
  std::string where;  // Parse
  std::string what;   // Parse
  StorageError storage;       // Storage
  std::uint64_t game_id = 0;  // GameNotFound

  static DbError io(std::string os_text);
  static DbError io(const std::error_code& ec) { return io(ec.message()); }
  static DbError parse(std::string where, std::string what);
  static DbError wrap(StorageError e);
  static DbError game_not_found(std::uint64_t id);
  static DbError invalid_fen(std::string text);
  static DbError corrupted(std::string text);
  static DbError invalid_path(std::string text);
  static DbError database(std::string text);

  std::string display() const;
  bool operator==(const DbError&) const = default;
};

}  // namespace morvex::database
