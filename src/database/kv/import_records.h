#pragma once
// Progress and summary records of the three imports into a key-value
// database (sequential PGN import, parallel PGN import, Chess.com download),
// carried unchanged by the database worker's replies.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/chesscom/year_month.h"
#include "pgn/game_record_builder.h"

namespace morvex::database::kv {

// A game of a PGN text that could not be imported; its label is the path of
// the file it came from.
using RejectedGame = pgn::RejectedGame;

// A warning of a game that was imported (repaired, or a header value that
// did not read), with the file it came from.
struct FileImportWarning {
  std::filesystem::path path;
  pgn::ImportWarning warning;  // game_number: 1-based among all games of that file
  bool operator==(const FileImportWarning&) const = default;
};

struct BulkImportStatus {
  std::filesystem::path current_file;  // the file just finished
  std::vector<RejectedGame> errors;    // of every file finished so far
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates = 0;
  bool operator==(const BulkImportStatus&) const = default;
};

struct BulkImportSummary {
  std::vector<RejectedGame> errors;
  std::vector<FileImportWarning> warnings;  // file by file, in game order
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t error_count = 0;
  bool operator==(const BulkImportSummary&) const = default;
};

// Settings of a parallel import. The cancel flag belongs to whoever asked for
// the import; the import reads it between files, blocks and batches.
struct LoaderConfig {
  static constexpr std::uint64_t kMaxBlockSize = 268'435'456;
  static constexpr std::uint64_t kMinBlockSize = 1'048'576;
  static constexpr std::uint64_t kMinBatchSize = 100;
  static constexpr std::uint64_t kMaxBatchSize = 1'000'000;

  std::shared_ptr<std::atomic<bool>> cancel;
  std::uint64_t block_size = 4 * 1'048'576;
  std::uint64_t batch_size = 10'000;

  // Block size within 1 MiB..256 MiB (a smaller block would only split
  // games), batch size within 100..1,000,000.
  LoaderConfig sanitized() const;
};

struct ParallelImportError {
  std::filesystem::path path;
  std::string message;
  std::uint64_t game_number = 0;  // 1-based among all games of the file
  bool operator==(const ParallelImportError&) const = default;
};

struct ParallelImportStatus {
  std::optional<std::uint64_t> estimated_total;
  std::optional<double> eta_seconds;
  std::filesystem::path current_file;
  std::uint64_t games_processed = 0;
  std::uint64_t error_count = 0;
  double games_per_second = 0;
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  bool operator==(const ParallelImportStatus&) const = default;
};

struct ParallelImportSummary {
  std::vector<ParallelImportError> errors;
  std::vector<FileImportWarning> warnings;  // file by file, in game order
  std::uint64_t games_imported = 0;
  bool cancelled = false;
  bool operator==(const ParallelImportSummary&) const = default;
};

using FailedMonth = MonthFailure;

struct ChessComStatus {
  std::uint64_t months_total = 0;
  std::uint64_t months_done = 0;
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t games_rejected = 0;
  YearMonth current_month;
  bool operator==(const ChessComStatus&) const = default;
};

struct ChessComSummary {
  std::vector<FailedMonth> failed_months;
  std::uint64_t months_fetched = 0;
  std::uint64_t months_skipped = 0;
  std::uint64_t games_found = 0;
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t games_rejected = 0;
  bool cancelled = false;  // stopped between months by the requester
  bool operator==(const ChessComSummary&) const = default;
};

}  // namespace morvex::database::kv
