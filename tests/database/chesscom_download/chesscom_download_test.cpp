// The Chess.com download command against a loopback server and a real store.
#include "database/services/chesscom_download.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#include "database/chesscom/sync_record.h"
#include "database/services/store_worker.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace morvex::database {
namespace {

namespace fs = std::filesystem;
using morvex::testing::LoopbackHttpServer;

// The tag goes into the player names, so months with different tags hold different games, while
// the same tag gives the same text again and is later recognised as duplicates.
std::string month_games(int count, const std::string& tag) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "[Event \"Live Chess\"]\n[White \"" + tag + "w" + std::to_string(i) + "\"]\n[Black \"" + tag +
            "b\"]\n[Result \"0-1\"]\n\n1. f3 e5 2. g4 Qh4# 0-1\n\n";
  }
  return text;
}

// A fake of the public API: one player, an archive list, and per month a
// PGN body or an HTTP status.
class FakeChessCom {
 public:
  // The handlers capture this, so the object must stay where it was built. The first pattern does
  // not swallow the longer paths, since a pattern has to match the whole path and [^/]+ stops at a
  // slash.
  explicit FakeChessCom(std::string user) : user_(std::move(user)) {
    auto& server = http_.server();
    server.Get(R"(/pub/player/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      count(req);
      if (req.matches[1] != user_) res.status = 404;
      else res.set_content("{}", "application/json");
    });
    server.Get(R"(/pub/player/([^/]+)/games/archives)", [this](const httplib::Request& req, httplib::Response& res) {
      count(req);
      std::string list;
      for (const auto& [ym, body] : months_) {
        if (!list.empty()) list += ",";
        // The host x is never contacted: the client takes year and month from the listed address
        // and builds the download path on its own base address.
        list += "\"https://x/pub/player/" + user_ + "/games/" + ym + "\"";
      }
      res.set_content("{\"archives\": [" + list + "]}", "application/json");
    });
    server.Get(R"(/pub/player/([^/]+)/games/(\d+)/(\d+)/pgn)", [this](const httplib::Request& req,
                                                                       httplib::Response& res) {
      count(req);
      std::string key = std::string(req.matches[2]) + "/" + std::string(req.matches[3]);
      // Runs on the server's thread before the reply is sent, so whatever it triggers, such as a
      // cancel signal, is in place before the client receives the month.
      if (on_month) on_month(key);
      auto it = months_.find(key);
      if (it == months_.end()) {
        res.status = 404;
        return;
      }
      if (it->second.status != 200) {
        res.status = it->second.status;
        res.set_content("unavailable", "text/plain");
        return;
      }
      res.set_content(it->second.pgn, "application/x-chess-pgn");
    });
    // Starts last, once every route is registered.
    base_ = http_.start();
  }

  struct Month {
    std::string pgn;
    int status = 200;
  };
  // Adding a key twice replaces the month. Call this before a download begins, since the handlers
  // read months_ without taking the lock.
  void add_month(const std::string& key, std::string pgn, int status = 200) { months_[key] = {std::move(pgn), status}; }
  // Counts PGN requests alone, leaving out the player check and the archive list that each run
  // also makes.
  int month_requests() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& t : targets_) n += t.ends_with("/pgn") ? 1 : 0;
    return n;
  }
  const std::string& base() const { return base_; }
  std::function<void(const std::string&)> on_month;

 private:
  void count(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    targets_.push_back(req.path);
  }
  std::string user_;
  std::map<std::string, Month> months_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
  // Declared after the data its handlers use, so it is destroyed before that data.
  LoopbackHttpServer http_;
  std::string base_;
};

