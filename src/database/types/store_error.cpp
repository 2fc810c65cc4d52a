/*
 * Builds the columnar store's errors and renders them as text. A factory starts from a default
 * value tagged with its kind and fills only the fields that kind uses, so two errors built alike
 * compare equal. display() and debug() switch on the kind and read just those fields; a new kind
 * therefore needs a case in both.
 */
#include "database/types/store_error.h"

#include "database/types/error_texts.h"

#include <cmath>
#include <cstdio>

namespace morvex::database {
namespace {

// Short duration text with its unit: "30s", "1.5s", "250ms", "12µs", "0ns".
std::string short_duration(std::chrono::duration<double> d) {
  double seconds = d.count();
  auto trimmed = [](double value, const char* unit) {
    char buf[64];
    // %.9g keeps up to nine significant digits and drops trailing zeros, so 30.0 prints as "30s"
    // and 1.5 as "1.5s". Sign, point, exponent and unit fit well within the buffer.
    std::snprintf(buf, sizeof buf, "%.9g%s", value, unit);
    return std::string(buf);
  };
  // The unit is picked by absolute value, so a negative duration keeps its sign and gets the same
  // unit as a positive one. For 0.25 s the first test fails and the second holds, giving "250ms";
  // zero fails all three and ends as "0ns".
  double magnitude = std::fabs(seconds);
  if (magnitude >= 1.0) return trimmed(seconds, "s");
  if (magnitude >= 1e-3) return trimmed(seconds * 1e3, "ms");
  if (magnitude >= 1e-6) return trimmed(seconds * 1e6, "µs");
  return trimmed(seconds * 1e9, "ns");
}

// Leaves the other fields at the defaults set in the struct, so a factory only has to fill its own
// payload.
StoreError make(StoreError::Kind kind) {
  StoreError e;
  e.kind = kind;
  return e;
}

}  // namespace

StoreError StoreError::io(std::string os_error_text) {
  auto e = make(Kind::Io);
  e.text = std::move(os_error_text);
  return e;
}
// Keeps the message alone: the code's number and category are dropped, so two codes with the same
// message give equal errors.
StoreError StoreError::io(const std::error_code& ec) { return io(ec.message()); }
StoreError StoreError::parquet_write(std::string text) {
  auto e = make(Kind::ParquetWrite);
  e.text = std::move(text);
  return e;
}
StoreError StoreError::duckdb(std::string text) {
  auto e = make(Kind::DuckDb);
  e.text = std::move(text);
  return e;
}
// The duration stays a number here and becomes text only when display() or debug() is called, so
// callers can still compute with `timeout`.
StoreError StoreError::query_timeout(std::chrono::duration<double> after) {
  auto e = make(Kind::QueryTimeout);
  e.timeout = after;
  return e;
}
StoreError StoreError::validation(std::string field, std::string reason) {
  auto e = make(Kind::Validation);
  e.field = std::move(field);
  e.reason = std::move(reason);
  return e;
}
StoreError StoreError::game_not_found(std::uint64_t id) {
  auto e = make(Kind::GameNotFound);
  e.game_id = id;
  return e;
}
StoreError StoreError::corrupted_file(std::filesystem::path path, std::string reason) {
  auto e = make(Kind::CorruptedFile);
  e.path = std::move(path);
  e.reason = std::move(reason);
  return e;
}
// `games_written` is carried for callers and for debug(); the display text names only the batch
// and the reason.
StoreError StoreError::import_aborted(std::uint32_t batch_number, std::uint64_t games_written, std::string reason) {
  auto e = make(Kind::ImportAborted);
  e.batch_number = batch_number;
  e.games_written = games_written;
  e.reason = std::move(reason);
  return e;
}
StoreError StoreError::migration(std::string text) {
  auto e = make(Kind::Migration);
  e.text = std::move(text);
  return e;
}
StoreError StoreError::directory_not_found(std::filesystem::path path) {
  auto e = make(Kind::DirectoryNotFound);
  e.path = std::move(path);
  return e;
}
StoreError StoreError::cancelled() { return make(Kind::Cancelled); }
StoreError StoreError::index_corrupted(std::string text) {
  auto e = make(Kind::IndexCorrupted);
  e.text = std::move(text);
  return e;
}

// The switch has no default label, so a new kind left out of it can draw a compiler warning. The
// empty return after it is reached only when `kind` holds a value outside the enumeration.
std::string StoreError::display() const {
  switch (kind) {
    case Kind::Io: return io_error_text(text);
    case Kind::ParquetWrite: return "Parquet write error: " + text;
    case Kind::DuckDb: return "DuckDB query error: " + text;
    case Kind::QueryTimeout: return "Query timeout after " + short_duration(timeout);
    case Kind::Validation: return "Validation error: field '" + field + "' - " + reason;
    case Kind::GameNotFound: return game_not_found_text(game_id);
    case Kind::CorruptedFile: return "Corrupted file: " + path.string() + " - " + reason;
    case Kind::ImportAborted: return "Import aborted at batch " + std::to_string(batch_number) + ": " + reason;
    case Kind::Migration: return "Migration error: " + text;
    case Kind::DirectoryNotFound: return "Database directory not found: " + path.string();
    case Kind::Cancelled: return "Operation cancelled by user";
    case Kind::IndexCorrupted: return "Index corrupted: " + text;
  }
  return {};
}

// Kinds with one payload print it in parentheses, those with several print named fields in braces,
// and Cancelled prints its bare name. Durations go through the same helper as in display(), so
// both texts show the same figure.
std::string StoreError::debug() const {
  // Puts the text between double quotes exactly as it stands, without escaping anything inside it.
  auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
  switch (kind) {
    case Kind::Io: return "Io(" + quoted(text) + ")";
    case Kind::ParquetWrite: return "ParquetWrite(" + quoted(text) + ")";
    case Kind::DuckDb: return "DuckDb(" + quoted(text) + ")";
    case Kind::QueryTimeout: return "QueryTimeout(" + short_duration(timeout) + ")";
    case Kind::Validation: return "Validation { field: " + quoted(field) + ", reason: " + quoted(reason) + " }";
    case Kind::GameNotFound: return "GameNotFound(" + std::to_string(game_id) + ")";
    case Kind::CorruptedFile:
      return "CorruptedFile { path: " + quoted(path.string()) + ", reason: " + quoted(reason) + " }";
    case Kind::ImportAborted:
      return "ImportAborted { batch_number: " + std::to_string(batch_number) +
             ", games_written: " + std::to_string(games_written) + ", reason: " + quoted(reason) + " }";
    case Kind::Migration: return "Migration(" + quoted(text) + ")";
    case Kind::DirectoryNotFound: return "DirectoryNotFound(" + quoted(path.string()) + ")";
    case Kind::Cancelled: return "Cancelled";
    case Kind::IndexCorrupted: return "IndexCorrupted(" + quoted(text) + ")";
  }
  return {};
}

}  // namespace morvex::database
