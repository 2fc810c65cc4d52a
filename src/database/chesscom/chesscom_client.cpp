/*
 * Fetches a player's game archives from the Chess.com public API through a replaceable HTTP
 * transport. Each request is built on the player's URL and passes through one retry loop, which
 * returns the body on status 200 and otherwise an error. Archive listings are parsed from JSON
 * into months, which a caller can narrow to a range and then download one at a time as PGN text.
 * Waiting goes through a replaceable sleeper, so the retry delays need not take real time.
 */
#include "database/chesscom/chesscom_client.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <thread>

#include "json/parser.h"

namespace morvex::database {
namespace {

void real_sleep(std::chrono::seconds d) { std::this_thread::sleep_for(d); }

// Unsigned decimal with one optional leading '+', digits only, within Max.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the 64-bit value cannot wrap however long the text is. For an
    // 8-bit type "25" passes, and a further 6 makes 256, which is refused.
    if (value > std::numeric_limits<T>::max()) return std::nullopt;
  }
  return static_cast<T>(value);
}

}  // namespace

std::string percent_encode_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are taken as unsigned so that those above 127 give valid indices into kHex. A space
  // (0x20) becomes "%20", and UTF-8 text is encoded byte by byte.
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::optional<YearMonth> parse_archive_month(std::string_view url) {
  // Split at '/' from the end into at most three pieces: month, year, rest.
  auto last = url.rfind('/');
  if (last == std::string_view::npos) return std::nullopt;
  // For "games/2024/03" this is "03" and the year text is "2024". A trailing slash leaves the
  // month empty, which fails to parse.
  std::string_view month_text = url.substr(last + 1);
  std::string_view head = url.substr(0, last);
  auto prev = head.rfind('/');
  std::string_view year_text = prev == std::string_view::npos ? head : head.substr(prev + 1);
  auto month = parse_unsigned<std::uint8_t>(month_text);
  auto year = parse_unsigned<std::uint16_t>(year_text);
  if (!month || !year) return std::nullopt;
  return YearMonth::make(*year, *month);
}

std::vector<YearMonth> filter_archives_by_range(const std::vector<YearMonth>& months, const YearMonthRange& range) {
  std::vector<YearMonth> kept;
  for (const auto& m : months) {
    if (range.contains(m)) kept.push_back(m);
  }
  return kept;
}

ChessComClient::ChessComClient(std::string user)
    : ChessComClient(std::move(user), std::string(kChessComDefaultBaseUrl),
                     std::make_unique<CurlHttpTransport>()) {}

ChessComClient::ChessComClient(std::string user, std::string base_url, std::unique_ptr<HttpTransport> transport,
                               Sleeper sleeper)
    : username(std::move(user)),
      base_url_(std::move(base_url)),
      transport_(std::move(transport)),
      sleeper_(sleeper ? std::move(sleeper) : Sleeper(real_sleep)) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

// The constructor has stripped trailing slashes from base_url_, so the parts join with a single
// one. Encoding keeps a slash in the name from adding a path segment.
std::string ChessComClient::player_url() const {
  return base_url_ + "/pub/player/" + percent_encode_segment(username);
}

// Makes at most max_retries + 1 requests, so 0 means a single try. Rate limiting, network errors
// and timeouts are retried; other failures return at once, and the last attempt returns without
// sleeping.
std::expected<std::string, ChessComError> ChessComClient::get_with_retry(const std::string& url) const {
  for (std::uint32_t attempt = 0;; ++attempt) {
    bool last = attempt >= max_retries;
    auto reply = transport_->get(url, user_agent, timeout_secs);
    if (reply) {
      if (reply->status == 200) return std::move(reply->body);
      // Any other status, including 5xx, is final; its code and body go to the caller, and
      // check_player relies on that to recognise 404.
      if (reply->status != 429) return std::unexpected(ChessComError::http(reply->status, std::move(reply->body)));
      if (last) return std::unexpected(ChessComError::rate_limited());
      sleeper_(std::chrono::seconds(5));
      continue;
    }
    const ChessComError& error = reply.error();
    switch (error.kind) {
      case ChessComError::Kind::RateLimited:
        if (last) return std::unexpected(error);
        sleeper_(std::chrono::seconds(5));
        break;
      case ChessComError::Kind::Network:
      case ChessComError::Kind::Timeout:
        if (last) return std::unexpected(error);
        // The wait doubles with each attempt: 1, 2, 4 seconds and so on. The exponent stops at 30
        // to keep the shift in range.
        sleeper_(std::chrono::seconds(1LL << std::min<std::uint32_t>(attempt, 30)));
        break;
      default:
        return std::unexpected(error);
    }
  }
}

std::expected<void, ChessComError> ChessComClient::check_player() const {
  auto body = get_with_retry(player_url());
  if (body) return {};
  if (body.error().kind == ChessComError::Kind::Http && body.error().status == 404) {
    return std::unexpected(ChessComError::player_not_found(username));
  }
  return std::unexpected(body.error());
}

std::expected<std::vector<YearMonth>, ChessComError> ChessComClient::fetch_archives() const {
  auto body = get_with_retry(player_url() + "/games/archives");
  if (!body) return std::unexpected(body.error());

  auto doc = json::parse(*body);
  if (!doc) return std::unexpected(ChessComError::json(doc.error().to_string()));
  if (!doc->is_object()) return std::unexpected(ChessComError::json("expected an object with `archives`"));
  // A key given twice counts with its last value, as a JSON object read into
  // a map would have it.
  const json::Value* archives = nullptr;
  for (const json::Member& member : doc->members()) {
    if (member.key == "archives") archives = &member.value;
  }
  if (!archives) return std::unexpected(ChessComError::json("missing field `archives`"));
  if (!archives->is_array()) return std::unexpected(ChessComError::json("`archives` is not a list"));
  std::vector<YearMonth> months;
  for (const json::Value& entry : archives->items()) {
    if (!entry.is_string()) return std::unexpected(ChessComError::json("`archives` holds a value that is not a text"));
    // An entry whose URL does not end in a year and month is skipped, whereas an entry that is not
    // a string fails the whole call.
    if (auto m = parse_archive_month(entry.text())) months.push_back(*m);
  }
  // The server's order is not relied on; callers get the months in ascending order.
  std::stable_sort(months.begin(), months.end());
  return months;
}

std::expected<std::string, ChessComError> ChessComClient::download_month(std::uint16_t year,
                                                                         std::uint8_t month) const {
  char tail[32];
  // The month is padded to two digits, so March 2024 gives "/games/2024/03/pgn". Even the largest
  // argument values need only 20 characters, which fits the buffer.
  std::snprintf(tail, sizeof tail, "/games/%u/%02u/pgn", static_cast<unsigned>(year), static_cast<unsigned>(month));
  return get_with_retry(player_url() + tail);
}

}  // namespace morvex::database
