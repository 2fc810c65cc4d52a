/*
 * Runs the Chess.com client over real HTTP against a loopback server, so paths, headers, status
 * handling and retries are checked as they appear on the wire. Each test registers a handler,
 * starts the server, builds a client on the returned address and inspects the result, which holds
 * either a value or a ChessComError. Waits between retries go to a log instead of the clock, so
 * backoff can be compared as a list of seconds. The tests at the end call the parsing, filtering
 * and encoding helpers directly, without a server.
 */
#include "database/chesscom/chesscom_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "support/loopback_http_server.h"

namespace morvex::database {
namespace {

using morvex::testing::LoopbackHttpServer;

// Stands in for real sleeping: each wait the client asks for is noted and returns at once. The
// returned function holds a pointer to this log, so the log must outlive the client and must not
// be moved; the tests declare it first for that reason.
struct SleepLog {
  std::vector<long long> seconds;
  ChessComClient::Sleeper sleeper() {
    return [this](std::chrono::seconds d) { seconds.push_back(d.count()); };
  }
};

ChessComClient make_client(const std::string& user, const std::string& base, SleepLog& log,
                           std::size_t body_cap = kMaxResponseBodyBytes) {
  return ChessComClient(user, base, std::make_unique<CurlHttpTransport>(body_cap), log.sleeper());
}

class ChessComClientTest : public ::testing::Test {
 protected:
  LoopbackHttpServer http;
  std::atomic<int> requests{0};
  std::mutex mutex;
  std::vector<std::string> targets;
  std::vector<std::string> user_agents;

  // Called from the server's handler thread, hence the lock around the two vectors. Tests read
  // them after the client call has returned, when the request has already been recorded.
  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex);
    ++requests;
    targets.push_back(req.target);
    user_agents.push_back(req.get_header_value("User-Agent"));
  }
};

TEST_F(ChessComClientTest, SendsUserAgentAndKeepsUserNameInOneSegment) {
  http.server().Get(R"(/pub/player/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content("{}", "application/json");
  });
  SleepLog log;
  auto client = make_client("a/b?c d", http.start(), log);
  ASSERT_TRUE(client.check_player().has_value());
  ASSERT_EQ(requests.load(), 1);
  // The raw target is compared, because the decoded path would hide the escapes. Slash, question
  // mark and space become %2F, %3F and %20; a bare slash would split the name into two segments
  // and a bare question mark would start a query.
  EXPECT_EQ(targets[0], "/pub/player/a%2Fb%3Fc%20d");
  EXPECT_EQ(user_agents[0], std::string(kChessComUserAgent));
  EXPECT_TRUE(user_agents[0].starts_with("MorvexChessTool/1.0 ("));
}

TEST_F(ChessComClientTest, PlayerNotFoundAfterOneRequest) {
  http.server().Get(R"(/pub/player/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.status = 404;
    res.set_content("not found", "text/plain");
  });
  SleepLog log;
  auto client = make_client("nobody", http.start(), log);
  auto result = client.check_player();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ChessComError::Kind::PlayerNotFound);
  EXPECT_EQ(result.error().display(), "Player not found: nobody");
  // A 404 is a final answer: no second request and no wait, although retries are left at their
  // default.
  EXPECT_EQ(requests.load(), 1);
  EXPECT_TRUE(log.seconds.empty());
}

TEST_F(ChessComClientTest, RateLimitedFourTimesGivesUpAfterThreeWaits) {
  http.server().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.status = 429;
  });
  SleepLog log;
  auto client = make_client("p", http.start(), log);
  auto result = client.download_month(2024, 3);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ChessComError::Kind::RateLimited);
  // One first attempt plus three retries makes four requests. The wait after a 429 is a flat five
  // seconds, unlike the doubling used for network failures, and no wait follows the last attempt.
  EXPECT_EQ(requests.load(), 4);
  EXPECT_EQ(log.seconds, (std::vector<long long>{5, 5, 5}));
}

TEST_F(ChessComClientTest, RateLimitedThenSuccess) {
  http.server().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    // record has already counted this request, so 1 means the first attempt; the second one gets
    // the PGN.
    if (requests.load() == 1) {
      res.status = 429;
    } else {
      res.set_content("[Event \"x\"]\n\n1. e4 *\n", "application/x-chess-pgn");
    }
  });
  SleepLog log;
  auto client = make_client("p", http.start(), log);
  auto result = client.download_month(2024, 3);
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(*result, "[Event \"x\"]\n\n1. e4 *\n");
  EXPECT_EQ(log.seconds, (std::vector<long long>{5}));
  EXPECT_EQ(targets.back(), "/pub/player/p/games/2024/03/pgn");
}

