/*
 * Builds the error values of the Chess.com client and turns them into one line of text. A factory
 * sets the kind and just the fields that belong to it, and display() picks its fields by that same
 * kind, so the two must change together. Fields a kind does not use keep their defaults, which the
 * defaulted equality relies on, since it compares them as well.
 */
#include "database/chesscom/chesscom_error.h"

#include <cstdio>

namespace morvex::database {

std::string YearMonth::text() const {
  char buf[16];
  // The year is not padded, so year 987 gives "987/03" here but "0987/03" in sync_month_key. The
  // longest result, "65535/255", fits the buffer with its terminator.
  std::snprintf(buf, sizeof buf, "%u/%02u", static_cast<unsigned>(year), static_cast<unsigned>(month));
  return buf;
}

namespace {
ChessComError make(ChessComError::Kind kind, std::string text = {}) {
  ChessComError e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}
}  // namespace

ChessComError ChessComError::player_not_found(std::string user) { return make(Kind::PlayerNotFound, std::move(user)); }
ChessComError ChessComError::invalid_date_range(YearMonth start, YearMonth end) {
  auto e = make(Kind::InvalidDateRange);
  e.start = start;
  e.end = end;
  return e;
}
ChessComError ChessComError::http(std::uint16_t status, std::string message) {
  auto e = make(Kind::Http, std::move(message));
  e.status = status;
  return e;
}
ChessComError ChessComError::rate_limited() { return make(Kind::RateLimited); }
ChessComError ChessComError::network(std::string text) { return make(Kind::Network, std::move(text)); }
ChessComError ChessComError::timeout() { return make(Kind::Timeout); }
ChessComError ChessComError::no_archives() { return make(Kind::NoArchives); }
ChessComError ChessComError::json(std::string text) { return make(Kind::Json, std::move(text)); }
ChessComError ChessComError::pgn(std::string text) { return make(Kind::Pgn, std::move(text)); }
ChessComError ChessComError::wrap(DbError inner) {
  auto e = make(Kind::Database);
  e.database = std::move(inner);
  return e;
}
ChessComError ChessComError::wrap(StorageError inner) {
  auto e = make(Kind::Storage);
  e.storage = std::move(inner);
  return e;
}

std::string ChessComError::display() const {
  switch (kind) {
    case Kind::PlayerNotFound: return "Player not found: " + text;
    case Kind::InvalidDateRange:
      return "Invalid date range: start " + start.text() + " is after end " + end.text();
    // For a reply of status 400 or above, text is the body as received, so this line can be long
    // and can span several lines.
    case Kind::Http: return "HTTP error (" + std::to_string(status) + "): " + text;
    case Kind::RateLimited: return "Rate limited (429), retry after delay";
    case Kind::Network: return "Network error: " + text;
    case Kind::Timeout: return "Request timeout";
    case Kind::NoArchives: return "No archives found for the specified date range";
    case Kind::Json: return "JSON parse error: " + text;
    case Kind::Pgn: return "PGN parse error: " + text;
    case Kind::Database: return "Database error: " + database.display();
    case Kind::Storage: return "Storage error: " + storage.display();
  }
  // Reached just when kind holds a number outside the enumeration; each named kind returns above.
  return {};
}

}  // namespace morvex::database
