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

#include "database/chesscom/chesscom_client.h"
#include "database/chesscom/year_month.h"
#include "database/kv/database.h"
#include "database/kv/import_records.h"
#include "database/kv/db_messages.h"
#include "util/channel.h"

namespace morvex::database::kv {

// Reads the files one after another and saves game by game; a game equal
// (by fingerprint) to one seen earlier in the same call is dropped. Progress
// after a file at most every 2 seconds, and always after the last.
[[nodiscard]] std::expected<BulkImportSummary, DbError> run_bulk_import(Database& db,
                                                                        const std::vector<std::filesystem::path>& paths,
                                                                        util::Sender<DbResponse>& progress);

// The number of games in a PGN file, counted on a thread of its own for at
// most five seconds; none when the count takes longer or fails.
std::optional<std::uint64_t> estimate_game_count(const std::filesystem::path& path);

// Reads each file in blocks of whole games (a game is never cut), parses the
// blocks on the thread pool and commits batches in file order, so ids follow
// the files. The requester's cancel flag is read between blocks. Drops no
// duplicates.
[[nodiscard]] std::expected<ParallelImportSummary, DbError> run_parallel_import(
    Database& db, const std::vector<std::filesystem::path>& paths, const LoaderConfig& config,
    util::Sender<DbResponse>& progress);

// Downloads the months of the client's range that the database has not
// recorded (and the current month), saving and recording month by month; the
// cancel flag is read between months. Errors come back as the text of the
// error reply.
[[nodiscard]] std::expected<ChessComSummary, std::string> run_chesscom_download(
    ChessComClient& client, Database& db, const std::shared_ptr<std::atomic<bool>>& cancel,
    util::Sender<DbResponse>& progress);
// The same with a client of the default transport; `base_url` replaces the
// service's address (tests use a loopback server).
[[nodiscard]] std::expected<ChessComSummary, std::string> run_chesscom_download(
    Database& db, const std::string& username, std::optional<YearMonthRange> range,
    const std::shared_ptr<std::atomic<bool>>& cancel, util::Sender<DbResponse>& progress,
    const std::optional<std::string>& base_url);

}  // namespace morvex::database::kv
