/*
 * Gathers what an import did into one ImportReport value and renders it as text. A finished run
 * enters through an import_report overload and a failed one-file import through
 * import_failure_report; add_refused and add_warnings copy the games of one file together with its
 * name. The text functions then only read that value, except import_failure_text, which words the
 * error directly. import_report_text squeezes the result into one line, while
 * import_report_file_text starts with the headline lines and lists every refused game and warning.
 */
#include "app/database/import_report.h"

#include <algorithm>

#include "util/number_text.h"

namespace morvex::app {
namespace {

void add_refused(ImportReport& report, const std::string& file_name,
                 const std::vector<database::RejectedGame>& rejected) {
  for (const database::RejectedGame& game : rejected) {
    // game_index counts from 0 and the report from 1: index 2 is listed as game 3.
    report.refused.push_back(RefusedGame{file_name, game.game_index + 1, game.reason, game.line});
  }
}

void add_warnings(ImportReport& report, const std::string& file_name,
                  const std::vector<pgn::ImportWarning>& warnings) {
  for (const pgn::ImportWarning& w : warnings) {
    // game_number is copied as it is, already counted from 1; adding 1 as for refused games would
    // name the wrong game.
    report.warnings.push_back(GameWarning{file_name, w.game_number, w.kind, w.text});
  }
}

}  // namespace

// Leaves failed_files, failure_reasons and stopped empty: a one-file import that fails yields a
// StoreError instead of a summary and goes through import_failure_report.
ImportReport import_report(const database::ImportSummary& summary, const std::string& file_name) {
  ImportReport report;
  report.games_imported = summary.games_imported;
  report.duplicates_skipped = summary.duplicates_skipped;
  report.cancelled = summary.cancelled;
  add_refused(report, file_name, summary.errors);
  add_warnings(report, file_name, summary.warnings);
  return report;
}

ImportReport import_report(const database::WorkerEvent::ImportFilesComplete& complete) {
  ImportReport report;
  report.games_imported = complete.games_imported;
  report.duplicates_skipped = complete.duplicates_skipped;
  report.cancelled = complete.cancelled;
  report.failed_files = complete.failed_files;
  report.failure_reasons = complete.failure_reasons;
  for (const database::FileImportResult& file : complete.imported_files) {
    add_refused(report, file.file_name, file.refused);
    add_warnings(report, file.file_name, file.warnings);
    // A file that broke off keeps its refused games and warnings, added just above, and is listed
    // in stopped as well.
    if (file.failure) report.stopped.push_back(StoppedFile{file.file_name, *file.failure, file.games_imported});
  }
  return report;
}

ImportReport import_failure_report(const database::StoreError& error, const std::string& file_name) {
  ImportReport report;
  report.games_imported = error.games_written;
  // The games already written decide where the file goes: with 120 it was read in part and is
  // listed as stopped after 120, with 0 it counts as not read. The second case fills both lists
  // together, since a reason is matched to its file by index.
  if (error.games_written > 0) {
    report.stopped.push_back(StoppedFile{file_name, error.display(), error.games_written});
  } else {
    report.failed_files.push_back(file_name);
    report.failure_reasons.push_back(error.display());
  }
  return report;
}

std::string refused_game_text(const RefusedGame& refused) {
  std::string text = refused.file_name.empty() ? "" : refused.file_name + ", ";
  return text + "game " + std::to_string(refused.game_number) + ": " + refused.reason;
}

std::string game_warning_text(const GameWarning& warning) {
  std::string text = warning.file_name.empty() ? "" : warning.file_name + ", ";
  return text + "game " + std::to_string(warning.game_number) + ": " + warning.text;
}

std::vector<std::pair<pgn::ImportWarningKind, std::uint64_t>> warning_counts(const std::vector<GameWarning>& warnings) {
  std::vector<std::pair<pgn::ImportWarningKind, std::uint64_t>> counts;
  for (const GameWarning& w : warnings) {
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == w.kind; });
    if (it == counts.end()) {
      counts.emplace_back(w.kind, 1);
    } else {
      ++it->second;
    }
  }
  // Pairs compare by kind first, and each kind has one entry, so the count never decides the
  // order. With kind A before kind B, the warnings B, A, B give (B, 2), (A, 1) and after sorting
  // (A, 1), (B, 2).
  std::sort(counts.begin(), counts.end());
  return counts;
}

