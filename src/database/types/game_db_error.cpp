/*
 * Renders two error types as text and builds two kinds of the outer one. GameDbError holds a
 * DbError in its storage field and, for the Storage kind, puts its own prefix before that error's
 * display().
 */
#include "database/types/game_db_error.h"

namespace morvex::database {

std::string DbError::display() const {
  switch (kind) {
    case Kind::Database: return "Database error: " + text;
    case Kind::Serialization: return "Serialization error: " + text;
    case Kind::GameNotFound: return "Game not found: " + std::to_string(game_id);
    case Kind::TransactionFailed: return "Transaction failed: " + text;
    case Kind::CorruptedData: return "Data corruption detected: " + text;
  }
  return {};
}

// Takes the system's text without a prefix, since display() adds "I/O error: " itself.
GameDbError GameDbError::io(std::string os_text) {
  GameDbError e;
  e.kind = Kind::Io;
  e.text = std::move(os_text);
  return e;
}

GameDbError GameDbError::database(std::string text) {
  GameDbError e;
  e.kind = Kind::Database;
  e.text = std::move(text);
  return e;
}

std::string GameDbError::display() const {
  switch (kind) {
    case Kind::Io: return "I/O error: " + text;
    case Kind::Parse: return "Parse error at " + where + ": " + what;
    // A CorruptedData error with text "bad key" comes out as "Storage error: Data corruption
    // detected: bad key".
    case Kind::Storage: return "Storage error: " + storage.display();
    case Kind::GameNotFound: return "Game not found: " + std::to_string(game_id);
    case Kind::InvalidFen: return "Invalid FEN: " + text;
    case Kind::DatabaseCorrupted: return "Database corrupted: " + text;
    case Kind::InvalidPath: return "Invalid path: " + text;
    case Kind::Database: return "Database error: " + text;
  }
  return {};
}

}  // namespace morvex::database
