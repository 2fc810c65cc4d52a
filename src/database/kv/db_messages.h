#pragma once
// The protocol between the application and the database worker thread:
// DbRequest (asked of the worker), DbResponse (its replies). Values only;
// every message owns what it carries and crosses threads by value.
//
// Each is a std::variant of small structs in the protocol's order; build one
// from its struct, e.g. worker.send(DbRequest::LoadGame{.id = DatabaseId{3}, .game_id = 42}),
// and read one with response.get_if<DbResponse::GameLoaded>().
//
// Replies carry no request number: a receiver matches them by kind and by
// the database id they carry. Every request but Cancel and Shutdown ends with
// exactly one final reply (the multi-database statistics: one reply per
// listed database, then StatsDone); import progress comes before it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "database/chesscom/year_month.h"
#include "database/kv/database.h"
#include "database/kv/import_records.h"
#include "database/kv/metadata_index.h"
#include "game/game_record.h"

namespace morvex::database::kv {

// Chosen by the sender of OpenDatabase or CreateDatabase; the worker never
// invents one.
struct DatabaseId {
  std::uint64_t value = 0;
  auto operator<=>(const DatabaseId&) const = default;
  // "DatabaseId(3)": how not-found messages name a database.
  std::string debug() const { return "DatabaseId(" + std::to_string(value) + ")"; }
};

struct DatabaseIdHash {
  std::size_t operator()(DatabaseId id) const { return std::hash<std::uint64_t>{}(id.value); }
};

// Position hits beyond a page are counted and enter the move statistics but
// get no summary: the start position hits every game of a database.
inline constexpr std::uint64_t kDefaultHitPage = 1000;

// One move played from a searched position.
struct MoveStatRow {
  std::string san;
  std::vector<std::uint64_t> game_ids;  // one per hit that continued with this move, in hit order
  std::uint64_t count = 0;
  std::uint8_t white_pct = 0;
  std::uint8_t draw_pct = 0;
  std::uint8_t black_pct = 0;
  bool operator==(const MoveStatRow&) const = default;
};

struct NextMoveStats {
  std::vector<MoveStatRow> rows;  // most frequent first; equal counts by SAN bytes
  std::uint64_t total = 0;        // sum of the rows' counts
  bool operator==(const NextMoveStats&) const = default;
};

struct DbRequest {
  struct OpenDatabase {
    DatabaseId id;
    std::filesystem::path path;
  };
  // Creates the database, or opens it when the folder already holds one.
  struct CreateDatabase {
    DatabaseId id;
    std::filesystem::path path;
  };
  struct CloseDatabase {
    DatabaseId id;
  };
  struct BulkImport {
    DatabaseId id;
    std::vector<std::filesystem::path> paths;
  };
  struct SearchMetadata {
    DatabaseId id;
    MetadataQuery query;
  };
  // Summaries for hits [offset, offset + limit); `total` and the statistics
  // cover every hit.
  struct SearchPosition {
    DatabaseId id;
    std::string fen;
    std::uint64_t offset = 0;
    std::uint64_t limit = kDefaultHitPage;
  };
  struct SearchPawnStructure {
    DatabaseId id;
    std::string fen;
    std::uint64_t offset = 0;
    std::uint64_t limit = kDefaultHitPage;
  };
  struct PositionStats {
    std::vector<DatabaseId> ids;
    std::string fen;
    std::uint64_t offset = 0;
    std::uint64_t limit = kDefaultHitPage;
  };
  struct PawnStructureStats {
    std::vector<DatabaseId> ids;
    std::string fen;
    std::uint64_t offset = 0;
    std::uint64_t limit = kDefaultHitPage;
  };
  struct ListGames {
    DatabaseId id;
    ListQuery query;
  };
  struct LoadGame {
    DatabaseId id;
    std::uint64_t game_id = 0;
  };
  struct SaveGame {
    DatabaseId id;
    game::GameRecord record;  // stored as a new game; its id is ignored
  };
  struct UpdateGame {
    DatabaseId id;
    game::GameRecord record;  // its id names the stored game it replaces
  };
  struct DeleteGames {
    DatabaseId id;
    std::vector<std::uint64_t> game_ids;
  };
  struct ExportGames {
    DatabaseId id;
    std::vector<std::uint64_t> game_ids;
    std::filesystem::path path;
  };
  struct ChessComDownload {
    DatabaseId id;
    std::string username;
    std::optional<YearMonth> start;
    std::optional<YearMonth> end;
  };
  struct ParallelBulkImport {
    DatabaseId id;
    LoaderConfig config;
    std::vector<std::filesystem::path> paths;
  };
  struct Cancel {};
  struct GetRandomPuzzle {
    DatabaseId id;
  };
  struct GetPuzzleByIndex {
    DatabaseId id;
    std::uint64_t index = 0;  // in the order of ListGames by date, ascending
  };
  struct ListPuzzleCount {
    DatabaseId id;
  };
  struct GetRandomOpeningLine {
    DatabaseId id;
  };
  struct AddToOpeningTree {
    DatabaseId id;
    game::GameRecord record;
  };
  struct LoadOpeningLines {
    DatabaseId id;
  };
  struct Shutdown {};
  // Stores many records as new games in one write (ids in list order):
  // for filling a companion database from another database's games.
  struct SaveGames {
    DatabaseId id;
    std::vector<game::GameRecord> records;
  };

