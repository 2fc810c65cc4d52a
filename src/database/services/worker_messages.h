#pragma once
// The messages of a store worker: WorkerCommand (everything the holder of a
// StoreWorkerHandle can ask of a columnar store) and WorkerEvent (everything
// the worker says back). In-memory values only; they cross threads by value.
//
// Each is a std::variant of small structs, declared in the variant's order;
// construct one from its struct, e.g.
//   handle.send(WorkerCommand::GetGame{.request_id = 7, .game_id = 42});
// and read one with event.get_if<WorkerEvent::GameLoaded>() or std::visit.
//
// Ids: query_id and request_id come from one counter of the database
// manager; the worker copies them unchanged into the answering event.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "database/chesscom/year_month.h"
#include "database/scalable/game_rows.h"
#include "database/scalable/import.h"
#include "database/scalable/position_index_db.h"
#include "database/types/position_row.h"
#include "database/scalable/position_search.h"
#include "database/scalable/search.h"
#include "database/services/import_progress_threads.h"
#include "database/types/store_row.h"
#include "database/types/store_error.h"
#include "pgn/import_progress.h"

namespace morvex::database {

// One imported file of an ImportFiles run.
struct FileImportResult {
  std::string file_name;
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates_skipped = 0;
  std::uint64_t error_count = 0;
  // The games of the file that were refused, with their reasons, in file order.
  std::vector<RejectedGame> refused;
  // What was repaired or not read in the games kept, in file order.
  std::vector<pgn::ImportWarning> warnings;
  // Why the file's import stopped before its end (the games above are those
  // stored before); none when it was read to its end.
  std::optional<std::string> failure = std::nullopt;
  bool operator==(const FileImportResult&) const = default;
};

// How a Chess.com download ended.
struct ChessComOutcome {
  enum class Kind : std::uint8_t { Completed, Cancelled, Failed, Partial, UpToDate };
  Kind kind = Kind::Completed;
  std::string failure_text;  // Failed only

  static ChessComOutcome completed() { return {Kind::Completed, {}}; }
  static ChessComOutcome cancelled() { return {Kind::Cancelled, {}}; }
  static ChessComOutcome failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  static ChessComOutcome partial() { return {Kind::Partial, {}}; }
  static ChessComOutcome up_to_date() { return {Kind::UpToDate, {}}; }

  // The status line the database manager shows ("✓ Download complete", ...).
  std::string_view status_line() const;
  bool operator==(const ChessComOutcome&) const = default;
};

struct WorkerCommand {
  struct ImportPgn {
    std::filesystem::path path;
    std::uint64_t batch_size = 0;  // clamped to 10,000..1,000,000
  };
  struct Search {
    SearchFilter filter;
    std::optional<OpeningFilter> opening;
    std::uint64_t query_id = 0;
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
    std::optional<SortSpec> sort;
    RowContent content = RowContent::Whole;  // Headers: the rows' move texts stay empty
  };
  struct SearchPosition {
    std::uint64_t query_id = 0;
    std::uint64_t position_hash = 0;
    std::uint64_t limit = 0;
    std::uint64_t offset = 0;
  };
  struct GetGame {
    std::uint64_t request_id = 0;
    std::uint64_t game_id = 0;
  };
  // Writes the stored games among `ids` in the order of `ids`.
  struct ExportGames {
    std::vector<std::uint64_t> ids;
    std::filesystem::path path;
    std::uint64_t request_id = 0;
  };
  // Never travels on the command channel: the handle turns it into a signal.
  struct Cancel {};
  struct Compact {};
  struct Migrate {
    std::filesystem::path path;  // not used
  };
  struct AddGame {
    GameRow row;  // game_id 0: the store gives the next id
    std::vector<PositionRow> positions;
    std::uint64_t request_id = 0;
  };
  struct DeleteGame {
    std::uint64_t request_id = 0;
    std::uint64_t game_id = 0;
  };
  // Replaces `old_game_id` by `row`. The replacement is stored under a fresh
  // id when its id is 0, the old id, or an id a stored or deleted game has;
  // GameUpserted reports the id it got.
  struct UpsertGame {
    GameRow row;
    std::vector<PositionRow> positions;
    std::uint64_t request_id = 0;
    std::uint64_t old_game_id = 0;
  };
  struct GetGames {
    std::vector<std::uint64_t> ids;
    std::uint64_t request_id = 0;
  };
  struct SearchPositionForStats {
    std::uint64_t query_id = 0;
    std::uint64_t position_hash = 0;
  };
  struct ImportFiles {
    std::vector<std::filesystem::path> paths;
    std::uint64_t batch_size = 0;
  };
  struct BuildIndex {
    bool with_stats = false;
  };
  struct ChessComDownload {
    std::string username;
    std::optional<YearMonth> from;
    std::optional<YearMonth> to;
  };
  struct ExportAll {
    std::filesystem::path path;
  };
  struct Shutdown {};

