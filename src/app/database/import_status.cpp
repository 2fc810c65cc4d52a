/*
 * Turns a tab's import, download and index-build state into texts, fractions and tones that can be
 * drawn as they are. status_view chooses between the live views, importing_view and download_view,
 * while the two outcome functions word what a finished run left behind. For the checklist,
 * load_step_detail combines the step's own state with the index progress and takes its time left
 * from index_eta_text. Nothing is remembered between calls and the current time is passed in, so
 * the results follow from the arguments alone.
 */
#include "app/database/import_status.h"

#include <chrono>
#include <cmath>

#include "app/database/display_text.h"
#include "app/database/panel_model.h"
#include "util/number_text.h"

namespace morvex::app {

namespace {

using Kind = LoadStepState::Kind;

// Spelled as UTF-8 bytes, like the other symbols here. A hex escape also swallows any hex digits
// that follow it, so text after one starts with a space or is joined as a separate string.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// "25%" for a fraction of 0.25.
std::string percent_text(float fraction) {
  // Rounds to the nearest percent, so 0.254 gives "25%" and 0.996 already gives "100%" before the
  // work is finished.
  return std::to_string(static_cast<int>(std::lround(static_cast<double>(fraction) * 100.0))) + "%";
}

std::string eta_text(double seconds) {
  // The fraction of a second is cut off: 125.9 is shown as 125 seconds, "2m 5s". A negative
  // estimate becomes 0, because converting a negative double to an unsigned integer is undefined.
  return "ETA: " + format_unit_duration(seconds > 0.0 ? static_cast<std::uint64_t>(seconds) : 0);
}

std::optional<std::string> rate_text(double games_per_second) {
  // The negated comparison turns away NaN along with zero and negative rates; `<= 0.0` would let
  // NaN through to llround.
  if (!(games_per_second > 0.0)) return std::nullopt;
  return format_thousands(static_cast<std::uint64_t>(std::llround(games_per_second))) + " games/s";
}

// "2023/01": four-digit year, two-digit month.
std::string month_text(const database::YearMonth& month) {
  std::string year = std::to_string(month.year);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return year + "/" + (month.month < 10 ? "0" : "") + std::to_string(month.month);
}

// Shared by the running download and its outcome, so both word the counts alike.
std::string games_and_duplicates(std::uint64_t games, std::uint64_t duplicates) {
  return format_thousands(games) + " games imported, " + format_thousands(duplicates) + " duplicates skipped";
}

constexpr float kDetailIndent = 16.0f;
constexpr float kMonthIndent = 24.0f;

}  // namespace

std::uint64_t seconds_since(ManagerClock::time_point since, ManagerClock::time_point now) {
  // Without this test an earlier `now` would give a negative count, which wraps to a huge number
  // when made unsigned.
  if (now <= since) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - since).count());
}

StatusView status_view(const DatabaseTab& tab) {
  // With both flags set the import is shown, and the download view returns once importing is
  // cleared.
  if (tab.importing) return StatusView::Importing;
  if (tab.chesscom_running) return StatusView::ChessComDownload;
  return StatusView::Idle;
}

