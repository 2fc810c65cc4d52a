/*
 * Builds the package's tables in memory, puzzles first and repertoire second, and hands them to
 * the archive writer in one call at the end. The worker reports through a progress channel and
 * returns its outcome; start_package_export runs it on a detached thread that also turns
 * exceptions into error outcomes. The caller keeps the job in an optional and polls it until one
 * poll delivers the outcome and empties it. The two threads share nothing but the two channels.
 */
#include "database/package/package_export.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "database/package/job_channels.h"
#include "database/package/package_paths.h"
#include "database/package/package_rows.h"
#include "database/package/package_tables.h"
#include "database/package/package_zip.h"

namespace morvex::database::package {

PackageExportOutcome export_package_worker(const PackageExportOptions& options,
                                           std::optional<std::vector<PackagePuzzle>> puzzles,
                                           std::optional<std::vector<RepertoireLine>> lines,
                                           util::Sender<PackageExportProgress>& progress) {
  const std::filesystem::path output = package_output_path(options.output_path);

  std::vector<PackagePuzzle> kept;
  std::uint64_t excluded = 0;
  if (puzzles) {
    // The selection runs before the check for solutions, so a puzzle it turns away is not counted
    // as excluded.
    kept = select_puzzles(std::move(*puzzles), options.puzzles.value_or(PuzzleSelection::all()));
    // The partition is stable, so the kept puzzles stay in selection order. Solutions of 3, 0 and
    // 2 moves become 3, 2, 0 with first_empty at index 2, and one puzzle is excluded.
    const auto first_empty = std::stable_partition(kept.begin(), kept.end(), [](const PackagePuzzle& puzzle) {
      return !puzzle.solution_moves.empty();
    });
    // Counted before the erase, which invalidates first_empty.
    excluded = static_cast<std::uint64_t>(kept.end() - first_empty);
    kept.erase(first_empty, kept.end());
  }
  const bool has_lines = lines && !lines->empty();
  if (kept.empty() && !has_lines) return std::unexpected(PackageExportError{PackageExportError::Kind::NoData, {}});

  std::string puzzles_bytes;
  std::string repertoire_bytes;
  std::vector<PackageMember> members;
  if (!kept.empty()) {
    (void)progress.send({0, kept.size(), PackageExportStage::WritingPuzzles});  // a dropped receiver only misses progress
    auto bytes = build_puzzles_batch(kept);
    if (!bytes) return std::unexpected(bytes.error());
    puzzles_bytes = std::move(*bytes);
    members.push_back({kPuzzlesMember, puzzles_bytes});
  }
  if (has_lines) {
    (void)progress.send({0, lines->size(), PackageExportStage::WritingRepertoire});  // as above
    auto bytes = build_repertoire_batch(*lines);
    if (!bytes) return std::unexpected(bytes.error());
    repertoire_bytes = std::move(*bytes);
    members.push_back({kRepertoireMember, repertoire_bytes});
  }
  (void)progress.send({0, members.size(), PackageExportStage::AssemblingArchive});  // as above
  // One or two members are present here, since the NoData return ruled out none.
  auto size = write_package_zip(output, members);
  if (!size) return std::unexpected(size.error());

  PackageExportResult result;
  result.output_path = output;
  result.size_bytes = *size;
  result.puzzles_excluded = excluded;
  result.success = true;
  return result;
}

PackageExportJob start_package_export(PackageExportOptions options, std::optional<std::vector<PackagePuzzle>> puzzles,
                                      std::optional<std::vector<RepertoireLine>> lines) {
  auto [progress_tx, progress_rx] = util::make_channel<PackageExportProgress>();
  auto [result_tx, result_rx] = util::make_channel<PackageExportOutcome>();
  // The closure owns all its data, and is mutable because the lists are moved on out of it.
  // Options and the progress sender are passed by reference and live as long as the thread runs.
  std::thread([options = std::move(options), puzzles = std::move(puzzles), lines = std::move(lines),
               progress = std::move(progress_tx), result = std::move(result_tx)]() mutable {
    PackageExportOutcome outcome;
    // The thread is the boundary: whatever ends the work becomes an outcome.
    try {
      outcome = export_package_worker(options, std::move(puzzles), std::move(lines), progress);
    } catch (const std::bad_alloc&) {
      outcome = std::unexpected(PackageExportError{PackageExportError::Kind::Io,
                                                   std::make_error_code(std::errc::not_enough_memory).message()});
    } catch (const std::exception& e) {
      outcome = std::unexpected(PackageExportError{PackageExportError::Kind::Io, e.what()});
    }
    (void)result.send(std::move(outcome));  // a dropped receiver only loses the outcome
  }).detach();
  return PackageExportJob{std::move(progress_rx), std::move(result_rx)};
}

PackageExportPoll poll_package_export(std::optional<PackageExportJob>& job) {
  PackageExportPoll poll;
  if (!job) return poll;
  auto drained = drain_job(job->progress, job->result, [] {
    return PackageExportOutcome(
        std::unexpected(PackageExportError{PackageExportError::Kind::Io, "the export ended without a result"}));
  });
  poll.progress = drained.progress;
  if (drained.outcome) {
    // The first star opens the optional, the second the expected; an error is turned into a
    // result, so the caller reads one type in both cases.
    poll.result = *drained.outcome ? std::move(**drained.outcome) : drained.outcome->error().as_result();
    // Later polls then return at the top with nothing.
    job.reset();
  }
  return poll;
}

}  // namespace morvex::database::package
