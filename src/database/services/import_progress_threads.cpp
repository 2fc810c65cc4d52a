/*
 * Drains a channel of import progress items in three ways and does the arithmetic that turns one
 * file's counts into figures for a whole run. Each draining loop blocks in recv() and returns once
 * that yields nothing. A report is computed afresh from the run's starting totals and the newest
 * item, so an item's counts must be running totals for its file, not increments. Sums of counts
 * stop at the largest value instead of wrapping.
 */
#include "database/services/import_progress_threads.h"

#include <cmath>
#include <limits>
#include <utility>

namespace morvex::database {

namespace {

// double to u64: below 0 (and NaN) gives 0, beyond the range the largest value.
std::uint64_t saturating_u64(double value) {
  // Negated because comparisons with NaN are false: `value <= 0.0` would let NaN reach the cast,
  // which is undefined for it.
  if (!(value > 0.0)) return 0;
  constexpr double kLimit = 18446744073709551616.0;  // 2^64
  if (value >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// Zero, negative and NaN give 0; from about 9.2e9 seconds on, the longest duration.
std::chrono::nanoseconds seconds_to_nanoseconds(double seconds) {
  constexpr double kMaxSeconds = static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 1e9;
  if (!(seconds > 0.0)) return std::chrono::nanoseconds(0);
  if (seconds >= kMaxSeconds) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = a + b;
  // An unsigned sum is smaller than an operand exactly when it wrapped.
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace

ImportFilesProgress files_progress_report(const FilesProgressStart& start, const pgn::ImportProgress& item,
                                          ProgressClock::time_point now) {
  double fraction = 0.0;
  if (item.total_estimate && *item.total_estimate != 0) {
    // Games written (not merely read), skipped or refused: the batches still
    // being written behind the reading are work left.
    fraction = static_cast<double>(item.games_done()) / static_cast<double>(*item.total_estimate);
  }
  // With file_size 1000 and 50 of an estimated 200 games done, this is 250; bytes_before 3000 then
  // makes bytes_done 3250.
  std::uint64_t file_bytes_done = saturating_u64(static_cast<double>(start.file_size) * fraction);
  std::uint64_t bytes_done = saturating_add(start.bytes_before, file_bytes_done);
  double elapsed = std::chrono::duration<double>(now - start.start_time).count();
  std::uint64_t games = saturating_add(start.games_before, item.games_imported);

  ImportFilesProgress report;
  report.current_file = start.file_name;
  // Both conditions keep the divisors below above zero; until they hold, eta stays empty and the
  // rate 0.
  if (bytes_done > 0 && elapsed >= kFilesProgressWarmUpSeconds) {
    double byte_rate = static_cast<double>(bytes_done) / elapsed;
    // An estimate that was too low can push bytes_done past the total, where the unsigned
    // subtraction would wrap.
    std::uint64_t remaining = start.bytes_total > bytes_done ? start.bytes_total - bytes_done : 0;
    report.eta = seconds_to_nanoseconds(static_cast<double>(remaining) / byte_rate);
    // Earlier files' games count here because elapsed spans the whole run.
    report.games_per_second = static_cast<double>(games) / elapsed;
  }
  report.games_imported = games;
  report.duplicates_skipped = saturating_add(start.duplicates_before, item.duplicates_skipped);
  report.file_index = start.file_index;
  report.files_total = start.files_total;
  report.bytes_total = start.bytes_total;
  report.bytes_done = bytes_done;
  report.error_count = saturating_add(start.errors_before, item.errors);
  report.failed_so_far = start.failed_so_far;
  return report;
}

void import_progress_relay(util::Receiver<pgn::ImportProgress> items,
                           const std::function<void(const pgn::ImportProgress&)>& send) {
  while (auto item = items.recv()) send(*item);
}

FilesProgressLast import_files_progress(util::Receiver<pgn::ImportProgress> items,
                                        const std::function<void(ImportFilesProgress)>& send,
                                        const FilesProgressStart& start, const ProgressNow& now) {
  FilesProgressLast last;
  while (auto item = items.recv()) {
    send(files_progress_report(start, *item, now()));
    // Replaced, not added to, since the newest item already includes the earlier ones.
    last = {item->games_imported, item->duplicates_skipped};
  }
  return last;
}

LastProgress collect_last_progress(util::Receiver<pgn::ImportProgress> items) {
  LastProgress last;
  while (auto item = items.recv()) last = {item->games_imported, item->duplicates_skipped, item->errors};
  return last;
}

}  // namespace morvex::database