ImportingView importing_view(const DatabaseTab& tab) {
  ImportingView view;
  // Progress over several files is tested first. It is reset when such a run completes, so it does
  // not hide a later one-file import.
  if (const auto& files = tab.import_files_progress) {
    // file_index counts from 0: index 2 of 5 files reads "File 3 of 5".
    view.text = "File " + std::to_string(files->file_index + 1) + " of " + std::to_string(files->files_total) +
                ": " + files->current_file + " \xE2\x80\x94 " + std::to_string(files->games_imported) + " games";
    // The bar follows bytes and not files, so it also moves within one large file. Without a byte
    // total there is nothing to measure against, and the bar is only animated.
    if (files->bytes_total != 0) {
      view.bar = ImportingView::Bar::Fraction;
      view.fraction = progress_fraction(files->bytes_done, files->bytes_total);
      view.bar_text = percent_text(view.fraction);
    } else {
      view.bar = ImportingView::Bar::Animated;
    }
    // Converting to duration<double> yields seconds whatever unit the field counts in.
    if (files->eta) view.eta = eta_text(std::chrono::duration<double>(*files->eta).count());
    view.rate = rate_text(files->games_per_second);
    return view;
  }
  if (const auto& single = tab.import_progress) {
    view.text = "Importing" + std::string(kEllipsis) + " " + std::to_string(single->games_imported) + " games";
    // With a pre-count of the file's games the bar shows how far the import
    // is; without one it only shows that work goes on.
    if (single->total_estimate && *single->total_estimate != 0) {
      view.bar = ImportingView::Bar::Fraction;
      // The total is a pre-count of the file's games, so the bar is measured with games_done() and
      // not with the games_imported count shown in the text.
      view.fraction = progress_fraction(single->games_done(), *single->total_estimate);
      view.bar_text = percent_text(view.fraction);
    } else {
      view.bar = ImportingView::Bar::Animated;
    }
    // count() drops the unit while eta_text expects seconds, so this holds only as long as the
    // field counts in seconds.
    if (single->eta) view.eta = eta_text(single->eta->count());
    view.rate = rate_text(single->games_per_second);
    return view;
  }
  // Reached while no progress has arrived yet: the view has a text but no bar, time or rate.
  view.text = "Starting import" + std::string(kEllipsis);
  return view;
}

DownloadView download_view(const DatabaseTab& tab) {
  DownloadView view;
  // Until the first month reports, started stays false and all three lines are empty, so a caller
  // must test started before drawing them.
  if (!tab.chesscom_progress) return view;
  const auto& p = *tab.chesscom_progress;
  view.started = true;
  view.user_line = "\xE2\x99\x9F Downloading: " + p.username;
  view.archive_line = "Archive " + std::to_string(p.months_attempted) + " of " + std::to_string(p.months_to_download) +
                      ": " + month_text(p.year_month);
  view.games_line = games_and_duplicates(p.games_imported, p.duplicates_skipped);
  return view;
}

// Despite its name the event carries every ending of a download, successful ones included; the
// kind inside it selects the headline. Details follow in a fixed order: failure text, game counts,
// archives, parse errors, failed months.
std::vector<StatusLineView> chesscom_outcome_lines(const database::WorkerEvent::ChessComFailed& outcome) {
  using OutcomeKind = database::ChessComOutcome::Kind;
  std::vector<StatusLineView> lines;
  // There is no default case, so a kind added to the enum without a case here would produce lines
  // without a headline.
  switch (outcome.outcome.kind) {
    case OutcomeKind::Completed:
      lines.push_back({"\xE2\x9C\x93 Download complete", StatusTone::Success, 0.0f, true});
      break;
    case OutcomeKind::Cancelled:
      lines.push_back({"\xE2\x9A\xA0 Download cancelled", StatusTone::Warning, 0.0f, true});
      break;
    case OutcomeKind::Failed:
      lines.push_back({"\xE2\x9C\x97 Download failed", StatusTone::Failure, 0.0f, true});
      lines.push_back({outcome.outcome.failure_text, StatusTone::FailureDetail, kDetailIndent, false});
      break;
    case OutcomeKind::Partial:
      lines.push_back({"\xE2\x9A\xA0 Partial download", StatusTone::Warning, 0.0f, true});
      break;
    case OutcomeKind::UpToDate:
      lines.push_back({"\xE2\x9C\x93 Already up to date", StatusTone::Success, 0.0f, true});
      break;
  }
  // Either count is enough: 0 games with 5 duplicates is still shown, while a run that met no
  // games leaves the line out.
  if (outcome.games_imported != 0 || outcome.duplicates_skipped != 0) {
    lines.push_back({games_and_duplicates(outcome.games_imported, outcome.duplicates_skipped),
                     StatusTone::Secondary, kDetailIndent, false});
  }
  lines.push_back({"Archives: " + std::to_string(outcome.months_imported) + " completed / " +
                       std::to_string(outcome.months_in_range) + " total, " +
                       std::to_string(outcome.months_skipped) + " skipped by sync",
                   StatusTone::Secondary, kDetailIndent, false});
  if (outcome.error_count != 0) {
    lines.push_back({format_thousands(outcome.error_count) + " parse errors", StatusTone::Secondary, kDetailIndent,
                     false});
  }
  if (!outcome.failures.empty()) {
    lines.push_back({"Failed archives:", StatusTone::FailureDetail, kDetailIndent, false});
    for (const database::MonthFailure& failure : outcome.failures) {
      lines.push_back({"\xE2\x80\xA2 " + month_text(failure.month), StatusTone::FailureDetail, kMonthIndent, false});
    }
  }
  return lines;
}

