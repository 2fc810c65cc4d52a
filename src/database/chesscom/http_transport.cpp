/*
 * Performs one HTTP GET with libcurl and sorts the outcome into a response or a ChessComError. The
 * body collects in a BodySink on the stack while curl_easy_perform blocks, and the result code,
 * the sink's overflow flag and the HTTP status are then tested in an order that decides which
 * error wins. Nothing is retried here, and no connection or handle outlives the call.
 */
#include "database/chesscom/http_transport.h"

#include <curl/curl.h>

#include <memory>

#include "util/utf8.h"

namespace morvex::database {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct BodySink {
  std::string body;
  std::size_t limit = 0;
  bool overflowed = false;
};

// A chunk that would pass the limit is dropped whole: with a limit of 10 and 8 bytes held, 2 more
// are taken but 3 abort the transfer. The flag is needed because the curl code alone does not tell
// why writing stopped.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  std::size_t bytes = size * count;
  if (sink->body.size() + bytes > sink->limit) {
    sink->overflowed = true;
    return 0;  // makes libcurl abort the transfer with CURLE_WRITE_ERROR
  }
  sink->body.append(data, bytes);
  return bytes;
}

}  // namespace

std::expected<HttpResponse, ChessComError> CurlHttpTransport::get(const std::string& url,
                                                                   const std::string& user_agent,
                                                                   std::uint64_t timeout_secs) {
  EasyHandle easy(curl_easy_init());
  if (!easy) return std::unexpected(ChessComError::network("could not create an HTTP client"));

  BodySink sink;
  sink.limit = max_body_bytes_;
  // Zeroed so that an empty first character later means libcurl left no detail, and the generic
  // text for the code is used instead.
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  // In whole seconds for the entire transfer, redirects included; libcurl takes 0 as no limit.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout_secs));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed, so this keeps a reply from sending the request on to another scheme
  // such as file.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name look-ups
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  // An empty Accept-Encoding lets libcurl offer and decode every encoding it has.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

  if (rc != CURLE_OK) {
    if (sink.overflowed) {
      return std::unexpected(ChessComError::network("response body exceeds " + std::to_string(max_body_bytes_) +
                                                    " bytes"));
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) return std::unexpected(ChessComError::timeout());
    std::string text = error_text[0] ? error_text : curl_easy_strerror(rc);
    // A reply whose body broke off still has its status; the body is what was read.
    if (status >= 400 && status != 429) {
      return std::unexpected(ChessComError::http(static_cast<std::uint16_t>(status), std::move(sink.body)));
    }
    // A 429 whose body broke off also ends here, as Network and not RateLimited, as does a broken
    // reply with a status below 400.
    return std::unexpected(ChessComError::network(std::move(text)));
  }
  if (status == 429) return std::unexpected(ChessComError::rate_limited());
  if (status >= 400) {
    return std::unexpected(ChessComError::http(static_cast<std::uint16_t>(status), std::move(sink.body)));
  }
  // Checked for successful replies alone; the body inside an Http error may hold other bytes.
  if (!util::is_valid_utf8(sink.body)) {
    return std::unexpected(ChessComError::network("stream did not contain valid UTF-8"));
  }
  return HttpResponse{static_cast<std::uint16_t>(status), std::move(sink.body)};
}

}  // namespace morvex::database
