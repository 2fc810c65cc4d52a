#pragma once
// Blocking client of the Chess.com public data API: player check, the list of
// monthly archives and one month of games as PGN. Used by one thread at a time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/chesscom/chesscom_error.h"
#include "database/chesscom/http_transport.h"
#include "database/chesscom/year_month.h"

namespace morvex::database {

// The public API's address; a setting so that tests can point it at loopback.
inline constexpr std::string_view kChessComDefaultBaseUrl = "https://api.chess.com";
inline constexpr std::string_view kChessComUserAgent =
    "MorvexChessTool/1.0 (https://github.com/morvex-chess-tool/morvex-chess-tool)";

class ChessComClient {
 public:
  using Sleeper = std::function<void(std::chrono::seconds)>;

  // A client with the default address, user agent, 30 s limit, 3 retries and
  // the libcurl transport.
  explicit ChessComClient(std::string username);
  ChessComClient(std::string username, std::string base_url, std::unique_ptr<HttpTransport> transport,
                 Sleeper sleeper = {});

  // Success when the player exists; a 404 becomes PlayerNotFound.
  [[nodiscard]] std::expected<void, ChessComError> check_player() const;
  // The archive months, ascending; URLs that name no month are skipped.
  [[nodiscard]] std::expected<std::vector<YearMonth>, ChessComError> fetch_archives() const;
  // One month's games as PGN text, unchanged (may be empty).
  [[nodiscard]] std::expected<std::string, ChessComError> download_month(std::uint16_t year, std::uint8_t month) const;
  // GET with retries: 429 waits 5 s, network failures and time-outs 1, 2, 4 s;
  // at most max_retries + 1 requests.
  [[nodiscard]] std::expected<std::string, ChessComError> get_with_retry(const std::string& url) const;

  std::string username;
  std::string user_agent{kChessComUserAgent};
  std::uint64_t timeout_secs = 30;
  std::uint32_t max_retries = 3;
  std::optional<YearMonthRange> date_range;

 private:
  std::string player_url() const;

  std::string base_url_;
  std::unique_ptr<HttpTransport> transport_;
  Sleeper sleeper_;
};

// Percent-encodes a text as one URL path segment (unreserved bytes pass).
std::string percent_encode_segment(std::string_view text);
// The month an archive URL names (".../games/2024/03"), or nothing.
std::optional<YearMonth> parse_archive_month(std::string_view url);
// Months of the list within the range, in list order.
std::vector<YearMonth> filter_archives_by_range(const std::vector<YearMonth>& months, const YearMonthRange& range);

}  // namespace morvex::database