// One headline says cancelled or complete, then refusals, warnings and unread files each add a
// line when there are any. These follow a cancel too, since games read before it can have been
// refused or repaired.
std::vector<StatusLineView> import_outcome_lines(const ImportReport& outcome) {
  std::vector<StatusLineView> lines;
  if (outcome.cancelled) {
    lines.push_back({"\xE2\x9A\xA0 Import cancelled: " + format_thousands(outcome.games_imported) +
                         (outcome.games_imported == 1 ? " game" : " games") + " written before the cancel are kept",
                     StatusTone::Warning, 0.0f, true});
  } else {
    std::string text = "\xE2\x9C\x93 Import complete: " +
                       util::count_text(outcome.games_imported, "game imported", "games imported");
    if (outcome.duplicates_skipped != 0) {
      text += ", " + util::count_text(outcome.duplicates_skipped, "duplicate skipped", "duplicates skipped");
    }
    lines.push_back({std::move(text), StatusTone::Success, 0.0f, true});
  }
  if (!outcome.refused.empty()) {
    const std::uint64_t refused = outcome.refused.size();
    lines.push_back({format_thousands(refused) + (refused == 1 ? " game" : " games") +
                         " could not be read and were skipped (first: " + refused_game_text(outcome.refused.front()) +
                         ")",
                     StatusTone::Secondary, kDetailIndent, false});
  }
  if (!outcome.warnings.empty()) {
    // Kept games with a repair or a header value that did not read, by kind.
    std::string text = format_thousands(outcome.warnings.size()) +
                       (outcome.warnings.size() == 1 ? " warning: " : " warnings: ");
    bool first = true;
    // The counts add up to the total in front of them. They are ordered by kind, whereas the
    // example quoted after them is the first warning in file order, so it may belong to a kind
    // named later.
    for (const auto& [kind, count] : warning_counts(outcome.warnings)) {
      if (!first) text += ", ";
      first = false;
      text += format_thousands(count) + " " + std::string(pgn::import_warning_kind_text(kind));
    }
    text += " (first: " + game_warning_text(outcome.warnings.front()) + ")";
    lines.push_back({std::move(text), StatusTone::Secondary, kDetailIndent, false});
  }
  if (!outcome.failed_files.empty()) {
    std::string text = "Not imported: ";
    for (std::size_t i = 0; i < outcome.failed_files.size(); ++i) {
      if (i > 0) text += ", ";
      text += outcome.failed_files[i];
    }
    lines.push_back({std::move(text), StatusTone::FailureDetail, kDetailIndent, false});
  }
  return lines;
}

std::string_view index_phase_text(database::IndexBuildPhase phase) {
  switch (phase) {
    case database::IndexBuildPhase::Counting: return "Counting games\xE2\x80\xA6";
    case database::IndexBuildPhase::Ingesting: return "Ingesting rows\xE2\x80\xA6";
    case database::IndexBuildPhase::CreatingIndex: return "Creating index\xE2\x80\xA6";
    case database::IndexBuildPhase::BuildingStats: return "Computing statistics\xE2\x80\xA6";
    // Leaves the switch for the shared return below, which also answers a value outside the enum.
    // Without a default case the compiler can warn about a phase that is not handled.
    case database::IndexBuildPhase::Complete: break;
  }
  return "Complete";
}

std::string_view load_step_name(int step) {
  switch (step) {
    case 0: return "Loading Games";
    case 1: return "Building Index";
    // Takes in every other number, out of range or not, so the caller must keep to steps 0 to 2.
    default: return "Creating Summary Stats";
  }
}

