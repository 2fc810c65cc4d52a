// Progress threads of imports: relay order, the overall arithmetic of a
// multi-file import with a fake clock, and the collector's last counts.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "database/services/import_progress_threads.h"

namespace morvex::database {
namespace {

using namespace std::chrono_literals;

// Checks how import progress items are turned into reports, first as plain arithmetic and then
// through channels. The arithmetic tests hand files_progress_report a start state, an item and a
// made-up time, so no test has to wait for real seconds. The channel tests queue items and close
// the sender, since the relay, the aggregator and the collector read until the channel is closed
// and empty. Most of them run on one thread, which works because everything is queued before the
// reader starts.
pgn::ImportProgress item(std::optional<std::uint64_t> total, std::uint64_t games, std::uint64_t dups,
                         std::uint64_t errors) {
  pgn::ImportProgress p;
  p.total_estimate = total;
  p.games_imported = games;
  p.duplicates_skipped = dups;
  p.errors = errors;
  return p;
}

// Sets how many of the imported games are already written. Without it the 40 imported games of an
// item count in full, 40 + 5 + 5 = 50 of 100; with 0 stored they count half, 20 + 5 + 5 = 30 of
// 100.
pgn::ImportProgress stored(pgn::ImportProgress p, std::uint64_t games_stored) {
  p.games_stored = games_stored;
  return p;
}

// A 1000-byte file that starts after 4000 of 10000 bytes. The counts from before are not zero, so
// a report that forgets to add them fails. file_index counts from zero, so 1 is the second file.
FilesProgressStart second_of_three(ProgressClock::time_point t0) {
  FilesProgressStart s;
  s.file_name = "b.pgn";
  s.start_time = t0;
  s.file_size = 1000;
  s.bytes_before = 4000;
  s.bytes_total = 10000;
  s.games_before = 70;
  s.duplicates_before = 5;
  s.file_index = 1;
  s.files_total = 3;
  s.errors_before = 2;
  s.failed_so_far = 1;
  return s;
}

TEST(FilesProgressArithmetic, TableOfItemsAndTimes) {
  const auto t0 = ProgressClock::time_point{} + 100s;
  struct Case {
    const char* name;
    pgn::ImportProgress item;
    std::chrono::duration<double> after;
    std::uint64_t bytes_done;
    std::optional<std::chrono::nanoseconds> eta;
    double games_per_second;
  };
  // bytes_done is 4000 plus the file's finished share of 1000, and the eta is the bytes left
  // divided by bytes_done per second. The game rate counts imported games only, earlier files
  // included: (70 + 40) / 5 s = 22, with duplicates and errors left out.
  const std::vector<Case> cases = {
      // No estimate: the file adds no bytes; before 3 s no rate.
      {"no estimate", item(std::nullopt, 10, 0, 0), 1s, 4000, std::nullopt, 0.0},
      {"estimate zero", item(0, 10, 0, 0), 5s, 4000, 7500ms /* 6000 bytes left at 800 B/s */, 16.0},
      // Half the file (40 + 5 + 5 of 100) during warm-up: bytes counted, no eta.
      {"half during warm-up", item(100, 40, 5, 5), 2999ms, 4500, std::nullopt, 0.0},
      // Half the file after 5 s: 4500 bytes / 5 s = 900 B/s; 5500 left -> 6.111 s.
      {"half after 5 s", item(100, 40, 5, 5), 5s, 4500, std::chrono::nanoseconds(6111111111), 22.0},
      // Exactly at 3 s the estimate starts.
      {"at 3 s", item(100, 40, 5, 5), 3s, 4500, std::chrono::nanoseconds(3666666666), 110.0 / 3.0},
      // Counts beyond the estimate: fraction above 1, nothing left, eta zero.
      {"beyond the estimate", item(10, 600, 0, 0), 4s, 64000, 0ns, 670.0 / 4.0},
      // 40 games read of which none is written yet: read is half the work of
      // an accepted game, so (20 + 5 + 5) of 100.
      {"read, not yet written", stored(item(100, 40, 5, 5), 0), 5s, 4300, std::chrono::nanoseconds(6627906977),
       22.0},
      // Every game read and written: the whole file.
      {"read and written", stored(item(100, 90, 5, 5), 90), 5s, 5000, std::chrono::nanoseconds(5000000000), 32.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = second_of_three(t0);
    // The cast cuts off fractions of a clock tick, but whole seconds pass through exactly, which
    // the case at 3 s needs to sit right on the limit.
    auto now = t0 + std::chrono::duration_cast<ProgressClock::duration>(c.after);
    auto r = files_progress_report(start, c.item, now);
    EXPECT_EQ(r.current_file, "b.pgn");
    EXPECT_EQ(r.bytes_done, c.bytes_done);
    EXPECT_EQ(r.bytes_total, 10000u);
    EXPECT_EQ(r.games_imported, 70 + c.item.games_imported);
    EXPECT_EQ(r.duplicates_skipped, 5 + c.item.duplicates_skipped);
    EXPECT_EQ(r.error_count, 2 + c.item.errors);
    EXPECT_EQ(r.file_index, 1u);
    EXPECT_EQ(r.files_total, 3u);
    EXPECT_EQ(r.failed_so_far, 1u);
    // Has to be an ASSERT, as the block below reads the value of r.eta.
    ASSERT_EQ(r.eta.has_value(), c.eta.has_value());
    if (c.eta) {
      // The eta comes from a division that seldom ends evenly, so a difference of two nanoseconds
      // is allowed.
      EXPECT_NEAR(static_cast<double>(r.eta->count()), static_cast<double>(c.eta->count()), 2.0);
    }
    EXPECT_NEAR(r.games_per_second, c.games_per_second, 1e-9);
  }
}

// With no bytes done there is no speed to divide by, so the eta stays empty however late it is.
// The game rate stays 0 as well, although three games were imported.
TEST(FilesProgressArithmetic, NoBytesMeansNoEstimateEvenLate) {
  const auto t0 = ProgressClock::time_point{} + 1s;
  FilesProgressStart s;  // first file, nothing done before
  s.file_size = 500;
  s.bytes_total = 500;
  auto r = files_progress_report(s, item(std::nullopt, 3, 0, 0), t0 + 60s);
  EXPECT_EQ(r.bytes_done, 0u);
  EXPECT_FALSE(r.eta);
  EXPECT_EQ(r.games_per_second, 0.0);
}

// The share is 1000 / 1, so the product with file_size is far beyond 64 bits and must stop at the
// maximum instead of wrapping. bytes_done then exceeds bytes_total, and the bytes left must come
// out as 0, not as a wrapped difference; the eta is present and zero.
TEST(FilesProgressArithmetic, HugeFractionSaturatesBytes) {
  const auto t0 = ProgressClock::time_point{};
  FilesProgressStart s;
  s.file_size = std::numeric_limits<std::uint64_t>::max() / 2;
  s.bytes_before = 10;
  s.bytes_total = 100;
  auto r = files_progress_report(s, item(1, 1000, 0, 0), t0 + 10s);
  EXPECT_EQ(r.bytes_done, std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(r.eta);
  EXPECT_EQ(r.eta->count(), 0);
}

TEST(ProgressThreads, AggregatorUsesTheInjectedClockAndReturnsTheLastItem) {
  auto [tx, rx] = util::make_channel<pgn::ImportProgress>();
  const auto t0 = ProgressClock::time_point{} + 50s;
  // One time for each item: `at` throws if the aggregator reads the clock a third time.
  std::vector<ProgressClock::time_point> ticks = {t0 + 1s, t0 + 4s};
  std::size_t tick = 0;
  std::vector<ImportFilesProgress> sent;
  tx.send(item(100, 20, 0, 0));
  tx.send(item(100, 50, 10, 0));
  tx.close();
  auto last = import_files_progress(
      std::move(rx), [&](ImportFilesProgress p) { sent.push_back(std::move(p)); }, second_of_three(t0),
      [&] { return ticks.at(tick++); });
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].eta);                    // 1 s into the run
  // 20 of 100 games is 200 of the file's 1000 bytes, on top of 4000; the second item gives (50 +
  // 10) / 100, so 4600.
  EXPECT_EQ(sent[0].bytes_done, 4200u);
  ASSERT_TRUE(sent[1].eta);                     // 4 s into the run
  EXPECT_EQ(sent[1].bytes_done, 4600u);
  EXPECT_NEAR(sent[1].games_per_second, 120.0 / 4.0, 1e-9);
  // The returned counts are this file's own, without the 70 games and 5 duplicates from before.
  EXPECT_EQ(last, (FilesProgressLast{50, 10}));
}

// Each reader must return at once on a closed, empty channel, with zero counts and without calling
// its callback.
TEST(ProgressThreads, NoItemsGiveZerosAndNoEvents) {
  {
    auto [tx, rx] = util::make_channel<pgn::ImportProgress>();
    tx.close();
    int sent = 0;
    import_progress_relay(std::move(rx), [&](const pgn::ImportProgress&) { ++sent; });
    EXPECT_EQ(sent, 0);
  }
  {
    auto [tx, rx] = util::make_channel<pgn::ImportProgress>();
    tx.close();
    int sent = 0;
    auto last = import_files_progress(
        std::move(rx), [&](ImportFilesProgress) { ++sent; }, {}, [] { return ProgressClock::now(); });
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(last, FilesProgressLast{});
  }
  {
    auto [tx, rx] = util::make_channel<pgn::ImportProgress>();
    tx.close();
    EXPECT_EQ(collect_last_progress(std::move(rx)), LastProgress{});
  }
}

TEST(ProgressThreads, RelayForwardsEveryItemInOrderFromAnotherThread) {
  auto [tx, rx] = util::make_channel<pgn::ImportProgress>();
  std::vector<std::uint64_t> seen;
  // The receiver is moved into the thread, and the lambda is mutable so that it can be moved on
  // from there.
  std::thread relay([&, rx = std::move(rx)]() mutable {
    import_progress_relay(std::move(rx), [&](const pgn::ImportProgress& p) { seen.push_back(p.games_imported); });
  });
  for (std::uint64_t i = 1; i <= 200; ++i) tx.send(item(200, i, 0, 0));
  // Ends the relay's loop; without it the join would wait forever. `seen` needs no lock because it
  // is read only after the join.
  tx.close();
  relay.join();
  ASSERT_EQ(seen.size(), 200u);
  for (std::uint64_t i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i + 1);
}

// Items hold running totals, so the later one replaces the earlier: 7 games, not 1 + 7.
TEST(ProgressThreads, CollectorKeepsOnlyTheLastItem) {
  auto [tx, rx] = util::make_channel<pgn::ImportProgress>();
  tx.send(item(10, 1, 2, 3));
  tx.send(item(10, 7, 8, 9));
  tx.close();
  EXPECT_EQ(collect_last_progress(std::move(rx)), (LastProgress{7, 8, 9}));
}

}  // namespace
}  // namespace morvex::database
