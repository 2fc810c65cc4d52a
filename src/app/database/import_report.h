#pragma once
// What a finished import tells the user: how many games it stored, how many
// it skipped as duplicates, and every game it refused with the reason, so
// that nothing is left out without a word. Plain functions and values; the
// database panel shows them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/scalable/import.h"
#include "database/services/worker_messages.h"
#include "pgn/import_warning.h"

namespace morvex::app {

struct RefusedGame {
  std::string file_name;          // empty for a one-file import
  std::uint64_t game_number = 0;  // place among the games of its file, from 1
  std::string reason;
  bool operator==(const RefusedGame&) const = default;
};

// A game kept with a repair or a header value that did not read.
struct GameWarning {
  std::string file_name;          // empty for a one-file import
  std::uint64_t game_number = 0;  // place among the games of its file, from 1
  pgn::ImportWarningKind kind = pgn::ImportWarningKind::HeaderValueNotRead;
  std::string text;
  bool operator==(const GameWarning&) const = default;
};

struct ImportReport {
  std::uint64_t games_imported = 0;
  std::uint64_t duplicates_skipped = 0;
  std::vector<RefusedGame> refused;  // file order, files in import order
  std::vector<std::string> failed_files;
  bool cancelled = false;
  std::vector<GameWarning> warnings;  // file order, files in import order
  bool operator==(const ImportReport&) const = default;
};

ImportReport import_report(const database::ImportSummary& summary);
ImportReport import_report(const database::WorkerEvent::ImportFilesComplete& complete);

// One line for the status line, e.g. "Import complete: 5 games imported,
// 1 duplicate skipped, 2 games refused (first: game 3: Unterminated comment
// starting at line 12), 4 warnings".
std::string import_report_text(const ImportReport& report);

// "game 3: reason", or "a.pgn, game 3: reason" when the import read several files.
std::string refused_game_text(const RefusedGame& refused);
// "game 3: text", or "a.pgn, game 3: text".
std::string game_warning_text(const GameWarning& warning);

// The warnings counted by kind, in the kinds' order, kinds without any left out.
std::vector<std::pair<pgn::ImportWarningKind, std::uint64_t>> warning_counts(const std::vector<GameWarning>& warnings);

}  // namespace morvex::app
