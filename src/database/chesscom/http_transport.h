#pragma once
// One blocking HTTPS GET behind an interface, so the retry loop and reply
// handling can be tested against any transport.

#include <cstdint>
#include <expected>
#include <string>

#include "database/chesscom/chesscom_error.h"

namespace morvex::database {

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Status < 400: the response (a body that is not UTF-8 gives Network).
  // 429: RateLimited. Other >= 400: Http with the body. No reply: Timeout
  // for a time-out, Network otherwise.
  [[nodiscard]] virtual std::expected<HttpResponse, ChessComError> get(const std::string& url, const std::string& user_agent,
                                                        std::uint64_t timeout_secs) = 0;
};

// Bodies larger than this fail with a Network error instead of exhausting
// memory; a month of even the busiest player's games is far smaller.
inline constexpr std::size_t kMaxResponseBodyBytes = 512u * 1024u * 1024u;

// libcurl transport: a fresh easy handle per request, whole-request time limit,
// only the User-Agent header set.
class CurlHttpTransport final : public HttpTransport {
 public:
  explicit CurlHttpTransport(std::size_t max_body_bytes = kMaxResponseBodyBytes) : max_body_bytes_(max_body_bytes) {}
  [[nodiscard]] std::expected<HttpResponse, ChessComError> get(const std::string& url, const std::string& user_agent,
                                                std::uint64_t timeout_secs) override;

 private:
  std::size_t max_body_bytes_;
};

}  // namespace morvex::database
