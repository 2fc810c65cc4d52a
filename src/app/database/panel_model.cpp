/*
 * Turns the manager's tabs into plain values that the panel can draw, and carries the user's
 * clicks back onto the manager or a tab. The view builders read a const tab and return text, a
 * look and a fraction, so they can run on every frame. The menu actions and strip requests do the
 * changing. A menu's Close is only written into the frame's TabStripRequests, so the menus have to
 * be handled before apply_tab_strip_requests runs. Index builds and exports show up through
 * progress fields on the tab, which may still be empty when the work has just begun.
 */
#include "app/database/panel_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/database/display_text.h"
#include "app/database/import_status.h"

namespace morvex::app {

namespace {

using Phase = database::IndexBuildPhase;

// The elapsed label of an index build appears after this many whole seconds.
constexpr std::uint64_t kIndexElapsedAfterSeconds = 5;

}  // namespace

// Divides in double, because integer division would give 0 for every unfinished count. A count
// past its total is clamped: 12 of 10 gives 1.
float progress_fraction(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0.0f;
  return static_cast<float>(std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
}

std::vector<DatabaseTabEntry> database_tab_entries(const std::vector<DatabaseTab>& tabs,
                                                   std::optional<std::size_t> selected) {
  std::vector<DatabaseTabEntry> entries;
  entries.reserve(tabs.size());
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    const DatabaseTab& tab = tabs[i];
    // `i` is valid only as long as the tab list does not change. An empty `selected` equals no
    // index, so then no entry is marked.
    entries.push_back(DatabaseTabEntry{tab.name, tab.path.string(), i, selected == i, tab.export_running,
                                       tab.designation, tab.export_progress});
  }
  return entries;
}

std::string tab_export_text(const DatabaseTabEntry& entry) {
  // Missing progress and a zero total share the ellipsis, which also keeps the division below from
  // a zero divisor.
  if (!entry.export_progress || entry.export_progress->total == 0) return "\xE2\x87\xAA \xE2\x80\xA6";  // ⇪ …
  // Rounded to the nearest whole percent, halves upward: 1 of 8 is 12.5 and shows 13%. At 995 of
  // 1000 the mark already reads 100% while games are still being written.
  const double percent = static_cast<double>(entry.export_progress->written) * 100.0 /
                         static_cast<double>(entry.export_progress->total);
  return "\xE2\x87\xAA " + std::to_string(static_cast<long long>(std::lround(percent))) + "%";
}

void apply_tab_strip_requests(DatabaseManager& manager, const TabStripRequests& requests) {
  if (requests.select && *requests.select < manager.tabs.size()) {
    const std::size_t index = *requests.select;
    // Read before the assignment below, which would make the comparison true every time. Clicking
    // the tab that is already selected must not trigger another search.
    const bool was_selected = manager.selected == index;
    manager.selected = index;
    if (!was_selected && !manager.tabs[index].browser.page) manager.last_searched_position.reset();
  }
  // Comes last because both indices refer to the tab list as it was drawn; closing first could
  // shift the tab that `select` means.
  if (requests.close) manager.close_database(*requests.close);
}

bool offers_package_export(DatabaseDesignation designation) { return designation == DatabaseDesignation::Openings; }

std::optional<PanelDialog> apply_tab_menu_action(DatabaseManager& manager, std::size_t index,
                                                 const TabMenuAction& action, bool dialog_pending,
                                                 TabStripRequests& requests) {
  if (index >= manager.tabs.size()) return std::nullopt;
  DatabaseTab& tab = manager.tabs[index];
  using Kind = TabMenuAction::Kind;
  switch (action.kind) {
    // The tab list stays as it is here, so `tab` and the indices of the entries still being drawn
    // remain valid.
    case Kind::Close: requests.close = index; break;
    case Kind::SetStatsSummary: tab.stats_summary_enabled = action.flag; break;
    // Uses the setting as it stands now, so an earlier SetStatsSummary takes effect here.
    case Kind::RebuildIndex: start_index_build(tab, tab.stats_summary_enabled); break;
    case Kind::SetDesignation: manager.set_designation(index, action.designation); break;
    case Kind::SetSearchEnabled:
      // A flag that did not change leaves the file alone.
      if (tab.search_enabled != action.flag) manager.set_search_enabled(index, action.flag);
      break;
    case Kind::ExportPgn:
      // Leaves before pgn_export_tab is written, so the dialog already pending keeps its target.
      if (dialog_pending) break;
      // The id is kept instead of the index, since tabs may close and move while the dialog is
      // open.
      manager.pgn_export_tab = tab.id;
      return PanelDialog::ExportDatabasePgn;
    case Kind::ExportPackage:
      // For a tab that is not Openings, or one with an export running, the request is dropped and
      // package_export_tab keeps its value.
      if (offers_package_export(tab.designation) && !tab.export_running) manager.package_export_tab = tab.id;
      break;
    case Kind::Summary: manager.open_summary(index); break;
    case Kind::ImportReport: manager.open_import_report(tab.id); break;
  }
  return std::nullopt;
}

std::optional<IndexSectionView> index_section_view(const DatabaseTab& tab, ManagerClock::time_point now) {
  if (!tab.index_building) return std::nullopt;
  IndexSectionView view;
  view.cancelling = tab.index_cancel_requested;
  // The build is flagged as running but has reported no phase yet. Elapsed time and ETA both
  // depend on a phase, so only the spinner and a general text are returned.
  if (!tab.index_build_state) {
    view.text = "Building position index\xE2\x80\xA6";
    return view;
  }
  // Progress counts only when it belongs to the current phase and has a total. Numbers left from
  // the previous phase would otherwise fill the statistics bar and yield a wrong ETA.
  const bool counted = tab.index_progress && tab.index_progress->rows_total != 0 &&
                       tab.index_progress->phase == tab.index_build_state->phase;
  switch (tab.index_build_state->phase) {
    case Phase::Counting:
    case Phase::CreatingIndex: view.text = index_phase_text(tab.index_build_state->phase); break;
    // Without matching progress the look stays Spinner, beside the same text.
    case Phase::BuildingStats:
      if (counted) {
        view.look = IndexSectionView::Look::Bar;
        view.fraction = progress_fraction(tab.index_progress->rows_done, tab.index_progress->rows_total);
      }
      view.text = index_phase_text(tab.index_build_state->phase);
      break;
    case Phase::Ingesting:
      if (tab.index_progress) {
        view.look = IndexSectionView::Look::Bar;
        view.fraction = progress_fraction(tab.index_progress->rows_done, tab.index_progress->rows_total);
        view.text = "Building index\xE2\x80\xA6 " + format_thousands(tab.index_progress->rows_done) + " / " +
                    format_thousands(tab.index_progress->rows_total) + " positions";
      } else {
        view.text = "Building index\xE2\x80\xA6";
      }
      break;
    // The view is still returned while index_building is set, with an empty text and nothing to
    // draw.
    case Phase::Complete: view.look = IndexSectionView::Look::Nothing; break;
  }
  if (counted) view.eta = index_eta_text(tab, now);
  // Measured from phase_started, not from the start of the build, so the label goes away when a
  // new phase begins. The comparison is strict: 5 seconds show nothing, 6 show the label.
  const std::uint64_t seconds = seconds_since(tab.index_build_state->phase_started, now);
  if (seconds > kIndexElapsedAfterSeconds) view.elapsed = "Elapsed: " + format_clock_duration(seconds);
  return view;
}

// index_building is left alone, so the section stays visible with its cancelling mark until the
// build is recorded as ended.
void cancel_index_build(DatabaseTab& tab) {
  tab.index_cancel_requested = true;
  tab.worker.send(database::WorkerCommand::Cancel{});
}

bool shows_statistics_notice(const DatabaseTab& tab) {
  return !tab.summary_stats_available && !tab.index_building && tab.index_status == database::IndexStatus::Ready &&
         tab.designation != DatabaseDesignation::Openings;
}

bool shows_missing_summary_prompt(const DatabaseTab& tab) {
  return tab.stats_summary_missing && !tab.fallback_accepted && !tab.index_building;
}

// Passes true whatever stats_summary_enabled says, unlike the menu's rebuild. Clearing the flag
// keeps the prompt from returning once index_building goes false again.
void rebuild_missing_summary(DatabaseTab& tab) {
  start_index_build(tab, true);
  tab.stats_summary_missing = false;
}

std::optional<ExportSectionView> export_section_view(const DatabaseTab& tab) {
  ExportSectionView view;
  // A running export takes precedence, so the message of an earlier one is hidden until it ends.
  if (tab.export_running) {
    if (tab.export_progress) {
      view.look = ExportSectionView::Look::Bar;
      view.fraction = progress_fraction(tab.export_progress->written, tab.export_progress->total);
      view.text = "Exporting PGN: " + format_thousands(tab.export_progress->written) + " / " +
                  format_thousands(tab.export_progress->total) + " games";
    } else {
      view.text = "Exporting to PGN...";
    }
    return view;
  }
  if (!tab.export_message) return std::nullopt;
  view.look = ExportSectionView::Look::Message;
  view.text = *tab.export_message;
  // Failure is recognised from the wording alone, case included. Changing the start of that
  // message where it is produced would lose the red display.
  view.failed = tab.export_message->starts_with("Export failed");
  return view;
}

}  // namespace morvex::app
