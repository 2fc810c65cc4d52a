/*
 * Sorts DuckDB failures by case-sensitive search in their message text, because a StoreError of
 * kind DuckDb is judged by its text alone.
 */
#include "database/scalable/engine_failure.h"

namespace morvex::database {

bool is_fatal_duck_message(std::string_view message) {
  return message.find("FATAL Error") != std::string_view::npos ||
         message.find("INTERNAL Error") != std::string_view::npos ||
         message.find("database has been invalidated") != std::string_view::npos;
}

bool is_fatal_duck_error(const duckdb::DuckError& error) {
  // The text test also catches the later "has been invalidated" errors, whatever type they carry.
  return error.type == DUCKDB_ERROR_FATAL || error.type == DUCKDB_ERROR_INTERNAL || is_fatal_duck_message(error.message);
}

bool invalidates_engine(const StoreError& error) {
  // IndexCorrupted counts whatever its text says; other kinds than DuckDb never do.
  if (error.kind == StoreError::Kind::IndexCorrupted) return true;
  return error.kind == StoreError::Kind::DuckDb && is_fatal_duck_message(error.text);
}

bool is_lock_conflict_message(std::string_view message) {
  return message.find("Could not set lock") != std::string_view::npos ||
         message.find("Conflicting lock") != std::string_view::npos;
}

}  // namespace morvex::database
