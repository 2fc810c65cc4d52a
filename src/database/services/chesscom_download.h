#pragma once
// The ChessComDownload command of the store worker: a player's monthly
// archives, oldest first, each downloaded to a temporary PGN file beside the
// store, imported and recorded in "chesscom_sync.json"; cancellable between
// months.

#include <functional>
#include <string>

#include "database/chesscom/chesscom_client.h"
#include "database/chesscom/year_month.h"
#include "database/services/worker_context.h"

namespace morvex::database {

// Games per write batch of one month's import.
inline constexpr std::uint64_t kChessComBatchSize = 100'000;

// Where and how the download talks to Chess.com; the program uses the
// defaults, tests point `base_url` at a loopback server.
struct ChessComDownloadOptions {
  std::string base_url{kChessComDefaultBaseUrl};
  ChessComClient::Sleeper sleeper;              // empty: real sleeps between retries
  std::function<YearMonth()> current_month;     // empty: the present UTC month
};

// "temp_chesscom_<user>_<yyyy>_<mm>.pgn" with every character of the user
// name other than a letter, digit, "-" or "_" replaced by "_", so the file
// always lies directly in the store directory.
std::string chesscom_temp_file_name(const std::string& username, const YearMonth& month);

// The archive months the command's range keeps, in list order.
std::vector<YearMonth> months_in_requested_range(const std::vector<YearMonth>& archives,
                                                 const std::optional<YearMonth>& from,
                                                 const std::optional<YearMonth>& to);

// Runs the whole download; ends with exactly one ChessComFailed event.
void run_chesscom_download(WorkerContext& context, const WorkerCommand::ChessComDownload& command,
                           const ChessComDownloadOptions& options);

// The worker's entry point: run_chesscom_download at the worker's Chess.com
// address, with real sleeps and the present month.
void handle_chesscom_download(WorkerContext& context, const WorkerCommand::ChessComDownload& command);

}  // namespace morvex::database
