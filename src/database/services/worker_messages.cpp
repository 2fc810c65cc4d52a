/*
 * Gives worker messages their readable form: a status line chosen by a download's outcome kind,
 * and an event name looked up by the position of the held struct in the variant.
 */
#include "database/services/worker_messages.h"

#include <array>

namespace morvex::database {

std::string_view ChessComOutcome::status_line() const {
  switch (kind) {
    case Kind::Completed: return "✓ Download complete";
    case Kind::Cancelled: return "⚠ Download cancelled";
    case Kind::Failed: return "✗ Download failed";
    case Kind::Partial: return "⚠ Partial download";
    case Kind::UpToDate: return "✓ Already up to date";
  }
  return "";
}

std::string_view WorkerEvent::name() const {
  // Must follow the order of WorkerEvent::Variant: GameLoaded is alternative 4, so its name is
  // entry 4. A surplus name fails to compile, but a forgotten one just leaves the last entry
  // empty.
  static constexpr std::array<std::string_view, std::variant_size_v<Variant>> kNames = {
      "ImportProgress",    "ImportComplete",      "SearchResult",      "PositionResult",
      "GameLoaded",        "ExportComplete",      "CompactionComplete", "MigrationResult",
      "GameAdded",         "GameDeleted",         "GameUpserted",      "IndexProgress",
      "IndexRebuilt",      "GamesLoaded",         "PositionStatsResult", "ExportAllProgress",
      "ExportAllComplete", "ExportAllFailed",     "WorkerPanic",       "ImportFilesProgress",
      "ImportFilesComplete", "ChessComComplete",  "ChessComFailed",
  };
  return kNames[value.index()];
}

}  // namespace morvex::database