// Runs the download on the test's own thread against a real store in a temporary directory. The
// fixture owns both channels and the cancel flag, so a test can send a cancel signal and read the
// events that a worker's owner would see.
class ChessComDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_ / "store";
    auto store = ScalableDatabase::create(dir_);
    ASSERT_TRUE(store) << store.error().display();
    store_.emplace(std::move(*store));
  }
  void TearDown() override {
    // close consumes the store, hence the move; the check covers a SetUp that failed before there
    // was a store. Closing here comes before the temporary directory is removed.
    if (store_) (void)std::move(*store_).close();
    store_.reset();
  }

  // The command has finished when this returns, so its events are already queued. Draining them
  // here means that a second run in the same test sees just its own. The default current month of
  // 2030/01 lies after the months the tests add, so none of those is refetched for being current.
  std::vector<WorkerEvent> run(const FakeChessCom& api, WorkerCommand::ChessComDownload command,
                               YearMonth current = {2030, 1}) {
    ChessComDownloadOptions options;
    options.base_url = api.base();
    // Retry waits are skipped.
    options.sleeper = [](std::chrono::seconds) {};
    options.current_month = [current] { return current; };
    WorkerContext context{*store_, event_tx_, cancel_flag_, cancel_rx_, hooks_};
    run_chesscom_download(context, command, options);
    return event_rx_.try_recv_all();
  }

  // The pointers refer into the given vector, so it has to stay alive and unchanged while they are
  // used.
  template <class T>
  static std::vector<const T*> all_of(const std::vector<WorkerEvent>& events) {
    std::vector<const T*> found;
    for (const auto& e : events)
      if (auto* p = e.get_if<T>()) found.push_back(p);
    return found;
  }
  // Every run closes with a ChessComFailed event, even a successful one; its outcome field tells
  // completed, partial, cancelled, up to date and failed apart. The reference points into the
  // given vector.
  static const WorkerEvent::ChessComFailed& final_event(const std::vector<WorkerEvent>& events) {
    EXPECT_FALSE(events.empty());
    EXPECT_TRUE(events.back().is<WorkerEvent::ChessComFailed>());
    return *events.back().get_if<WorkerEvent::ChessComFailed>();
  }
  // Asks the games table itself instead of trusting the counters in events. A query that fails
  // reads as 0, which cannot satisfy a test expecting games.
  std::uint64_t stored_games() {
    auto n = store_->engine().query_count("SELECT COUNT(*) FROM games");
    return n ? static_cast<std::uint64_t>(*n) : 0;
  }
  // Looks for the prefix that chesscom_temp_file_name puts on its names; a month's temporary file
  // has to be gone after success, failure and cancellation alike.
  bool temp_files_left() {
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().starts_with("temp_chesscom_")) return true;
    return false;
  }

  // First in the list, so it is destroyed last, after the members that may still refer to files
  // inside it.
  morvex::testing::TempDir temp_{"morvex-chesscom-download"};
  fs::path dir_;
  std::optional<ScalableDatabase> store_;
  util::Sender<WorkerEvent> event_tx_;
  util::Receiver<WorkerEvent> event_rx_;
  util::Sender<CancelSignal> cancel_tx_;
  util::Receiver<CancelSignal> cancel_rx_;
  CancelFlag cancel_flag_ = std::make_shared<std::atomic<bool>>(false);
  WorkerHooks hooks_;

 public:
  ChessComDownloadTest() {
    auto [etx, erx] = util::make_channel<WorkerEvent>();
    event_tx_ = std::move(etx);
    event_rx_ = std::move(erx);
    auto [ctx, crx] = util::make_channel<CancelSignal>();
    cancel_tx_ = std::move(ctx);
    cancel_rx_ = std::move(crx);
  }
};

// The user check comes before the archive list, so a wrong name yields the closing event and
// nothing else, with every counter at zero.
TEST_F(ChessComDownloadTest, UnknownUserEndsWithOneFailure) {
  FakeChessCom api("alice");
  auto events = run(api, {"nobody", std::nullopt, std::nullopt});
  ASSERT_EQ(events.size(), 1u);
  const auto& done = final_event(events);
  EXPECT_EQ(done.outcome, ChessComOutcome::failed("Username validation failed: Player not found: nobody"));
  EXPECT_TRUE(done.failures.empty());
  EXPECT_EQ(done.games_imported + done.months_imported + done.months_in_range + done.months_skipped, 0u);
}

