/*
 * Builds the key-value store's errors and turns them into display text. Each factory sets the kind
 * and only the fields that kind uses, and display() later picks its fields by that kind, so the
 * two must agree. A storage error is carried whole inside a DbError and rendered by its own
 * display().
 */
#include "database/types/db_error.h"

#include "database/types/error_texts.h"

namespace morvex::database {

std::string StorageError::display() const {
  switch (kind) {
    case Kind::Store: return "Database error: " + text;
    case Kind::Serialization: return "Serialization error: " + text;
    // Reads game_id, not text, which the factory leaves empty for this kind.
    case Kind::GameNotFound: return game_not_found_text(game_id);
    case Kind::Transaction: return "Transaction failed: " + text;
    case Kind::Corruption: return "Data corruption detected: " + text;
  }
  return {};
}

namespace {
// Shared by the kinds whose only detail is one string; the prefix is added in display(), so
// callers pass the bare reason.
DbError with_text(DbError::Kind kind, std::string text) {
  DbError e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}
}  // namespace

DbError DbError::io(std::string os_text) { return with_text(Kind::Io, std::move(os_text)); }
DbError DbError::invalid_fen(std::string text) { return with_text(Kind::InvalidFen, std::move(text)); }
DbError DbError::corrupted(std::string text) { return with_text(Kind::Corrupted, std::move(text)); }
DbError DbError::invalid_path(std::string text) { return with_text(Kind::InvalidPath, std::move(text)); }
DbError DbError::database(std::string text) { return with_text(Kind::Database, std::move(text)); }

// Fills where and what instead of text, which stays empty.
DbError DbError::parse(std::string where, std::string what) {
  DbError e;
  e.kind = Kind::Parse;
  e.where = std::move(where);
  e.what = std::move(what);
  return e;
}

DbError DbError::wrap(StorageError inner) {
  DbError e;
  e.kind = Kind::Storage;
  e.storage = std::move(inner);
  return e;
}

DbError DbError::game_not_found(std::uint64_t id) {
  DbError e;
  e.kind = Kind::GameNotFound;
  e.game_id = id;
  return e;
}

std::string DbError::display() const {
  switch (kind) {
    case Kind::Io: return io_error_text(text);
    case Kind::Parse: return "Parse error at " + where + ": " + what;
    // Prefixes nest: a wrapped StorageError::store("disk full") reads "Storage error: Database
    // error: disk full".
    case Kind::Storage: return "Storage error: " + storage.display();
    case Kind::GameNotFound: return game_not_found_text(game_id);
    case Kind::InvalidFen: return "Invalid FEN: " + text;
    case Kind::Corrupted: return "Database corrupted: " + text;
    case Kind::InvalidPath: return "Invalid path: " + text;
    case Kind::Database: return "Database error: " + text;
  }
  // Reached only when kind holds a value outside the enum.
  return {};
}

}  // namespace morvex::database