  using Variant = std::variant<OpenDatabase, CreateDatabase, CloseDatabase, BulkImport, SearchMetadata,
                               SearchPosition, SearchPawnStructure, PositionStats, PawnStructureStats, ListGames,
                               LoadGame, SaveGame, UpdateGame, DeleteGames, ExportGames, ChessComDownload,
                               ParallelBulkImport, Cancel, GetRandomPuzzle, GetPuzzleByIndex, ListPuzzleCount,
                               GetRandomOpeningLine, AddToOpeningTree, LoadOpeningLines, Shutdown, SaveGames>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  DbRequest(T&& request) : value(std::forward<T>(request)) {}  // NOLINT: implicit by design

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  Variant value;
};

struct DbResponse {
  struct Opened {
    std::filesystem::path path;
    DatabaseId id;
    DatabaseInfo info;
  };
  struct Closed {
    DatabaseId id;
  };
  struct Created {
    std::filesystem::path path;
  };
  struct BulkImportProgress {
    BulkImportStatus status;
  };
  struct BulkImportFinished {
    BulkImportSummary summary;
  };
  struct ParallelImportProgress {
    ParallelImportStatus status;
  };
  struct ParallelImportFinished {
    ParallelImportSummary summary;
  };
  struct SearchResults {
    std::vector<GameSummary> games;
    std::optional<NextMoveStats> move_stats;
    std::uint64_t total = 0;
  };
  struct DatabaseStats {
    DatabaseId id;
    std::vector<GameSummary> games;
    std::optional<NextMoveStats> move_stats;
    std::uint64_t total = 0;
  };
  struct DatabaseStatsFailed {
    DatabaseId id;
    std::string message;
  };
  struct StatsDone {};
  struct GameLoaded {
    game::GameRecord record;
    DatabaseId id;
  };
  struct GameSaved {
    DatabaseId id;
    std::uint64_t game_id = 0;
  };
  struct GameUpdated {};
  struct GamesDeleted {
    DatabaseId id;
    std::uint64_t count = 0;  // ids in the request, found or not
  };
  struct GamesExported {
    std::filesystem::path path;
    DatabaseId id;
  };
  struct ChessComProgress {
    ChessComStatus status;
  };
  struct ChessComFinished {
    ChessComSummary summary;
  };
  struct RandomPuzzle {
    game::GameRecord record;
  };
  struct PuzzleByIndex {
    game::GameRecord record;
  };
  struct PuzzleCount {
    DatabaseId id;
    std::uint64_t count = 0;
  };
  struct RandomOpeningLine {
    game::GameRecord record;
  };
  struct OpeningLines {
    std::vector<game::GameRecord> records;
  };
  struct Error {
    std::optional<DatabaseId> id;
    std::string message;
  };
  struct GamesSaved {
    DatabaseId id;
    std::uint64_t first_game_id = 0;
    std::uint64_t count = 0;
  };

  using Variant = std::variant<Opened, Closed, Created, BulkImportProgress, BulkImportFinished,
                               ParallelImportProgress, ParallelImportFinished, SearchResults, DatabaseStats,
                               DatabaseStatsFailed, StatsDone, GameLoaded, GameSaved, GameUpdated, GamesDeleted,
                               GamesExported, ChessComProgress, ChessComFinished, RandomPuzzle, PuzzleByIndex,
                               PuzzleCount, RandomOpeningLine, OpeningLines, Error, GamesSaved>;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  DbResponse(T&& response) : value(std::forward<T>(response)) {}  // NOLINT: implicit by design

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  Variant value;
};

}  // namespace morvex::database::kv
