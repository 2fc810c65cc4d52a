#include "app/database/import_report.h"

#include <algorithm>

namespace morvex::app {
namespace {

std::string count_text(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void add_refused(ImportReport& report, const std::string& file_name,
                 const std::vector<database::RejectedGame>& rejected) {
  for (const database::RejectedGame& game : rejected) {
    report.refused.push_back(RefusedGame{file_name, game.game_index + 1, game.reason});
  }
}

void add_warnings(ImportReport& report, const std::string& file_name,
                  const std::vector<pgn::ImportWarning>& warnings) {
  for (const pgn::ImportWarning& w : warnings) {
    report.warnings.push_back(GameWarning{file_name, w.game_number, w.kind, w.text});
  }
}

}  // namespace

ImportReport import_report(const database::ImportSummary& summary) {
  ImportReport report;
  report.games_imported = summary.games_imported;
  report.duplicates_skipped = summary.duplicates_skipped;
  report.cancelled = summary.cancelled;
  add_refused(report, {}, summary.errors);
  add_warnings(report, {}, summary.warnings);
  return report;
}

ImportReport import_report(const database::WorkerEvent::ImportFilesComplete& complete) {
  ImportReport report;
  report.games_imported = complete.games_imported;
  report.duplicates_skipped = complete.duplicates_skipped;
  report.cancelled = complete.cancelled;
  report.failed_files = complete.failed_files;
  for (const database::FileImportResult& file : complete.imported_files) {
    add_refused(report, file.file_name, file.refused);
    add_warnings(report, file.file_name, file.warnings);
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
  std::sort(counts.begin(), counts.end());
  return counts;
}

std::string import_report_text(const ImportReport& report) {
  std::string text = report.cancelled ? "Import cancelled: " : "Import complete: ";
  text += count_text(report.games_imported, "game imported", "games imported");
  text += ", " + count_text(report.duplicates_skipped, "duplicate skipped", "duplicates skipped");
  text += ", " + count_text(report.refused.size(), "game refused", "games refused");
  if (!report.refused.empty()) text += " (first: " + refused_game_text(report.refused.front()) + ")";
  if (!report.warnings.empty()) text += ", " + count_text(report.warnings.size(), "warning", "warnings");
  if (!report.failed_files.empty()) {
    text += "; " + count_text(report.failed_files.size(), "file", "files") + " not read: ";
    for (std::size_t i = 0; i < report.failed_files.size(); ++i) {
      if (i > 0) text += ", ";
      text += report.failed_files[i];
    }
  }
  return text;
}

}  // namespace morvex::app
