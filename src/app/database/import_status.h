#pragma once
// What the database panel shows of a selected database's imports, Chess.com
// download and the import checklist, as texts and fractions without drawing.
// Everything here only reads the tab, which the store worker's events keep
// current (DatabaseManager::apply_worker_event).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/database/database_tab.h"

namespace morvex::app {

// The one view of the status area, tested in this order.
enum class StatusView : std::uint8_t { Importing, ChessComDownload, Idle };
StatusView status_view(const DatabaseTab& tab);

// The importing view: the row's text, the bar under it and the time left.
struct ImportingView {
  enum class Bar : std::uint8_t { None, Fraction, Animated };
  std::string text;  // "File 3 of 5: b.pgn — 1200 games", "Importing… 12345 games", "Starting import…"
  Bar bar = Bar::None;
  float fraction = 0.0f;        // Fraction: bytes (several files) or games of the estimate (one file)
  std::string bar_text;         // Fraction: "25%"
  std::optional<std::string> eta;   // "ETA: 2m 5s"
  std::optional<std::string> rate;  // "12,345 games/s"
};
ImportingView importing_view(const DatabaseTab& tab);

// The running Chess.com download.
struct DownloadView {
  bool started = false;             // a month's progress has arrived
  std::string user_line;            // "♟ Downloading: hikaru"
  std::string archive_line;         // "Archive 3 of 12: 2024/05"
  std::string games_line;           // "1,234 games imported, 5 duplicates skipped"
};
DownloadView download_view(const DatabaseTab& tab);

// Colours of the status texts, named by what they say.
enum class StatusTone : std::uint8_t { Success, Warning, Failure, FailureDetail, Secondary };

// One line of an outcome: its text, its tone and how far it is indented.
struct StatusLineView {
  std::string text;
  StatusTone tone = StatusTone::Secondary;
  float indent = 0.0f;  // points
  bool headline = false;
  bool operator==(const StatusLineView&) const = default;
};

// The lines of a finished Chess.com download, headline first.
std::vector<StatusLineView> chesscom_outcome_lines(const database::WorkerEvent::ChessComFailed& outcome);
// The line of the last import: "✓ Import complete: …" or "⚠ Import cancelled: … kept", and
// the files that could not be imported.
std::vector<StatusLineView> import_outcome_lines(const ImportReport& outcome);

// The text of an index-build phase: "Counting games…", "Ingesting rows…",
// "Creating index…", "Computing statistics…", "Complete".
std::string_view index_phase_text(database::IndexBuildPhase phase);

// The import checklist (load_steps).
inline constexpr int kLoadStepCount = 3;
std::string_view load_step_name(int step);  // "Loading Games", "Building Index", "Creating Summary Stats"
// "(0:06)" for a running step from 6 seconds on; none otherwise.
std::optional<std::string> load_step_elapsed(const LoadStepState& state, ManagerClock::time_point now);

// The small lines under a step: the count or phase line, an optional bar.
struct LoadStepDetail {
  std::vector<std::string> lines;
  std::optional<float> fraction;  // a bar under the lines
  std::string bar_text;           // "25%" or "1,000 / 4,000"
  bool failed = false;            // the lines are the error, in the failure colour
};
LoadStepDetail load_step_detail(const DatabaseTab& tab, int step, ManagerClock::time_point now);

// The time left of the running index-build phase, from the rate its rows
// went at since the phase began: "ETA: 1m 5s"; none before any row is done,
// in the first two seconds of a phase, or without a total.
std::optional<std::string> index_eta_text(const DatabaseTab& tab, ManagerClock::time_point now);

// Whole seconds from `since` to `now`, 0 when `now` is earlier.
std::uint64_t seconds_since(ManagerClock::time_point since, ManagerClock::time_point now);

}  // namespace morvex::app
