#pragma once
// Failures of the Chess.com client and of the download flows built on it.

#include <cstdint>
#include <string>

#include "database/chesscom/year_month.h"
#include "database/types/db_error.h"

namespace morvex::database {

struct ChessComError {
  // Variant order is the numbering.
  enum class Kind : std::uint8_t {
    PlayerNotFound, InvalidDateRange, Http, RateLimited, Network, Timeout, NoArchives, Json, Pgn,
    Database, Storage,
  };
  Kind kind = Kind::Network;
  std::string text;          // user name, Http message (the body), Network, Json, Pgn
  std::uint16_t status = 0;  // Http
  YearMonth start{};         // InvalidDateRange
  YearMonth end{};           // InvalidDateRange
  DbError database;      // Database
  StorageError storage;           // Storage

  static ChessComError player_not_found(std::string user);
  static ChessComError invalid_date_range(YearMonth start, YearMonth end);
  static ChessComError http(std::uint16_t status, std::string message);
  static ChessComError rate_limited();
  static ChessComError network(std::string text);
  static ChessComError timeout();
  static ChessComError no_archives();
  static ChessComError json(std::string text);
  static ChessComError pgn(std::string text);
  static ChessComError wrap(DbError e);
  static ChessComError wrap(StorageError e);

  std::string display() const;
  bool operator==(const ChessComError&) const = default;
};

}  // namespace morvex::database