TEST_F(ChessComClientTest, StatusesThatAreNotRetried) {
  struct Row { int status; };
  // 204 belongs here too: it is a success code in HTTP, but a month without a body is reported as
  // an Http error like 500 and 403.
  for (Row row : {Row{500}, Row{204}, Row{403}}) {
    // A fresh server for each row lets its handler capture that row's status and counter.
    LoopbackHttpServer server;
    std::atomic<int> count{0};
    server.server().Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
      ++count;
      res.status = row.status;
      // A 204 reply carries no body by definition, so none is set.
      if (row.status != 204) res.set_content("boom", "text/plain");
    });
    SleepLog log;
    auto client = make_client("p", server.start(), log);
    auto result = client.download_month(2023, 12);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ChessComError::Kind::Http) << row.status;
    EXPECT_EQ(result.error().status, row.status);
    EXPECT_EQ(count.load(), 1) << row.status;
    EXPECT_TRUE(log.seconds.empty());
  }
}

TEST_F(ChessComClientTest, HttpErrorTextCarriesStatusAndBody) {
  EXPECT_EQ(ChessComError::http(500, "boom").display(), "HTTP error (500): boom");
}

TEST(ChessComClientNetwork, RefusedConnectionIsRetriedWithBackoff) {
  // Bind a port and close it again so nothing listens there.
  std::string base;
  {
    LoopbackHttpServer server;
    // The address stays in base after the server is destroyed at the end of this block, which is
    // what makes the later connection fail.
    base = server.start();
  }
  SleepLog log;
  auto client = make_client("p", base, log);
  auto result = client.check_player();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ChessComError::Kind::Network);
  // Three retries with the wait doubling each time; the fourth failure is returned without another
  // wait.
  EXPECT_EQ(log.seconds, (std::vector<long long>{1, 2, 4}));
}

TEST_F(ChessComClientTest, StalledServerTimesOut) {
  std::atomic<bool> release{false};
  http.server().Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
    // Stalls for up to 300 x 10 ms, about three seconds, well past the one second timeout. The
    // bound lets the handler finish even if release is never set.
    for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.set_content("late", "text/plain");
  });
  SleepLog log;
  auto client = make_client("p", http.start(), log);
  client.timeout_secs = 1;
  // With no retries, the test measures a single timed-out attempt.
  client.max_retries = 0;
  auto result = client.check_player();
  // Set before the assertions, since a failing ASSERT leaves the test at once and the handler
  // would then stall for its full time.
  release = true;
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ChessComError::Kind::Timeout);
  EXPECT_EQ(result.error().display(), "Request timeout");
}

// Of the seven addresses three survive. Month 13, the letters ab, a trailing slash and a query
// string each disqualify their entry without failing the whole reply, and the unknown field
// "other" is ignored.
TEST_F(ChessComClientTest, ArchivesAreSortedAndBadUrlsSkipped) {
  http.server().Get(R"(/pub/player/p/games/archives)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"archives": [
      "https://x/pub/player/p/games/2024/03", "https://x/pub/player/p/games/2023/11",
      "https://x/pub/player/p/games/2024/13", "https://x/pub/player/p/games/2024/ab",
      "https://x/pub/player/p/games/2024/03/", "https://x/pub/player/p/games/2022/01?x=1",
      "https://x/pub/player/p/games/2024/01"], "other": 1})",
                    "application/json");
  });
  SleepLog log;
  auto client = make_client("p", http.start(), log);
  auto months = client.fetch_archives();
  ASSERT_TRUE(months.has_value()) << months.error().display();
  EXPECT_EQ(*months, (std::vector<YearMonth>{{2023, 11}, {2024, 1}, {2024, 3}}));
}

// An empty list is a valid answer with zero months. A missing or wrongly typed "archives", or text
// after the closing brace, is a Json error and not an empty list.
TEST_F(ChessComClientTest, ArchiveRepliesThatDoNotRead) {
  struct Row { const char* body; bool ok; std::size_t count; };
  for (Row row : {Row{R"({"archives": []})", true, 0}, Row{"<html>", false, 0}, Row{R"({"other": []})", false, 0},
                  Row{R"({"archives": "x"})", false, 0}, Row{R"({"archives": []} trailing)", false, 0}}) {
    LoopbackHttpServer server;
    server.server().Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(row.body, "application/json");
    });
    SleepLog log;
    auto client = make_client("p", server.start(), log);
    auto months = client.fetch_archives();
    ASSERT_EQ(months.has_value(), row.ok) << row.body;
    if (row.ok) {
      EXPECT_EQ(months->size(), row.count);
    } else {
      EXPECT_EQ(months.error().kind, ChessComError::Kind::Json) << row.body;
      EXPECT_TRUE(months.error().display().starts_with("JSON parse error: "));
    }
  }
}