  using Variant = std::variant<ImportPgn, Search, SearchPosition, GetGame, ExportGames, Cancel, Compact, Migrate,
                               AddGame, DeleteGame, UpsertGame, GetGames, SearchPositionForStats, ImportFiles,
                               BuildIndex, ChessComDownload, ExportAll, Shutdown>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  WorkerCommand(T&& command) : value(std::forward<T>(command)) {}  // NOLINT: implicit by design

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }

  Variant value;
};

struct WorkerEvent {
  struct ImportProgress {
    pgn::ImportProgress progress;
  };
  struct ImportComplete {
    std::expected<ImportSummary, StoreError> result;
  };
  struct SearchResult {
    std::expected<SearchPage, StoreError> result;
    std::uint64_t query_id = 0;
  };
  struct PositionResult {
    std::expected<std::vector<PositionHit>, StoreError> result;
    std::uint64_t query_id = 0;
    // Every occurrence of the position in the store, beyond the hits sent
    // (0 when not counted: the hits are then all there is to say).
    std::uint64_t total = 0;
    // The position searched (none from senders that do not say).
    std::optional<std::uint64_t> position_hash = std::nullopt;
  };
  struct GameLoaded {
    std::expected<std::optional<GameRow>, StoreError> result;  // no row: no game has the id
    std::uint64_t request_id = 0;
  };
  struct ExportComplete {
    std::expected<void, StoreError> result;
    std::uint64_t request_id = 0;
  };
  struct CompactionComplete {
    std::expected<void, StoreError> result;
  };
  struct MigrationResult {
    std::expected<void, StoreError> result;
  };
  struct GameAdded {
    std::expected<void, StoreError> result;
    std::uint64_t request_id = 0;
    std::uint64_t game_id = 0;  // the id the game is stored under; 0 when the add failed
  };
  struct GameDeleted {
    std::expected<void, StoreError> result;
    std::uint64_t request_id = 0;
  };
  struct GameUpserted {
    std::optional<std::uint64_t> new_game_id;  // present when the replacement is stored
    std::expected<void, StoreError> result;
    std::uint64_t request_id = 0;
  };
  struct IndexProgress {
    IndexBuildProgress progress;
  };
  struct IndexRebuilt {
    std::expected<IndexRebuildResult, StoreError> result;  // rows_indexed, stats_available
  };
  struct GamesLoaded {
    std::expected<std::vector<GameRow>, StoreError> result;
    std::uint64_t request_id = 0;
  };
  struct PositionStatsResult {
    std::expected<std::vector<MoveStat>, StoreError> result;
    std::uint64_t query_id = 0;
  };
  struct ExportAllProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
  };
  struct ExportAllComplete {
    std::filesystem::path path;
    std::uint64_t games_written = 0;
  };
  struct ExportAllFailed {
    std::string message;
  };
  struct WorkerPanic {
    std::string message;  // "Background worker panic: " + the failure's text
  };
  using ImportFilesProgress = ::morvex::database::ImportFilesProgress;
  struct ImportFilesComplete {
    std::vector<std::string> failed_files;
    std::vector<std::string> failure_reasons = {};  // one per failed file, in the same order
    std::vector<FileImportResult> imported_files;
    std::chrono::nanoseconds elapsed{0};
    std::uint64_t games_imported = 0;
    std::uint64_t duplicates_skipped = 0;
    std::uint64_t error_count = 0;
    std::uint64_t files_imported = 0;
    std::uint64_t files_total = 0;
    bool cancelled = false;
  };
  struct ChessComComplete {
    std::string username;
    std::uint64_t months_attempted = 0;
    std::uint64_t months_to_download = 0;
    std::uint64_t games_imported = 0;
    std::uint64_t duplicates_skipped = 0;
    std::uint64_t error_count = 0;
    YearMonth year_month;
  };
  // Sent once at the end of every download, whatever the outcome.
  struct ChessComFailed {
    std::vector<MonthFailure> failures;
    ChessComOutcome outcome;
    std::uint64_t games_imported = 0;
    std::uint64_t duplicates_skipped = 0;
    std::uint64_t error_count = 0;
    std::uint64_t months_imported = 0;
    std::uint64_t months_skipped = 0;
    std::uint64_t months_in_range = 0;
  };

  using Variant =
      std::variant<ImportProgress, ImportComplete, SearchResult, PositionResult, GameLoaded, ExportComplete,
                   CompactionComplete, MigrationResult, GameAdded, GameDeleted, GameUpserted, IndexProgress,
                   IndexRebuilt, GamesLoaded, PositionStatsResult, ExportAllProgress, ExportAllComplete,
                   ExportAllFailed, WorkerPanic, ImportFilesProgress, ImportFilesComplete, ChessComComplete,
                   ChessComFailed>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  WorkerEvent(T&& event) : value(std::forward<T>(event)) {}  // NOLINT: implicit by design

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  // The variant's name ("GameLoaded", ...), for logs and test messages.
  std::string_view name() const;

  Variant value;
};

}  // namespace morvex::database