std::optional<std::string> load_step_elapsed(const LoadStepState& state, ManagerClock::time_point now) {
  if (state.kind != Kind::Running) return std::nullopt;
  const std::uint64_t seconds = seconds_since(state.started, now);
  // The seconds are already cut to whole ones: 5.9 counts as 5 and shows nothing, 6.0 shows
  // "(0:06)". Short steps therefore pass without a flickering clock.
  if (seconds < 6) return std::nullopt;
  return "(" + format_clock_duration(seconds) + ")";
}

std::optional<std::string> index_eta_text(const DatabaseTab& tab, ManagerClock::time_point now) {
  if (!tab.index_build_state || !tab.index_progress) return std::nullopt;
  const database::IndexBuildProgress& p = *tab.index_progress;
  // Rows of another phase must not be measured against this phase's start. Zero rows done would
  // make the rate zero and the division below meaningless; a total not above the rows done,
  // including an unknown total of 0, would leave nothing or wrap the unsigned subtraction.
  if (p.phase != tab.index_build_state->phase || p.rows_done == 0 || p.rows_total <= p.rows_done) return std::nullopt;
  const double elapsed = std::chrono::duration<double>(now - tab.index_build_state->phase_started).count();
  if (elapsed < 2.0) return std::nullopt;
  const double per_second = static_cast<double>(p.rows_done) / elapsed;
  // With 2,000 of 6,000 rows done in 10 seconds the rate is 200 a second, and the 4,000 rows left
  // give 20 seconds.
  return eta_text(static_cast<double>(p.rows_total - p.rows_done) / per_second);
}

LoadStepDetail load_step_detail(const DatabaseTab& tab, int step, ManagerClock::time_point now) {
  LoadStepDetail detail;
  // A tab without a checklist or a step outside it gets an empty detail, which also guards the
  // array access below.
  if (!tab.load_steps || step < 0 || step >= kLoadStepCount) return detail;
  const LoadStepState& state = (*tab.load_steps)[static_cast<std::size_t>(step)];
  if (state.kind == Kind::Failed) {
    detail.lines.push_back("  Error: " + state.failure);
    detail.failed = true;
    return detail;
  }
  // Pending and finished steps have no lines; only a running step or a failed one, handled above,
  // does.
  if (state.kind != Kind::Running) return detail;
  if (step == 0) {
    if (const auto& files = tab.import_files_progress) {
      detail.lines.push_back("  " + format_thousands(files->games_imported) + " games loaded");
      if (files->bytes_total != 0) {
        detail.fraction = progress_fraction(files->bytes_done, files->bytes_total);
        detail.bar_text = percent_text(*detail.fraction);
      }
    } else if (!tab.import_progress) {
      detail.lines.push_back("  Starting" + std::string(kEllipsis));
    } else {
      detail.lines.push_back("  " + format_thousands(tab.import_progress->games_imported) + " games loaded");
    }
  } else if (step == 1) {
    // The phase line and the bar depend on separate fields, so either can appear without the
    // other.
    if (tab.index_build_state) {
      std::string line = "  " + std::string(index_phase_text(tab.index_build_state->phase));
      if (auto eta = index_eta_text(tab, now)) line += "  " + *eta;
      detail.lines.push_back(std::move(line));
    }
    if (tab.index_progress && tab.index_progress->rows_total != 0) {
      detail.fraction = progress_fraction(tab.index_progress->rows_done, tab.index_progress->rows_total);
      detail.bar_text =
          format_thousands(tab.index_progress->rows_done) + " / " + format_thousands(tab.index_progress->rows_total);
    }
  } else {
    std::string line = "  Elapsed: " + format_clock_duration(seconds_since(state.started, now));
    // The statistics are worked out over every position row: how far.
    const bool statistics = tab.index_progress && tab.index_progress->phase == database::IndexBuildPhase::BuildingStats;
    if (statistics) {
      if (auto eta = index_eta_text(tab, now)) line += "  " + *eta;
    }
    detail.lines.push_back(std::move(line));
    // statistics is true only when index_progress holds a value, so it is read here without
    // testing it again.
    if (statistics && tab.index_progress->rows_total != 0) {
      detail.fraction = progress_fraction(tab.index_progress->rows_done, tab.index_progress->rows_total);
      detail.bar_text = percent_text(*detail.fraction);
    }
  }
  return detail;
}

}  // namespace morvex::app
