#pragma once
// The three imports into a key-value database, as the database worker runs
// them: progress goes out on the worker's reply sender (an undeliverable
// message is dropped), the summary or the error is returned for the final
// reply.

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/chesscom/year_month.h"
#include "database/kv/database.h"
#include "database/kv/import_records.h"
#include "database/kv/worker_messages.h"
#include "util/channel.h"

namespace morvex::database::kv {

// Reads the files one after another and saves game by game; a game equal
// (by fingerprint) to one seen earlier in the same call is dropped. Progress
// after a file at most every 2 seconds, and always after the last.
[[nodiscard]] std::expected<BulkImportSummary, DbError> run_bulk_import(Database& db,
                                                                        const std::vector<std::filesystem::path>& paths,
                                                                        util::Sender<DbResponse>& progress);

[[nodiscard]] std::expected<ParallelImportSummary, DbError> run_parallel_import(
    Database& db, const std::vector<std::filesystem::path>& paths, const LoaderConfig& config,
    util::Sender<DbResponse>& progress);

// Errors come back as the text of the error reply.
[[nodiscard]] std::expected<ChessComSummary, std::string> run_chesscom_download(
    Database& db, const std::string& username, std::optional<YearMonthRange> range,
    const std::shared_ptr<std::atomic<bool>>& cancel, util::Sender<DbResponse>& progress);

}  // namespace morvex::database::kv