TEST_F(ChessComDownloadTest, SecondOfThreeMonthsFailsGivesPartial) {
  FakeChessCom api("alice");
  api.add_month("2024/01", month_games(3, "jan"));
  api.add_month("2024/02", "", 500);
  api.add_month("2024/03", month_games(2, "mar"));
  auto events = run(api, {"alice", std::nullopt, std::nullopt});

  auto progress = all_of<WorkerEvent::ChessComComplete>(events);
  // The failed February sends no progress event; it is listed in the failures of the closing event
  // instead.
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0]->year_month, (YearMonth{2024, 1}));
  EXPECT_EQ(progress[0]->games_imported, 3u);
  EXPECT_EQ(progress[1]->year_month, (YearMonth{2024, 3}));
  // Attempts include the failed month, so March is the third attempt although it is the second
  // success. The game count runs across months: 3 from January plus 2 from March is 5.
  EXPECT_EQ(progress[1]->months_attempted, 3u);
  EXPECT_EQ(progress[1]->months_to_download, 3u);
  EXPECT_EQ(progress[1]->games_imported, 5u);
  // The index is rebuilt once for the whole run, not once for each month.
  ASSERT_EQ(all_of<WorkerEvent::IndexRebuilt>(events).size(), 1u);

  const auto& done = final_event(events);
  EXPECT_EQ(done.outcome, ChessComOutcome::partial());
  ASSERT_EQ(done.failures.size(), 1u);
  EXPECT_EQ(done.failures[0].month, (YearMonth{2024, 2}));
  EXPECT_EQ(done.failures[0].message, "HTTP error (500): unavailable");
  EXPECT_EQ(done.games_imported, 5u);
  EXPECT_EQ(done.months_imported, 2u);
  EXPECT_EQ(done.months_in_range, 3u);

  // Loaded from disk, as a later run would do. February has no record and is therefore tried again
  // next time.
  auto sync = JsonSyncStore::load(dir_);
  ASSERT_TRUE(sync.has_value());
  EXPECT_TRUE(sync->is_month_synced("alice", 2024, 1));
  EXPECT_FALSE(sync->is_month_synced("alice", 2024, 2));
  EXPECT_TRUE(sync->is_month_synced("alice", 2024, 3));
  EXPECT_EQ(stored_games(), 5u);
  EXPECT_EQ(store_->metadata().total_game_count, 5u);
  EXPECT_FALSE(temp_files_left());
}

// The second run still checks the user and the archive list, but finds both months recorded and
// sends one event. The unchanged PGN request count proves that no month was fetched.
TEST_F(ChessComDownloadTest, RecordedMonthsAreUpToDateWithoutDownloads) {
  FakeChessCom api("alice");
  api.add_month("2024/01", month_games(1, "a"));
  api.add_month("2024/02", month_games(1, "b"));
  ASSERT_EQ(final_event(run(api, {"alice", std::nullopt, std::nullopt})).outcome, ChessComOutcome::completed());
  int requests = api.month_requests();

  auto events = run(api, {"alice", std::nullopt, std::nullopt});
  ASSERT_EQ(events.size(), 1u);
  const auto& done = final_event(events);
  EXPECT_EQ(done.outcome, ChessComOutcome::up_to_date());
  EXPECT_EQ(done.months_skipped, 2u);
  EXPECT_EQ(done.months_in_range, 2u);
  EXPECT_EQ(api.month_requests(), requests);
}

TEST_F(ChessComDownloadTest, CurrentMonthIsAlwaysFetchedAgain) {
  FakeChessCom api("alice");
  api.add_month("2024/01", month_games(2, "old"));
  api.add_month("2024/02", month_games(2, "now"));
  const YearMonth current{2024, 2};
  ASSERT_EQ(final_event(run(api, {"alice", std::nullopt, std::nullopt}, current)).games_imported, 4u);

  // February is already recorded by the first run but is the current month, so it is fetched again
  // while January is skipped. Its two games are already stored, giving 0 imported and 2
  // duplicates.
  auto events = run(api, {"alice", std::nullopt, std::nullopt}, current);
  const auto& done = final_event(events);
  EXPECT_EQ(done.outcome, ChessComOutcome::completed());
  EXPECT_EQ(done.months_skipped, 1u);
  EXPECT_EQ(done.games_imported, 0u);
  EXPECT_EQ(done.duplicates_skipped, 2u);
  EXPECT_TRUE(all_of<WorkerEvent::IndexRebuilt>(events).empty()) << "no games added, no rebuild";
  auto sync = JsonSyncStore::load(dir_);
  // The newer record replaces the older one, so the count is that of the last fetch, not the 2 of
  // the first.
  EXPECT_EQ(sync->metadata().users.at("alice").at("2024/02").games_imported, 0u);
}

TEST_F(ChessComDownloadTest, CancelDuringFirstMonthKeepsItAndStops) {
  FakeChessCom api("alice");
  for (int m = 1; m <= 4; ++m) api.add_month("2024/0" + std::to_string(m), month_games(2, "m" + std::to_string(m)));
  // The signal is sent while January is being requested, so that month is already under way when
  // the cancellation is noticed.
  api.on_month = [this](const std::string& key) {
    if (key == "2024/01") cancel_tx_.send(CancelSignal{});
  };
  auto events = run(api, {"alice", std::nullopt, std::nullopt});
  // January is imported and recorded, yet it sends no progress event, and no index rebuild follows
  // although two games were added. The later months are never requested.
  EXPECT_TRUE(all_of<WorkerEvent::ChessComComplete>(events).empty());
  EXPECT_TRUE(all_of<WorkerEvent::IndexRebuilt>(events).empty());
  const auto& done = final_event(events);
  EXPECT_EQ(done.outcome, ChessComOutcome::cancelled());
  EXPECT_EQ(done.months_imported, 1u);
  EXPECT_EQ(done.games_imported, 2u);
  EXPECT_EQ(api.month_requests(), 1);
  EXPECT_TRUE(JsonSyncStore::load(dir_)->is_month_synced("alice", 2024, 1));
  EXPECT_FALSE(temp_files_left());
}

