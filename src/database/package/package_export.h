#pragma once
// Writing a `.morvex` package: the worker that builds both tables and the
// archive, and the job that runs it on a thread of its own for the
// user-interface thread to poll.

#include <expected>
#include <optional>
#include <vector>

#include "database/package/package_types.h"
#include "util/channel.h"

namespace morvex::database::package {

using PackageExportOutcome = std::expected<PackageExportResult, PackageExportError>;

// Builds and writes the package of `options`:
//  1. the output path after the extension rule (package_output_path);
//  2. the puzzles the selection keeps, less those without solution moves
//     (their number is `puzzles_excluded`);
//  3. NoData, writing nothing, when no puzzle and no line remains;
//  4. "puzzles.parquet", then "repertoire.parquet", each announced by a
//     progress message (0, rows, stage) at its start;
//  5. (0, members, AssemblingArchive) and the archive (write_package_zip).
// Nothing touches the disk before step 5. `progress` may be disconnected.
[[nodiscard]] PackageExportOutcome export_package_worker(const PackageExportOptions& options,
                                           std::optional<std::vector<PackagePuzzle>> puzzles,
                                           std::optional<std::vector<RepertoireLine>> lines,
                                           util::Sender<PackageExportProgress>& progress);

// The receiving ends of one running export. The thread owns its data, sends
// any number of progress messages and exactly one outcome, and is never
// joined: dropping the job leaves it to finish into closed channels.
struct PackageExportJob {
  util::Receiver<PackageExportProgress> progress;
  util::Receiver<PackageExportOutcome> result;
};

// Starts export_package_worker on a new detached thread.
PackageExportJob start_package_export(PackageExportOptions options, std::optional<std::vector<PackagePuzzle>> puzzles,
                                      std::optional<std::vector<RepertoireLine>> lines);

// What one frame's poll of a job found.
struct PackageExportPoll {
  std::optional<PackageExportProgress> progress;  // the last message waiting, if any
  std::optional<PackageExportResult> result;      // the outcome, once; errors as failed results
};

// Takes every waiting progress message without blocking and keeps the last,
// then tries once for the outcome. When it has arrived (or the thread ended
// without one, reported as a failed result) the job is dropped, so the
// outcome is delivered exactly once. Nothing happens without a job.
PackageExportPoll poll_package_export(std::optional<PackageExportJob>& job);

}  // namespace morvex::database::package