std::string reported_game_line(const RefusedGame& game) {
  std::string text = game.file_name.empty() ? "" : game.file_name + ", ";
  text += "game " + std::to_string(game.game_number);
  if (game.line != 0) text += ", line " + std::to_string(game.line);
  return text + ": " + game.reason;
}

std::string import_report_text(const ImportReport& report) {
  std::string text = report.cancelled ? "Import cancelled: " : "Import complete: ";
  text += util::count_text(report.games_imported, "game imported", "games imported");
  text += ", " + util::count_text(report.duplicates_skipped, "duplicate skipped", "duplicates skipped");
  text += ", " + util::count_text(report.refused.size(), "game refused", "games refused");
  // Only the first refusal is quoted, which keeps this to one line; front() needs the check for an
  // empty list.
  if (!report.refused.empty()) text += " (first: " + refused_game_text(report.refused.front()) + ")";
  if (!report.warnings.empty()) text += ", " + util::count_text(report.warnings.size(), "warning", "warnings");
  if (!report.failed_files.empty()) {
    text += "; " + util::count_text(report.failed_files.size(), "file", "files") + " not read: ";
    for (std::size_t i = 0; i < report.failed_files.size(); ++i) {
      if (i > 0) text += ", ";
      text += report.failed_files[i];
    }
  }
  for (const StoppedFile& file : report.stopped) {
    text += "; " + file.file_name + " stopped after " + util::count_text(file.games_stored, "game", "games") + ": " +
            file.reason;
  }
  return text;
}

std::string import_failure_text(const database::StoreError& error) {
  std::string text = "Import error: " + error.display();
  if (error.games_written > 0) {
    text += error.games_written == 1 ? "; the game read before it is stored"
                                     : "; the " + util::format_thousands(error.games_written) +
                                           " games read before it are stored";
  }
  return text;
}

std::vector<std::string> import_report_headline(const ImportReport& report) {
  std::vector<std::string> lines;
  // A cancel outranks a stopped file: with both, this line opens as cancelled and the stopped file
  // still gets its own line below.
  std::string outcome = report.cancelled ? "Import cancelled: " : !report.stopped.empty() ? "Import stopped: "
                                                                                       : "Import complete: ";
  outcome += util::count_text(report.games_imported, "game stored", "games stored") + ", " +
             util::count_text(report.duplicates_skipped, "duplicate skipped", "duplicates skipped") + ", " +
             util::count_text(report.refused.size(), "game refused", "games refused") + ", " +
             util::count_text(report.warnings.size(), "warning", "warnings");
  lines.push_back(std::move(outcome));
  for (std::size_t i = 0; i < report.failed_files.size(); ++i) {
    std::string line = "Not read: " + report.failed_files[i];
    // The reasons may run out before the files do; without this bound the index would read past
    // the end of failure_reasons.
    if (i < report.failure_reasons.size()) line += " (" + report.failure_reasons[i] + ")";
    lines.push_back(std::move(line));
  }
  for (const StoppedFile& file : report.stopped) {
    lines.push_back("Stopped in " + (file.file_name.empty() ? std::string("the file") : file.file_name) + " after " +
                    util::count_text(file.games_stored, "game was", "games were") + " stored: " + file.reason);
  }
  return lines;
}

std::filesystem::path import_report_path(const std::filesystem::path& database_folder) {
  std::filesystem::path folder = database_folder;
  // "db/" names the folder "db" too.
  if (!folder.has_filename()) folder = folder.parent_path();
  // += extends the last name without a separator, so "games/db" becomes
  // "games/db.import-report.txt" beside the folder; /= would put the file inside it.
  folder += ".import-report.txt";
  return folder;
}

std::string import_report_file_text(const ImportReport& report, const std::string& database_name) {
  std::string text = "Import report of the database " + database_name + "\n\n";
  for (const std::string& line : import_report_headline(report)) text += line + "\n";
  // Both section headings are written even with nothing under them, so an empty section reads as
  // (0) and not as missing.
  text += "\nRefused games (" + util::format_thousands(report.refused.size()) + "):\n";
  for (const RefusedGame& game : report.refused) text += reported_game_line(game) + "\n";
  text += "\nWarnings (" + util::format_thousands(report.warnings.size()) + "):\n";
  for (const GameWarning& warning : report.warnings) text += game_warning_text(warning) + "\n";
  return text;
}

}  // namespace morvex::app