// The signal is queued before the download begins and would belong to an earlier command. It is
// thrown away at the start; only a signal that arrives during the run stops it.
TEST_F(ChessComDownloadTest, StaleCancelFromEarlierWorkIsDiscarded) {
  FakeChessCom api("alice");
  api.add_month("2024/01", month_games(1, "x"));
  cancel_tx_.send(CancelSignal{});
  EXPECT_EQ(final_event(run(api, {"alice", std::nullopt, std::nullopt})).outcome, ChessComOutcome::completed());
}

// With no success at all the outcome is failed and not partial. Each month keeps its own entry in
// the failures.
TEST_F(ChessComDownloadTest, AllMonthsFailing) {
  FakeChessCom api("alice");
  api.add_month("2024/01", "", 403);
  api.add_month("2024/02", "", 410);
  auto events = run(api, {"alice", std::nullopt, std::nullopt});
  EXPECT_TRUE(all_of<WorkerEvent::ChessComComplete>(events).empty());
  EXPECT_TRUE(all_of<WorkerEvent::IndexRebuilt>(events).empty());
  const auto& done = final_event(events);
  EXPECT_EQ(done.outcome, ChessComOutcome::failed("All archives failed to download"));
  EXPECT_EQ(done.failures.size(), 2u);
}

TEST_F(ChessComDownloadTest, MonthWhoseImportFailedPartWayIsNotRecorded) {
  FakeChessCom api("alice");
  // With batches of 10,000 the 10,005 games split into batch 0, full, and batch 1, holding the
  // last 5.
  api.add_month("2024/01", month_games(10'005, "big"));
  hooks_.configure_import = [](ImportConfig& config) {
    config.batch_size = 10'000;
    // Returning an error makes that write fail, so batch 0 goes through and batch 1 does not.
    config.before_write = [](std::uint32_t batch, ImportFileKind, int) -> std::optional<StoreError> {
      if (batch >= 1) return StoreError::parquet_write("disk full");  // batches count from 0
      return std::nullopt;
    };
  };
  auto events = run(api, {"alice", std::nullopt, std::nullopt});
  const auto& done = final_event(events);
  EXPECT_EQ(done.games_imported, 10'000u) << "the first batch was written and is counted";
  // The month still counts as imported because part of it was stored. The sync record is what
  // holds it back, and the next fetch can skip the stored games as duplicates.
  EXPECT_EQ(done.months_imported, 1u);
  EXPECT_FALSE(JsonSyncStore::load(dir_)->is_month_synced("alice", 2024, 1))
      << "the month is fetched again next time, so its missing games are not lost";
  EXPECT_FALSE(temp_files_left());
}

TEST(ChessComDownloadParts, TempFileNames) {
  EXPECT_EQ(chesscom_temp_file_name("abc", {2024, 3}), "temp_chesscom_abc_2024_03.pgn");
  // Letters, digits, hyphen and underscore stay; each other character becomes one underscore, and
  // ü becomes one, not two, despite its two bytes. With dots and slashes gone, the user name
  // cannot lead out of the directory. The year is padded to four digits.
  EXPECT_EQ(chesscom_temp_file_name("../a b/ü-_x", {987, 11}), "temp_chesscom____a_b__-_x_0987_11.pgn");
}

// With no bounds the list passes through whole. Once one bound is given, the other defaults: the
// start to 2000/01 and the end to 2099/12, which is why 1999/12 and 2100/01 fall out. Both ends
// are included. A reversed range returns the full list, whereas filter_archives_by_range returns
// nothing for it.
TEST(ChessComDownloadParts, RequestedRange) {
  std::vector<YearMonth> list{{1999, 12}, {2000, 1}, {2024, 2}, {2024, 3}, {2099, 12}, {2100, 1}};
  using V = std::vector<YearMonth>;
  EXPECT_EQ(months_in_requested_range(list, std::nullopt, std::nullopt), list);
  EXPECT_EQ(months_in_requested_range(list, YearMonth{2024, 3}, std::nullopt), (V{{2024, 3}, {2099, 12}}));
  EXPECT_EQ(months_in_requested_range(list, std::nullopt, YearMonth{2024, 2}), (V{{2000, 1}, {2024, 2}}));
  EXPECT_EQ(months_in_requested_range(list, YearMonth{2024, 2}, YearMonth{2024, 3}), (V{{2024, 2}, {2024, 3}}));
  EXPECT_EQ(months_in_requested_range(list, YearMonth{2024, 3}, YearMonth{2024, 2}), list);
}

}  // namespace
}  // namespace morvex::database

namespace morvex::database {
namespace {

// The whole road through a real worker thread: the address comes from the
// worker's settings, the events arrive in order and the store holds the games.
TEST(ChessComDownloadWorker, DownloadThroughTheStoreWorker) {
  FakeChessCom api("bob");
  api.add_month("2023/12", month_games(4, "dec"));
  morvex::testing::TempDir temp("morvex-chesscom-worker");
  auto dir = temp / "store";
  auto store = ScalableDatabase::create(dir);
  ASSERT_TRUE(store) << store.error().display();
  WorkerSettings settings;
  settings.chesscom_base_url = api.base();
  auto handle = spawn_store_worker(std::move(*store), {}, settings);
  ASSERT_TRUE(handle) << handle.error();
  handle->send(WorkerCommand::ChessComDownload{"bob", YearMonth{2023, 1}, YearMonth{2023, 12}});

  std::vector<std::string> names;
  std::optional<WorkerEvent::ChessComFailed> done;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The closing event ends the loop; the deadline keeps a stuck worker from hanging the test.
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (auto event = handle->try_recv_event()) {
      names.emplace_back(event->name());
      // Copied out, because the event itself is gone after this iteration.
      if (const auto* failed = event->get_if<WorkerEvent::ChessComFailed>()) done = *failed;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->outcome, ChessComOutcome::completed());
  EXPECT_EQ(done->games_imported, 4u);
  // Guards the indexing below, which reads the last but one name. One month gives progress, then
  // the rebuild, then the closing event.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "ChessComComplete");
  EXPECT_EQ(names[names.size() - 2], "IndexRebuilt");
  std::move(*handle).shutdown();
}


// A month whose import throws: the collector thread beside it is joined on
// the way out, so the worker reports the failure and serves the next command
// instead of the process ending.
TEST(ChessComDownloadWorker, AMonthWhoseImportThrowsIsReportedAndTheWorkerGoesOn) {
  FakeChessCom api("bob");
  api.add_month("2023/12", month_games(4, "dec"));
  morvex::testing::TempDir temp("morvex-chesscom-throw");
  auto store = ScalableDatabase::create(temp / "store");
  ASSERT_TRUE(store) << store.error().display();
  WorkerSettings settings;
  settings.chesscom_base_url = api.base();
  WorkerHooks hooks;
  hooks.configure_import = [](ImportConfig& config) {
    // Throws out of the import at the first game reported, in place of returning an error the
    // download could list as a failed month.
    config.on_game = [](std::uint64_t) { throw std::runtime_error("the import broke down"); };
  };
  auto handle = spawn_store_worker(std::move(*store), std::move(hooks), settings);
  ASSERT_TRUE(handle) << handle.error();
  handle->send(WorkerCommand::ChessComDownload{"bob", YearMonth{2023, 1}, YearMonth{2023, 12}});
  // Queued right behind the download, so an answer to it can come only from a worker that survived
  // the exception. The 42 is the request id that marks the answer.
  handle->send(WorkerCommand::GetGame{42, 1});

  std::optional<std::string> panic;
  bool answered_next = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits for the second answer and not for the panic event. Commands are served in order, so the
  // panic must have been seen by then.
  while (!answered_next && std::chrono::steady_clock::now() < deadline) {
    if (auto event = handle->try_recv_event()) {
      if (const auto* p = event->get_if<WorkerEvent::WorkerPanic>()) panic = p->message;
      if (const auto* loaded = event->get_if<WorkerEvent::GameLoaded>()) answered_next = loaded->request_id == 42;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ASSERT_TRUE(panic.has_value());
  // The exception's own text is carried after a fixed prefix, so the cause reaches whoever reads
  // the events.
  EXPECT_EQ(*panic, "Background worker panic: the import broke down");
  EXPECT_TRUE(answered_next) << "the worker serves the command after the failed download";
  std::move(*handle).shutdown();
}

}  // namespace
}  // namespace morvex::database
