#pragma once
// What a finished import tells the user: how many games it stored, how many
// it skipped as duplicates, every game it refused and every warning, each
// with its file, game number, line and reason, the files it could not read
// and why an import stopped before the end of a file, so that nothing is
// left out without a word. Plain functions and values: the database panel
// and the report window show them, and the report file beside the database
// keeps them (import_report_file_text).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/scalable/import.h"
#include "database/services/worker_messages.h"
#include "pgn/import_warning.h"

namespace morvex::app {

// A game of an imported file the report names: one the import refused, or
// one it stored with a warning.
struct RefusedGame {
  std::string file_name;          // empty for a one-file import whose file is not known
  std::uint64_t game_number = 0;  // place among the games of its file, from 1
  std::string reason;
  std::uint64_t line = 0;         // where the game begins in its file; 0 when not known
  bool operator==(const RefusedGame&) const = default;
};

// A file the import read only in part: what stopped it and what it kept.
struct StoppedFile {
  std::string file_name;
  std::string reason;
  std::uint64_t games_stored = 0;
  bool operator==(const StoppedFile&) const = default;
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
  // Why each file of failed_files was not read, in the same order (may be
  // shorter when not known).
  std::vector<std::string> failure_reasons = {};
  std::vector<StoppedFile> stopped = {};
  bool operator==(const ImportReport&) const = default;
};

// `file_name` names the file of a one-file import.
ImportReport import_report(const database::ImportSummary& summary, const std::string& file_name = {});
ImportReport import_report(const database::WorkerEvent::ImportFilesComplete& complete);
// A one-file import that failed: what stopped it, and the games it had
// stored before (the error's games_written).
ImportReport import_failure_report(const database::StoreError& error, const std::string& file_name);

// One line for the status line, e.g. "Import complete: 5 games imported,
// 1 duplicate skipped, 2 games refused (first: game 3: Unterminated comment
// starting at line 12), 4 warnings".
std::string import_report_text(const ImportReport& report);
// The status message of a one-file import that failed: "Import error: …",
// followed by the games stored before it stopped when there are any.
std::string import_failure_text(const database::StoreError& error);

// "game 3: reason", or "a.pgn, game 3: reason" when the file is known.
std::string refused_game_text(const RefusedGame& refused);
// "game 3: text", or "a.pgn, game 3: text".
std::string game_warning_text(const GameWarning& warning);

// The warnings counted by kind, in the kinds' order, kinds without any left out.
std::vector<std::pair<pgn::ImportWarningKind, std::uint64_t>> warning_counts(const std::vector<GameWarning>& warnings);
// "a.pgn, game 3, line 45: reason": a line of the report file.
std::string reported_game_line(const RefusedGame& game);

// The lines that open the report: the outcome, the counts, the files not
// read and the files read in part.
std::vector<std::string> import_report_headline(const ImportReport& report);

// The report file of a database: the database folder's name with
// ".import-report.txt" appended, beside the folder.
std::filesystem::path import_report_path(const std::filesystem::path& database_folder);
// The whole report as the file keeps it: a heading naming the database,
// the headline, then every refused game and every warning, one a line.
std::string import_report_file_text(const ImportReport& report, const std::string& database_name);

}  // namespace morvex::app
