#pragma once
// The short-lived threads that drain one PGN import's progress channel while
// the import runs on the store worker thread, so that the import never waits
// for the event channel:
//  - import_progress_relay (single-file import): forwards every item;
//  - import_files_progress (each file of a multi-file import): turns every
//    item into overall figures for the whole run;
//  - collect_last_progress (each downloaded month): keeps the last item.
// Each ends when the import has returned and the worker dropped the sending
// end of the progress channel. None of them touches the store.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pgn/import_progress.h"
#include "util/channel.h"

namespace morvex::database {

using ProgressClock = std::chrono::steady_clock;
// Source of "now" for the progress arithmetic; tests pass a fake one.
using ProgressNow = std::function<ProgressClock::time_point()>;

// Overall progress of a multi-file import (the ImportFilesProgress event).
struct ImportFilesProgress {
  std::string current_file;
  std::optional<std::chrono::nanoseconds> eta;
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates_skipped = 0;
  std::uint64_t file_index = 0;  // 0-based
  std::uint64_t files_total = 0;
  double games_per_second = 0.0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t error_count = 0;
  std::uint64_t failed_so_far = 0;
  bool operator==(const ImportFilesProgress&) const = default;
};

// What import_files_progress knows of the run when a file starts.
struct FilesProgressStart {
  std::string file_name;
  ProgressClock::time_point start_time;  // when the whole run started, not this file
  std::uint64_t file_size = 0;
  std::uint64_t bytes_before = 0;  // sizes of the earlier processed files
  std::uint64_t bytes_total = 0;   // sizes of every readable file of the run
  std::uint64_t games_before = 0;
  std::uint64_t duplicates_before = 0;
  std::uint64_t file_index = 0;
  std::uint64_t files_total = 0;
  std::uint64_t errors_before = 0;
  std::uint64_t failed_so_far = 0;
};

// No time-left estimate or rate before this much of the run has passed.
inline constexpr double kFilesProgressWarmUpSeconds = 3.0;

// The overall figures for one progress item of the current file at `now`.
// The file's share of bytes is its size times the games done with (stored,
// duplicates and errors) / total estimate, not capped at 1; 0 without an
// estimate.
ImportFilesProgress files_progress_report(const FilesProgressStart& start, const pgn::ImportProgress& item,
                                          ProgressClock::time_point now);

// Games imported and duplicates skipped of the last item (0 and 0 if none).
struct FilesProgressLast {
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates_skipped = 0;
  bool operator==(const FilesProgressLast&) const = default;
};

// Games imported, duplicates skipped and errors of the last item (zeros if none).
struct LastProgress {
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates_skipped = 0;
  std::uint64_t errors = 0;
  bool operator==(const LastProgress&) const = default;
};

// Relay thread body: `send` gets every item unchanged, in order.
void import_progress_relay(util::Receiver<pgn::ImportProgress> items,
                           const std::function<void(const pgn::ImportProgress&)>& send);

// Aggregator thread body: `send` gets files_progress_report of every item.
FilesProgressLast import_files_progress(util::Receiver<pgn::ImportProgress> items,
                                        const std::function<void(ImportFilesProgress)>& send,
                                        const FilesProgressStart& start, const ProgressNow& now);

// Collector thread body: sends nothing, returns the last item's counts.
LastProgress collect_last_progress(util::Receiver<pgn::ImportProgress> items);

}  // namespace morvex::database
