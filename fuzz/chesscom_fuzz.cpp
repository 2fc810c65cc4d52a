// Chess.com responses: whatever the server answers (the input is the body,
// its first byte picks the status), the client gives an error or, for the
// archive list, real months in ascending order, and a month's PGN exactly as
// sent; of the months, those of a range are exactly the ones inside it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "database/chesscom/chesscom_client.h"
#include "database/chesscom/http_transport.h"
#include "fuzz_check.h"

namespace {

using namespace morvex::database;

class FixedAnswer final : public HttpTransport {
 public:
  FixedAnswer(int status, std::string body) : status_(status), body_(std::move(body)) {}
  std::expected<HttpResponse, ChessComError> get(const std::string&, const std::string&, std::uint64_t) override {
    ++requests;
    if (status_ == 429) return std::unexpected(ChessComError::rate_limited());
    if (status_ >= 400) return std::unexpected(ChessComError::http(static_cast<std::uint16_t>(status_), body_));
    return HttpResponse{static_cast<std::uint16_t>(status_), body_};
  }
  int requests = 0;

 private:
  int status_;
  std::string body_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr int kStatuses[] = {200, 200, 200, 404, 429, 500};
  const int status = kStatuses[data[0] % std::size(kStatuses)];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

  auto transport = std::make_unique<FixedAnswer>(status, body);
  FixedAnswer* answer = transport.get();
  ChessComClient client("fuzz", "http://127.0.0.1:9", std::move(transport), [](std::chrono::seconds) {});

  auto archives = client.fetch_archives();
  FUZZ_CHECK(answer->requests >= 1 && answer->requests <= static_cast<int>(client.max_retries) + 1);
  if (archives) {
    FUZZ_CHECK(status == 200);
    for (std::size_t i = 0; i < archives->size(); ++i) {
      FUZZ_CHECK((*archives)[i].month >= 1 && (*archives)[i].month <= 12);
      if (i > 0) FUZZ_CHECK((*archives)[i - 1] < (*archives)[i] || (*archives)[i - 1] == (*archives)[i]);
    }
    const YearMonthRange range{YearMonth{2020, 1}, YearMonth{2022, 6}};
    const auto within = filter_archives_by_range(*archives, range);
    for (const YearMonth& m : within) FUZZ_CHECK(range.contains(m));
    std::size_t inside = 0;
    for (const YearMonth& m : *archives) inside += range.contains(m) ? 1 : 0;
    FUZZ_CHECK(within.size() == inside);
  }
  auto month = client.download_month(2021, 3);
  if (month) FUZZ_CHECK(*month == body);
  auto player = client.check_player();
  if (player) FUZZ_CHECK(status == 200);
  return 0;
}