TEST_F(ChessComClientTest, OversizedBodyFailsCleanly) {
  http.server().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(64 * 1024, 'x'), "text/plain");
  });
  SleepLog log;
  // The cap of 1024 bytes is far below the 64 KiB body, so the transport has to give up and name
  // the limit in its error text.
  auto client = make_client("p", http.start(), log, 1024);
  client.max_retries = 0;
  auto result = client.download_month(2024, 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ChessComError::Kind::Network);
  EXPECT_NE(result.error().text.find("exceeds 1024 bytes"), std::string::npos);
}

TEST_F(ChessComClientTest, BodyThatIsNotUtf8IsANetworkFailure) {
  http.server().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
    // The byte E9 opens a three-byte sequence in UTF-8, but the text ends there, so it cannot be
    // decoded.
    res.set_content(std::string("caf\xe9"), "text/plain");
  });
  SleepLog log;
  auto client = make_client("p", http.start(), log);
  client.max_retries = 1;
  auto result = client.download_month(2024, 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ChessComError::Kind::Network);
  // The single wait shows that undecodable text is retried like a lost connection.
  EXPECT_EQ(log.seconds, (std::vector<long long>{1}));
}

// The month is padded to two digits but the year is not padded to four: 999 stays 999 in the path.
// An empty body with status 200 counts as success and yields an empty string.
TEST(ChessComPaths, MonthPathAndYearText) {
  struct Row { std::uint16_t year; std::uint8_t month; const char* tail; };
  for (Row row : {Row{2024, 3, "/pub/player/p/games/2024/03/pgn"}, Row{999, 12, "/pub/player/p/games/999/12/pgn"}}) {
    LoopbackHttpServer server;
    std::string seen;
    server.server().Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
      seen = req.target;
      res.set_content("", "text/plain");
    });
    SleepLog log;
    auto client = make_client("p", server.start(), log);
    auto body = client.download_month(row.year, row.month);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "");
    EXPECT_EQ(seen, row.tail);
  }
}

// The last two segments are read as year and month, and a leading plus sign is accepted. 70000
// does not fit a 16-bit year and 256 does not fit an 8-bit month; both must be refused rather than
// wrapped, as 70000 would otherwise turn into the plausible year 4464.
TEST(ChessComParsing, ArchiveMonthTable) {
  struct Row { const char* url; std::optional<YearMonth> expected; };
  const Row rows[] = {
      {"https://api/pub/player/p/games/2024/03", YearMonth{2024, 3}},
      {"2024/03", YearMonth{2024, 3}},
      {"x/+2024/+3", YearMonth{2024, 3}},
      {"x/2024/13", std::nullopt},
      {"x/2024/0", std::nullopt},
      {"x/2024/03/", std::nullopt},
      {"x/2024/03?x", std::nullopt},
      {"x/70000/03", std::nullopt},
      {"x/2024/256", std::nullopt},
      {"2024", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_archive_month(row.url), row.expected) << row.url;
}

TEST(ChessComParsing, FilterAndPercentEncoding) {
  std::vector<YearMonth> months{{2024, 3}, {2023, 12}, {2024, 1}, {2024, 5}};
  // Both ends of the range are included and the input order is kept, so March stays ahead of
  // January. A reversed range matches nothing.
  EXPECT_EQ(filter_archives_by_range(months, {{2024, 1}, {2024, 3}}), (std::vector<YearMonth>{{2024, 3}, {2024, 1}}));
  EXPECT_EQ(filter_archives_by_range(months, {{2024, 1}, {2024, 1}}), (std::vector<YearMonth>{{2024, 1}}));
  EXPECT_TRUE(filter_archives_by_range(months, {{2024, 5}, {2024, 1}}).empty());
  EXPECT_EQ(percent_encode_segment("Hikaru_Na-ka.mura~1"), "Hikaru_Na-ka.mura~1");
  // Encoding works on UTF-8 bytes, so the single letter ü turns into two escapes, C3 and BC.
  EXPECT_EQ(percent_encode_segment("a b/ü"), "a%20b%2F%C3%BC");
  EXPECT_EQ((YearMonth{2024, 3}).text(), "2024/03");
  EXPECT_FALSE(YearMonth::make(2024, 13).has_value());
  EXPECT_EQ(ChessComError::invalid_date_range({2024, 5}, {2024, 1}).display(),
            "Invalid date range: start 2024/05 is after end 2024/01");
}

}  // namespace
}  // namespace morvex::database
